// Atomic file writes and folder creation (POSIX).
#include "platform/fs/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/fs/paths.h"

namespace plat {

namespace {

void setError(std::string* error, std::string_view what, const std::string& path, int code) {
    if (error == nullptr) return;
    error->assign(what);
    error->append(" ").append(path).append(": ").append(std::strerror(code));
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file a path names after its symbolic links are followed (a link's
// relative target counts from the link's folder); the path itself when it is
// no link. False (errno set) for a loop or an unreadable link.
bool followLinks(std::string& path) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (hops >= 40) {
            errno = ELOOP;
            return false;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) >= target.size()) { // grew meanwhile: try again
            --hops;
            continue;
        }
        target.resize(static_cast<size_t>(n));
        if (target.empty()) {
            errno = ENOENT;
            return false;
        }
        if (target.front() != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos) target.insert(0, path, 0, slash + 1);
        }
        path = std::move(target);
    }
}

// What a non-regular file is, in the user's words.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The file path names once its links are followed (resolved), when it may be
// replaced; false with error set otherwise.
bool replaceableTarget(const std::string& named, std::string& resolved, std::string* error) {
    resolved = named;
    if (!followLinks(resolved)) {
        setError(error, "cannot write", named, errno);
        return false;
    }
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) {
        if (errno == ENOENT) return true; // a new file
        setError(error, "cannot write", named, errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    if (error != nullptr) {
        error->assign("cannot write ").append(named).append(": it is ").append(kindOf(st.st_mode));
        if (resolved != named) error->append(" (").append(resolved).append(")");
        error->append(", not a regular file; it is left as it is");
    }
    return false;
}

} // namespace

bool isReplaceable(std::u16string_view target, std::string* error) {
    std::string resolved;
    return replaceableTarget(nativePath(target), resolved, error);
}

bool createDirectories(std::u16string_view dir, std::string* error) {
    const std::string path = nativePath(dir);
    if (path.empty()) {
        if (error) error->assign("empty folder name");
        return false;
    }
    // Each prefix ending before a '/', then the whole path.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/') continue;
        const std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            setError(error, "cannot create folder", prefix, errno);
            return false;
        }
    }
    if (!isDirectory(path)) {
        setError(error, "not a folder:", path, ENOTDIR);
        return false;
    }
    return true;
}

bool writeFileAtomic(std::u16string_view target, const void* data, size_t size, std::string* error) {
    static std::atomic<unsigned> serial{0};
    const std::string named = nativePath(target);
    // A symbolic link stays a link: its target file is replaced. An existing
    // file keeps its permissions. Only regular files are replaced: a folder,
    // a pipe or a device stays as it is.
    std::string path;
    if (!replaceableTarget(named, path, error)) return false;
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string tmp = path;
    tmp.append(".tmp.").append(std::to_string(::getpid())).append(".").append(std::to_string(serial++));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(error, "cannot write", named, errno);
        return false;
    }
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
        setError(error, "cannot write", named, errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (left != 0 || ::fsync(fd) != 0) {
        setError(error, "cannot write", named, errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        setError(error, "cannot write", named, errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool removeFile(std::u16string_view target, std::string* error) {
    const std::string path = nativePath(target);
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    setError(error, "cannot remove", path, errno);
    return false;
}

} // namespace plat
