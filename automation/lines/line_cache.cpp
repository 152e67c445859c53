// First: it declares the binary's handle before any header makes a static
// that needs it implicitly.
#include "platform/thread/exit_hooks.h"

#include "automation/lines/line_cache.h"

#include <map>
#include <mutex>
#include <vector>

#include "acq/board/board_classes.h"
#include "automation/lines/input_line.h"
#include "automation/lines/output_line.h"

namespace vexauto {

namespace {

struct BoardLines {
    cc2400d* board = nullptr;
    std::vector<ComPtr<ComCachedObject<ccVexInputLineQVL>>> inputs;
    std::vector<ComPtr<ComCachedObject<ccVexOutputLineQVL>>> outputs;
};

struct LineCache {
    std::mutex m;
    std::map<int32_t, BoardLines> boards;
    bool releaseRegistered = false;
};

LineCache& cache() {
    static LineCache* c = new LineCache; // outlives every static destructor
    return *c;
}

// Lines of a board that went before them: never destroyed (their fronts
// point at library lines that are gone).
std::vector<BoardLines>& abandoned() {
    static auto* a = new std::vector<BoardLines>;
    return *a;
}

bool boardAlive(const cc2400d* board) {
    try {
        const int32_t n = cc2400d::count2400d();
        for (int32_t i = 0; i < n; ++i)
            if (&cc2400d::board2400d(i) == board) return true;
    } catch (...) {
    }
    return false;
}

template <class T>
ComPtr<ComCachedObject<T>> makeLine() {
    ComCachedObject<T>* made = nullptr;
    const HRESULT hr = ComCachedObject<T>::create(&made);
    if (failed(hr)) throw ccCOMError(hr);
    return ComPtr<ComCachedObject<T>>::adopt(made);
}

// The front of a number, or an unattached one when the board refuses it.
template <class Front, class Ask>
Front frontOf(Ask ask) {
    try {
        return ask();
    } catch (const ccParallelIODefs::BadParams&) {
        return Front();
    }
}

void add(vexcore::IVexLineCollectionAdd* to, IDispatch* line) {
    const HRESULT hr = to->Add(line);
    if (failed(hr)) throw ccCOMError(hr);
}

} // namespace

void fillLineCollections(cc2400d& board, int32_t position, vexcore::IVexLineCollectionAdd* inputs,
                         vexcore::IVexLineCollectionAdd* outputs) {
    LineCache& c = cache();
    std::lock_guard g(c.m);
    if (!c.releaseRegistered) {
        // Registered now, after the library made its boards: at exit it runs
        // before they are deleted.
        c.releaseRegistered = plat::registerUnloadHandler(&releaseLineCache);
    }
    BoardLines& lines = c.boards[position];
    lines.board = &board;
    const size_t n = board.numCameraPorts() == 1 ? 8 : 12;
    lines.inputs.resize(n);
    lines.outputs.resize(n);
    for (size_t f = 0; f < n; ++f) {
        auto& slot = lines.inputs[f];
        if (!slot) {
            auto made = makeLine<ccVexInputLineQVL>();
            const int32_t number = static_cast<int32_t>(f);
            ccInputLine rising = frontOf<ccInputLine>([&] { return board.inputLine(number); });
            ccInputLine falling = rising.hasLine() ? board.inputLine(number) : ccInputLine();
            made->attach(std::move(rising), std::move(falling), position);
            slot = std::move(made);
        }
        add(inputs, slot->dispatchPart());
    }
    for (size_t i = 0; i < n; ++i) {
        auto& slot = lines.outputs[i];
        if (!slot) {
            auto made = makeLine<ccVexOutputLineQVL>();
            const int32_t number = static_cast<int32_t>(i);
            made->attach(frontOf<ccOutputLine>([&] { return board.outputLine(number); }), position);
            slot = std::move(made);
        }
        add(outputs, slot->dispatchPart());
    }
}

void releaseLineCache() {
    std::map<int32_t, BoardLines> taken;
    {
        LineCache& c = cache();
        std::lock_guard g(c.m);
        taken.swap(c.boards);
    }
    for (auto& [position, lines] : taken) {
        if (!boardAlive(lines.board)) {
            abandoned().push_back(std::move(lines));
            continue;
        }
        // A failure (an unattached line) changes nothing here.
        for (auto& line : lines.inputs)
            if (line) line->put_Enabled(VARIANT_FALSE);
        for (auto& line : lines.outputs)
            if (line) line->put_Enabled(VARIANT_FALSE);
    }
    taken.clear(); // the cache's references go; clients may still hold theirs
}

ccVexInputLineQVL* cachedInputLine(int32_t position, int32_t number) {
    LineCache& c = cache();
    std::lock_guard g(c.m);
    auto it = c.boards.find(position);
    if (it == c.boards.end() || number < 0 || static_cast<size_t>(number) >= it->second.inputs.size()) return nullptr;
    return it->second.inputs[static_cast<size_t>(number)].get();
}

ccVexOutputLineQVL* cachedOutputLine(int32_t position, int32_t number) {
    LineCache& c = cache();
    std::lock_guard g(c.m);
    auto it = c.boards.find(position);
    if (it == c.boards.end() || number < 0 || static_cast<size_t>(number) >= it->second.outputs.size()) return nullptr;
    return it->second.outputs[static_cast<size_t>(number)].get();
}

} // namespace vexauto
