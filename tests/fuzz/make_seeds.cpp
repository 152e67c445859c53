// Writes the seed corpus of archive_fuzz: valid archives of every shape the
// target reads, each behind its mode byte. Build the target
// "archive_fuzz_seeds" and run it with the corpus folder as its argument
// (tests/fuzz/corpus/archive).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "acq/hyper/prop/acq_props.h"
#include "platform/text/utf.h"
#include "std/except/errors.h"
#include "std/math/xform.h"
#include "std/persist/archive.h"
#include "std/pelbuf/pel_root.h"
#include "std/persist/stream_buf.h"

static std::string g_dir = ".";

static void save(const std::string& name, uint8_t mode, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> all{mode};
    all.insert(all.end(), bytes.begin(), bytes.end());
    std::string path = g_dir;
    path.append("/").append(name);
    ccFileStreamBuf f(plat::utf8ToUtf16(path), ccFileStreamBuf::Access::write);
    if (!f.isOpen() || f.putBlock(all.data(), all.size()) != all.size() || !f.sync()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

static std::vector<uint8_t> oneException(ccException& e, bool seekable, uint8_t order) {
    ccMemoryOutArchive out(seekable, order);
    ccPersistent* p = &e;
    out.archivePointer(p);
    return out.finish();
}

// What the target's general reader reads: two transform handles, texts,
// primitives, an object in place, then the objects given, by pointer.
static std::vector<uint8_t> general(bool seekable, uint8_t order, const std::vector<ccPersistent*>& objects) {
    ccMemoryOutArchive out(seekable, order);
    cc2XformBasePtrh lin(new cc2XformLinear(2, 0.5, -1, 3, 10, 20));
    cc2XformBasePtrh comp(new cc2XformComposed({lin, cc2XformLinear(0, -1, 1, 0, 1, 1).clone(), lin}));
    out.archiveHandle(lin).archiveHandle(comp);
    std::string narrow = "narrow text";
    std::u16string wide = u"wide \u00e9";
    int32_t i = -7;
    double d = 2.5;
    out.archive(narrow).archive(wide).archive(i).archive(d);
    cc2XformLinear inPlace(1, 2, 3, 4, 5, 6);
    out.archiveObject(inPlace);
    for (ccPersistent* p : objects) out.archivePointer(p);
    return out.finish();
}

int main(int argc, char** argv) {
    if (argc > 1) g_dir = argv[1];
    ccArchive::UnknownType ut("ccPelRoot<unsigned char>", "archive.cpp", 60);
    ccBoardDefs::Timeout bt;
    bt.setDetails(u"board did not answer", 1460);
    ccPel::BadCoord bc(-1, 640);
    ccUnknownError ue(static_cast<int32_t>(0x80001234));
    cc_ParseError pe(u"parse", -1);
    ccAcqFifoDefs::BadParams ap;
    save("exception_unknown_type_seq_le", 2, oneException(ut, false, 1));
    save("exception_board_seekable_be", 3, oneException(bt, true, 0));
    save("exception_bad_coord_seq_be", 2, oneException(bc, false, 0));
    save("exception_unknown_error_seekable_le", 3, oneException(ue, true, 1));
    save("exception_parse_error_seq_le", 2, oneException(pe, false, 1));
    save("exception_acq_fifo_seekable_le", 3, oneException(ap, true, 1));
    // Exceptions, one of them twice (the second time by reference).
    ccPel::BadCoord coord(3, 4);
    ccTimeoutDefs::Cancel cancel;
    const std::vector<ccPersistent*> exceptions{&coord, &cancel, &coord};
    save("general_seq_le", 0, general(false, 1, exceptions));
    save("general_seekable_le", 1, general(true, 1, exceptions));
    save("general_seq_be", 0, general(false, 0, exceptions));
    save("general_seekable_be", 1, general(true, 0, exceptions));
    // Objects of other classes, which the target reads as exceptions: each
    // is loaded in full, then refused. Pel roots of one and three planes and
    // an acquisition property set.
    ccPelRootPtrh<unsigned char> grey(new ccPelRoot<unsigned char>(3, 2, 4));
    ccPelRootPtrh<cc3PlanePel> planes(new ccPelRoot<cc3PlanePel>(2, 2, 1));
    ccAnalogAcqProps props;
    const std::vector<ccPersistent*> others{const_cast<ccPelRoot<unsigned char>*>(grey.rep()),
                                            const_cast<ccPelRoot<cc3PlanePel>*>(planes.rep()), &props};
    save("objects_seq_le", 0, general(false, 1, others));
    save("objects_seekable_be", 1, general(true, 0, others));
    return 0;
}
