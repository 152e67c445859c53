#pragma once
// The file behind the registry: one process-wide object that keeps the parsed
// store and runs each registry operation as a transaction. A transaction
// holds an in-process mutex and an exclusive flock on "<file>.lock", re-reads
// the file when it changed (another process, a hand edit),
// and after a change writes a temporary file and renames it over the store.
// A file that cannot be parsed is reported (ERROR_BADDB) and never written.
#include <functional>
#include <mutex>
#include <string>

#include "platform/registry/reg_tree.h"
#include "platform/registry/reg_types.h"

namespace plat::reg {

// The store file: $VEXPLAT_REGISTRY, else $XDG_DATA_HOME/vexplat/registry.reg,
// else ~/.local/share/vexplat/registry.reg. Read on every call.
std::string storePath();

// True when $VEXPLAT_REGISTRY_READONLY is "1".
bool storeReadOnly();

class Store {
public:
    static Store& instance();

    // Runs op on the current tree. op returns a status and sets changed when
    // it modified the tree; a changed tree is written back when op succeeded.
    // message receives the reason of a failure of the store itself (file and
    // line of a parse error, a failed read or write).
    using Op = std::function<LSTATUS(Tree& tree, bool& changed)>;
    LSTATUS run(bool write, const Op& op, std::string& message);

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Identity of the file the cached tree came from.
    struct FileId {
        bool present = false;
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
        bool operator==(const FileId&) const = default;
    };

private:
    Store() = default;
    ~Store();

    void resetCache();
    bool openLockFile(bool create, std::string& message);
    LSTATUS refresh(std::string& message);
    LSTATUS load(std::string& message);
    LSTATUS save(std::string& message);

    std::mutex mutex_;
    std::string path_;      // store file the cache belongs to
    int lockFd_ = -1;       // "<path_>.lock"
    int lockPid_ = 0;       // process that opened lockFd_ (a forked child reopens it)
    int pinFd_ = -1;        // the cached file kept open, so its inode number cannot be reused
    bool cached_ = false;   // tree_/corrupt_ reflect the file identified by id_
    FileId id_;
    Tree tree_;
    std::string bytes_;     // text of the cached file
    std::string corrupt_;   // parse error of the cached file; empty when it parsed
};

} // namespace plat::reg
