#pragma once
// Byte streams behind archives. A stream has one position shared by reading
// and writing (an archive uses it in one direction at a time). Streams report
// failure through their results; the archive turns them into its typed errors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ccStreamBuf {
public:
    virtual ~ccStreamBuf() = default;

    // False when the byte cannot be stored.
    virtual bool putByte(uint8_t b) = 0;
    // The next byte, or -1 at the end of the stream.
    virtual int getByte() = 0;
    // The number of bytes stored / read (fewer at a failure or at the end).
    virtual size_t putBlock(const void* data, size_t n) = 0;
    virtual size_t getBlock(void* data, size_t n) = 0;
    // Moves to an absolute position; false when the stream cannot move there.
    virtual bool seek(int64_t position) = 0;
    virtual int64_t tell() const noexcept = 0;
    // The stream's current length in bytes; -1 when unknown.
    virtual int64_t length() const noexcept = 0;
    // Pushes stored bytes to their destination; false on failure.
    virtual bool sync() = 0;
    // Whether seek can work at all.
    virtual bool canSeek() const noexcept = 0;
};

// A stream over memory: either a growable block it owns (for storing and
// reading back), or a read-only view of bytes owned by someone else.
class ccMemoryStreamBuf : public ccStreamBuf {
public:
    ccMemoryStreamBuf() = default;
    // A read-only view of size bytes at data (not copied, not owned).
    ccMemoryStreamBuf(const void* data, size_t size) noexcept
        : view_(static_cast<const uint8_t*>(data)), viewSize_(size) {}

    bool putByte(uint8_t b) override;
    int getByte() override {
        return pos_ < size() ? data()[pos_++] : -1;
    }
    size_t putBlock(const void* data, size_t n) override;
    size_t getBlock(void* data, size_t n) override;
    bool seek(int64_t position) override;
    int64_t tell() const noexcept override { return static_cast<int64_t>(pos_); }
    int64_t length() const noexcept override { return static_cast<int64_t>(size()); }
    bool sync() override { return true; }
    bool canSeek() const noexcept override { return true; }

    const uint8_t* data() const noexcept { return view_ ? view_ : own_.data(); }
    size_t size() const noexcept { return view_ ? viewSize_ : own_.size(); }
    // The stored bytes (owned streams only).
    const std::vector<uint8_t>& bytes() const noexcept { return own_; }
    std::vector<uint8_t> takeBytes() noexcept { pos_ = 0; return std::move(own_); }
    void reserve(size_t n) { own_.reserve(n); }

private:
    std::vector<uint8_t> own_;
    const uint8_t* view_ = nullptr;
    size_t viewSize_ = 0;
    size_t pos_ = 0;
};

// A stream over a file, opened for reading, for writing (created or
// truncated), or for both (an existing file, or a new one).
class ccFileStreamBuf : public ccStreamBuf {
public:
    enum class Access { read, write, readWrite };
    // isOpen() tells whether the file could be opened.
    ccFileStreamBuf(const std::u16string& path, Access access);
    ~ccFileStreamBuf() override;
    ccFileStreamBuf(const ccFileStreamBuf&) = delete;
    ccFileStreamBuf& operator=(const ccFileStreamBuf&) = delete;

    bool isOpen() const noexcept { return file_ != nullptr; }
    bool putByte(uint8_t b) override;
    int getByte() override;
    size_t putBlock(const void* data, size_t n) override;
    size_t getBlock(void* data, size_t n) override;
    bool seek(int64_t position) override;
    int64_t tell() const noexcept override { return pos_; }
    int64_t length() const noexcept override { return length_; }
    bool sync() override;
    bool canSeek() const noexcept override { return file_ != nullptr; }

private:
    // The C library needs a positioning call between a read and a write.
    void switchTo(bool writing);

    std::FILE* file_ = nullptr;
    int64_t pos_ = 0;
    int64_t length_ = 0;
    bool lastWasWrite_ = false;
};
