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

} // namespace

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
    const std::string path = nativePath(target);
    std::string tmp = path;
    tmp.append(".tmp.").append(std::to_string(::getpid())).append(".").append(std::to_string(serial++));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, "cannot write", path, errno);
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
        setError(error, "cannot write", path, errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        setError(error, "cannot write", path, errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace plat
