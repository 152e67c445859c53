/*
 * Implements the memory and file streams: the memory stream writes into a vector it owns and
 * refuses writes to a view, while the file stream wraps a C FILE and tracks its own position and
 * length. Seeks on both are checked against the bytes already present.
 */
#include "std/persist/stream_buf.h"

#include <cstring>

#include "platform/fs/paths.h"

bool ccMemoryStreamBuf::putByte(uint8_t b) {
    if (view_) return false;
    // Writing at the end appends one byte; any earlier position is overwritten in place.
    if (pos_ == own_.size()) own_.push_back(b);
    else own_[pos_] = b;
    ++pos_;
    return true;
}

size_t ccMemoryStreamBuf::putBlock(const void* data, size_t n) {
    if (view_) return 0;
    if (n == 0) return 0;
    // The vector only grows: size 10, pos 8, n 4 resizes to 12, and a write inside the bytes never
    // shrinks them.
    if (own_.size() < pos_ + n) own_.resize(pos_ + n);
    std::memcpy(own_.data() + pos_, data, n);
    pos_ += n;
    return n;
}

size_t ccMemoryStreamBuf::getBlock(void* data, size_t n) {
    // Reads are clamped to what is left: size 10, pos 7, n 5 copies 3 bytes and returns 3.
    const size_t have = size() - pos_;
    if (n > have) n = have;
    if (n != 0) std::memcpy(data, this->data() + pos_, n);
    pos_ += n;
    return n;
}

bool ccMemoryStreamBuf::seek(int64_t position) {
    // Reading may go anywhere inside the bytes; writing may also extend them
    // from their end (never leaving a gap).
    if (position < 0 || static_cast<uint64_t>(position) > size()) return false;
    pos_ = static_cast<size_t>(position);
    return true;
}

ccFileStreamBuf::ccFileStreamBuf(const std::u16string& path, Access access) {
    const std::string native = plat::nativePath(path);
    switch (access) {
    case Access::read: file_ = std::fopen(native.c_str(), "rb"); break;
    case Access::write: file_ = std::fopen(native.c_str(), "w+b"); break;
    case Access::readWrite:
        file_ = std::fopen(native.c_str(), "r+b");
        if (!file_) file_ = std::fopen(native.c_str(), "w+b");
        break;
    }
    // The length is measured once at open by seeking to the end; a failing ftell leaves -1, and
    // "w+b" truncation gives 0.
    if (file_ && std::fseek(file_, 0, SEEK_END) == 0) {
        length_ = std::ftell(file_);
        if (length_ < 0) length_ = -1;
        std::fseek(file_, 0, SEEK_SET);
    }
}

ccFileStreamBuf::~ccFileStreamBuf() {
    if (file_) std::fclose(file_);
}

void ccFileStreamBuf::switchTo(bool writing) {
    if (writing != lastWasWrite_) {
        // Re-seeks to the tracked position, so changing direction never moves the stream.
        std::fseek(file_, pos_, SEEK_SET);
        lastWasWrite_ = writing;
    }
}

bool ccFileStreamBuf::putByte(uint8_t b) {
    if (!file_) return false;
    switchTo(true);
    if (std::fputc(b, file_) == EOF) return false;
    ++pos_;
    // Writes past the end raise the length, so later seeks may reach the new bytes.
    if (pos_ > length_) length_ = pos_;
    return true;
}

int ccFileStreamBuf::getByte() {
    if (!file_) return -1;
    switchTo(false);
    const int c = std::fgetc(file_);
    if (c != EOF) ++pos_;
    return c == EOF ? -1 : c;
}

size_t ccFileStreamBuf::putBlock(const void* data, size_t n) {
    if (!file_) return 0;
    switchTo(true);
    const size_t done = std::fwrite(data, 1, n, file_);
    pos_ += static_cast<int64_t>(done);
    if (pos_ > length_) length_ = pos_;
    return done;
}

size_t ccFileStreamBuf::getBlock(void* data, size_t n) {
    if (!file_) return 0;
    switchTo(false);
    const size_t done = std::fread(data, 1, n, file_);
    pos_ += static_cast<int64_t>(done);
    return done;
}

bool ccFileStreamBuf::seek(int64_t position) {
    // With an unknown length (-1) every seek fails.
    if (!file_ || position < 0 || position > length_) return false;
    if (std::fseek(file_, position, SEEK_SET) != 0) return false;
    pos_ = position;
    return true;
}

bool ccFileStreamBuf::sync() { return file_ != nullptr && std::fflush(file_) == 0; }
