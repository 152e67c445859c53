/*
 * Implements the Module queries and the free helpers that the GenICam tests share. Each one asks
 * an object for an interface by id through query, which gives an empty Ref when the object or the
 * id is missing, and the Ref releases that reference when it leaves scope. Strings come back in
 * two calls: a call with a null buffer gives the length, and a second call fills a buffer of that
 * size.
 */
#include "tests/genicam/module_fixture.h"

namespace gctest {

std::string Module::lastError() const {
    auto root21 = query<ccIModRoot>(root_, kIdRoot);
    if (!root21) return "no 21";
    ccIUnknown* e = nullptr;
    // Returns "none" when the root reports no error object, and the tests compare against that
    // text.
    if (root21->lastError(&e) != kModOk || e == nullptr) return "none";
    Ref<ccIUnknown> held(e);
    auto bytes = query<ccIModError>(e, kIdError);
    int32_t n = 0;
    bytes->bytes(&n, nullptr);
    std::vector<uint8_t> b(static_cast<size_t>(n));
    bytes->bytes(&n, b.data());
    // The archive holds the text as UTF-16 between FF FE marks: enough to read it back here.
    std::string text;
    // Keeps the low byte of each two-byte unit after the first FF FE mark, up to the next mark or
    // the end; for example, FF FE 6E 00 6F 00 reads "no". An archive shorter than two bytes, or
    // one with no mark, gives an empty string.
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xFE) {
            for (size_t j = i + 2; j + 1 < b.size() && !(b[j] == 0xFF && b[j + 1] == 0xFE); j += 2)
                text.push_back(static_cast<char>(b[j]));
            break;
        }
    }
    return text;
}

Status Module::boardCount(int32_t* n) const {
    auto boards = query<ccIModBoards>(root_, kIdBoards);
    if (!boards) return kModStatusFailed;
    return boards->count(n);
}

ccIUnknown* Module::board(int32_t index) {
    auto boards = query<ccIModBoards>(root_, kIdBoards);
    ccIUnknown* b = nullptr;
    if (!boards || boards->board(&b, index) != kModOk) return nullptr;
    // Kept in boards_ so the returned pointer stays valid until the Module is destroyed; each call
    // adds another reference, even for an index that was already fetched.
    boards_.emplace_back(b);
    return b;
}

std::vector<std::pair<std::string, int32_t>> Module::formats() const {
    std::vector<std::pair<std::string, int32_t>> out;
    auto list = query<ccIModFormatListKinds>(root_, kIdFormatListKinds);
    if (!list) return out;
    int32_t n = 0;
    list->count(&n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t length = 0;
        list->name(i, &length, nullptr);
        std::u16string name(static_cast<size_t>(length), u'\0');
        list->name(i, &length, name.data());
        int32_t kind = -1;
        list->pixelKind(i, &kind);
        out.emplace_back(narrow(name), kind);
    }
    return out;
}

Fifo makeFifo(ccIUnknown* board, const std::string& format, int32_t kind, Status* st) {
    Fifo f;
    auto factory = query<ccIModFifoFactory>(board, kIdFifoFactory);
    Format fmt(format, kind);
    ccIUnknown* out = nullptr;
    *st = factory->newFifo(&out, &fmt.record, kind);
    if (*st != kModOk || out == nullptr) return f;
    // held drops the factory's reference once query has taken its own, so f.main holds the only
    // one; on failure f.main stays empty.
    Ref<ccIUnknown> held(out);
    f.main = query<ccIModFifo>(out, kIdFifo);
    return f;
}

ImageFacts facts(ccIUnknown* a) {
    ImageFacts f;
    auto info = query<ccIModAcqInfo>(a, kIdAcqInfo);
    int32_t detail = 0;
    info->status(&f.status, &detail);
    info->ticket(&f.ticket);
    info->triggerNumber(&f.trigger);
    auto data = query<ccIModImageData>(a, kIdImageData);
    data->width(&f.width);
    data->height(&f.height);
    data->rowLength(&f.rowLength);
    data->pelAddress(&f.address);
    auto storage = query<ccIModImageStorage>(a, kIdImageStorage);
    storage->pixelKind(&f.kind);
    return f;
}

} // namespace gctest
