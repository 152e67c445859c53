/*
 * Builds the collection of board objects and answers the collection members through the object
 * list. FinalConstruct asks the library for its 2400d count, creates one board object per board,
 * binds each to the library board at that table position and appends it to items_. Enumeration,
 * count, indexing and lookup are then passed straight to items_. The name is a fixed text.
 */
#include "automation/board/board_collection.h"

#include "acq/board/board_classes.h"
#include "automation/board/board.h"

namespace vexauto {

HRESULT CVexFrameGrabber2400ds::FinalConstruct() {
    return ccGuard({&IVexFrameGrabbers::iid, u"FinalConstruct"}, [&] {
        const int32_t n = cc2400d::count2400d();
        items_.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            ComObject<CVexFrameGrabber2400d>* board = nullptr;
            HRESULT hr = ComObject<CVexFrameGrabber2400d>::create(&board);
            if (failed(hr)) throw ccCOMError(hr);
            // adopt takes over the reference that create handed back, so the object is released if
            // a later step throws.
            auto owned = ComPtr<IVexFrameGrabber>::adopt(static_cast<IVexFrameGrabber*>(board));
            board->bind(&cc2400d::board2400d(i), i);
            // Items are added in table order, so item i is bound to library board i.
            items_.add(std::move(owned));
        }
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400ds::get__NewEnum(IUnknown** enumerator) {
    return items_.newEnum(IVexFrameGrabbers::iid, enumerator);
}

HRESULT CVexFrameGrabber2400ds::get_Count(int32_t* count) { return items_.count(count); }

HRESULT CVexFrameGrabber2400ds::get_Item(int32_t index, IVexFrameGrabber** board) {
    return items_.item(IVexFrameGrabbers::iid, index, board);
}

HRESULT CVexFrameGrabber2400ds::FindItem(IVexFrameGrabber* board, int32_t* index) { return items_.find(board, index); }

HRESULT CVexFrameGrabber2400ds::get_Name(BSTR* name) {
    if (!name) return E_POINTER;
    *name = allocBstr(u"Vexora 2400d");
    // A null result from allocBstr is reported as out of memory.
    return *name ? S_OK : E_OUTOFMEMORY;
}

} // namespace vexauto
