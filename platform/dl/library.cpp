/*
 * Wraps the dynamic loader. Code libraries are loaded after ".dll" names are mapped to ".so", and
 * symbols are looked up in them. Loaded libraries are found by base name by walking the loaded
 * objects, and the match is reopened without loading so that the caller holds a counted reference.
 * A failed load keeps the loader's message in a per-thread string that lastLibraryError returns.
 * Data libraries are read whole from candidate paths, so none of their code runs.
 */
#include "platform/dl/library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

#include "platform/fs/paths.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

// Per thread because the loader's own error text is per thread. Only loadLibrary sets it, so a
// later successful load leaves the previous message in place.
thread_local std::string t_lastError;

// Cuts at the first dot of the file name, so "libx.so.1" gives "libx" and "a.b.so" gives "a".
std::u16string stripExtension(std::u16string_view name) {
    std::u16string n = fileNameOf(name);
    size_t dot = n.find(u'.');
    return dot == std::u16string::npos ? n : n.substr(0, dot);
}

struct FindContext {
    std::u16string wanted;
    std::string found;
};

int visit(dl_phdr_info* info, size_t, void* data) {
    auto* ctx = static_cast<FindContext*>(data);
    // The main executable is reported with an empty name and is skipped.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
    if (equalsNoCase(stripExtension(utf8ToUtf16(info->dlpi_name)), ctx->wanted)) {
        ctx->found = info->dlpi_name;
        // A nonzero return stops dl_iterate_phdr, so the first matching object in load order wins.
        return 1;
    }
    return 0;
}

} // namespace

LibraryHandle loadLibrary(std::u16string_view pathOrName) {
    std::string native = nativePath(mapLibraryName(pathOrName));
    // RTLD_NOW resolves every symbol at load, so unresolved symbols fail here rather than at the
    // first call. RTLD_LOCAL keeps this library's symbols out of the lookup for later loads.
    void* h = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* e = ::dlerror();
        t_lastError = e ? e : "unknown loader failure";
    }
    return h;
}

void* librarySymbol(LibraryHandle lib, const char* name) {
    if (lib == nullptr) return nullptr;
    ::dlerror();
    return ::dlsym(lib, name);
}

void freeLibrary(LibraryHandle lib) {
    if (lib != nullptr) ::dlclose(lib);
}

std::string lastLibraryError() { return t_lastError; }

LibraryHandle findLoadedLibrary(std::u16string_view baseName) {
    FindContext ctx{asciiLower(stripExtension(baseName)), {}};
    ::dl_iterate_phdr(visit, &ctx);
    if (ctx.found.empty()) return nullptr;
    // RTLD_NOLOAD only opens an object that is already loaded, adding a reference; it gives null
    // if the object was unloaded since the walk.
    return ::dlopen(ctx.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::u16string libraryPath(LibraryHandle lib) {
    link_map* map = nullptr;
    if (lib == nullptr || ::dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    return utf8ToUtf16(map->l_name);
}

LibraryHandle libraryOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    // Reopening by the file name dladdr reports adds a reference without loading, which the caller
    // releases with freeLibrary.
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

std::shared_ptr<const DataLibrary> loadDataLibrary(std::u16string_view pathOrName) {
    std::u16string name = mapLibraryName(pathOrName);
    std::u16string candidates[3];
    int count = 0;
    // A name holding either separator is taken as a path and is the only candidate.
    if (name.find_first_of(u"/\\") != std::u16string::npos) {
        candidates[count++] = name;
    } else {
        char buf[4096];
        // readlink does not terminate the buffer, so its returned length bounds the string.
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) candidates[count++] = withTrailingSeparator(directoryOf(utf8ToUtf16(std::string(buf, n)))) + name;
        // This function's own address locates the platform library's folder.
        std::u16string own = directoryOf(modulePathOf(reinterpret_cast<const void*>(&loadDataLibrary)));
        if (!own.empty()) candidates[count++] = withTrailingSeparator(own) + name;
    }
    // The first candidate that reads completely wins, so the executable's folder comes before this
    // library's.
    for (int i = 0; i < count; ++i) {
        if (auto bytes = readWholeFile(candidates[i])) {
            auto lib = std::make_shared<DataLibrary>();
            lib->path = normalizeSeparators(candidates[i]);
            lib->bytes = std::move(*bytes);
            return lib;
        }
    }
    return nullptr;
}

} // namespace plat
