#include "platform/registry/reg_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/registry/reg_text.h"

namespace plat::reg {
namespace {

// Standard variables of the user's environment, used for the default location.
constexpr const char* kXdgDataHome = "XDG_DATA_HOME";
constexpr const char* kHome = "HOME";

std::string homeDir() {
    if (auto h = getEnvUtf8(kHome); h && !h->empty()) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/tmp";
}

std::string errnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool ensureParentDir(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    return !ec;
}

// Holds the flock of one transaction.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        if (fd_ < 0) return;
        int rc;
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    ~FileLock() {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    bool locked() const { return locked_; }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
    bool locked_ = false;
};

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Seconds after its last modification from which an unchanged file identity
// is trusted without comparing the bytes.
constexpr long kSettleSeconds = 2;

bool readAll(int fd, size_t sizeHint, std::string& text) {
    text.resize(sizeHint);
    size_t got = 0;
    while (true) {
        if (got == text.size()) text.resize(text.size() + 4096);
        ssize_t n = ::pread(fd, text.data() + got, text.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
    }
    text.resize(got);
    return true;
}

Store::FileId idOf(const struct stat& s) {
    Store::FileId id;
    id.present = true;
    id.dev = s.st_dev;
    id.ino = s.st_ino;
    id.size = static_cast<unsigned long long>(s.st_size);
    id.mtimeSec = s.st_mtim.tv_sec;
    id.mtimeNsec = s.st_mtim.tv_nsec;
    id.ctimeSec = s.st_ctim.tv_sec;
    id.ctimeNsec = s.st_ctim.tv_nsec;
    return id;
}

} // namespace

std::string storePath() {
    if (auto p = getEnvUtf8(envname::registry); p && !p->empty()) return *p;
    if (auto x = getEnvUtf8(kXdgDataHome); x && !x->empty() && (*x)[0] == '/') return *x + "/vexplat/registry.reg";
    return homeDir() + "/.local/share/vexplat/registry.reg";
}

bool storeReadOnly() {
    auto v = getEnvUtf8(envname::registryReadOnly);
    return v && *v == "1";
}

Store& Store::instance() {
    // Never destroyed: registry calls made from other static destructors
    // still find it.
    static Store* store = new Store;
    return *store;
}

Store::~Store() { resetCache(); }

void Store::resetCache() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (pinFd_ >= 0) ::close(pinFd_);
    lockFd_ = pinFd_ = -1;
    lockPid_ = 0;
    cached_ = false;
    id_ = {};
    tree_.clear();
    corrupt_.clear();
    bytes_.clear();
}

bool Store::openLockFile(bool create, std::string& message) {
    const int pid = int(::getpid());
    if (lockFd_ >= 0 && lockPid_ == pid) return true;
    // A forked child shares the parent's open lock file, and with it the
    // lock: it needs its own.
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    const std::string lockPath = path_ + ".lock";
    if (create) ensureParentDir(lockPath);
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (lockFd_ < 0) {
        message = errnoText("cannot open the lock file", lockPath);
        return false;
    }
    lockPid_ = pid;
    return true;
}

LSTATUS Store::refresh(std::string& message) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            message = errnoText("cannot read the registry store", path_);
            return ERROR_REGISTRY_IO_FAILED;
        }
        if (!(cached_ && !id_.present)) {
            if (pinFd_ >= 0) ::close(pinFd_);
            pinFd_ = -1;
            tree_.clear();
            corrupt_.clear();
            bytes_.clear();
            id_ = {};
            cached_ = true; // a missing file is an empty store
        }
        return ERROR_SUCCESS;
    }
    // A folder, a pipe or a device is never read (a pipe would block) nor
    // replaced by a save.
    if (!S_ISREG(st.st_mode)) {
        message = "the registry store " + path_ + " is " +
                  (S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a named pipe" : "a device or socket") +
                  ", not a file";
        return ERROR_REGISTRY_IO_FAILED;
    }
    // A file whose identity is unchanged and that was last modified a while
    // ago is the one in memory. A recent modification time proves nothing
    // (timestamps are coarse and an editor may rewrite the file in place with
    // the same size), so then the bytes are compared.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = st.st_mtim.tv_sec + kSettleSeconds < now.tv_sec;
    if (!(cached_ && idOf(st) == id_ && settled)) {
        if (LSTATUS status = load(message); status != ERROR_SUCCESS) return status;
    }
    if (!corrupt_.empty()) {
        message = "the registry store cannot be parsed: " + corrupt_;
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

LSTATUS Store::load(std::string& message) {
    struct stat st {};
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        message = errnoText("cannot read the registry store", path_);
        if (fd >= 0) ::close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    std::string text;
    if (!readAll(fd, static_cast<size_t>(st.st_size), text)) {
        message = errnoText("cannot read the registry store", path_);
        ::close(fd);
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (pinFd_ >= 0) ::close(pinFd_);
    pinFd_ = fd;
    id_ = idOf(st);
    if (!(cached_ && id_.present && text == bytes_)) {
        ParseError error;
        if (parseStore(text, tree_, error)) {
            corrupt_.clear();
        } else {
            tree_.clear();
            corrupt_ = path_ + ":" + std::to_string(error.line) + ": " + error.message;
        }
        bytes_ = std::move(text);
    }
    cached_ = true;
    return ERROR_SUCCESS;
}

LSTATUS Store::save(std::string& message) {
    const std::string text = formatStore(tree_);
    ensureParentDir(path_);
    const std::string tmp = path_ + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        message = errnoText("cannot write", tmp);
        return ERROR_REGISTRY_IO_FAILED;
    }
    struct stat st {};
    if (!writeAll(fd, text) || ::fsync(fd) != 0 || ::rename(tmp.c_str(), path_.c_str()) != 0 ||
        ::fstat(fd, &st) != 0) {
        message = errnoText("cannot write the registry store", path_);
        ::close(fd);
        ::unlink(tmp.c_str());
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (pinFd_ >= 0) ::close(pinFd_);
    pinFd_ = fd;
    id_ = idOf(st);
    bytes_ = text;
    cached_ = true;
    return ERROR_SUCCESS;
}

LSTATUS Store::run(bool write, const Op& op, std::string& message) {
    std::lock_guard<std::mutex> guard(mutex_);
    const std::string path = storePath();
    if (path != path_) {
        resetCache();
        path_ = path;
    }
    // A read leaves the folder as it is: it takes the lock only when a
    // writer has made the lock file.
    std::string lockMessage;
    const bool haveLockFile = openLockFile(write, lockMessage);
    if (!haveLockFile && write) {
        message = lockMessage;
        return ERROR_REGISTRY_IO_FAILED;
    }
    FileLock lock(haveLockFile ? lockFd_ : -1);
    if (write && !lock.locked()) {
        message = errnoText("cannot lock", path_ + ".lock");
        return ERROR_REGISTRY_IO_FAILED;
    }
    // Reads go ahead without the lock when the lock file cannot be made
    // (a read-only folder): renames keep every read consistent anyway.
    LSTATUS status = refresh(message);
    if (status != ERROR_SUCCESS) return status;
    bool changed = false;
    status = op(tree_, changed);
    if (!changed) return status;
    if (write && status == ERROR_SUCCESS) {
        status = save(message);
        if (status == ERROR_SUCCESS) return status;
    }
    // The tree no longer matches the file: read it again next time.
    cached_ = false;
    return status;
}

} // namespace plat::reg
