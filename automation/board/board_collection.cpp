#include "automation/board/board_collection.h"

#include "acq/board/board_classes.h"
#include "automation/board/board.h"
#include "platform/com/obj/enumerator.h"

namespace vexauto {

namespace {
constexpr HRESULT kBadIndex = static_cast<HRESULT>(0x8004C180);
}

HRESULT CVexFrameGrabber2400ds::FinalConstruct() {
    return ccGuard({&IVexFrameGrabbers::iid, u"FinalConstruct"}, [&] {
        const int32_t n = cc2400d::count2400d();
        items_.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            ComObject<CVexFrameGrabber2400d>* board = nullptr;
            HRESULT hr = ComObject<CVexFrameGrabber2400d>::create(&board);
            if (failed(hr)) throw ccCOMError(hr);
            auto owned = ComPtr<IVexFrameGrabber>::adopt(static_cast<IVexFrameGrabber*>(board));
            board->bind(&cc2400d::board2400d(i), i);
            items_.push_back(std::move(owned));
        }
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400ds::get__NewEnum(IUnknown** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    return ccGuard({&IVexFrameGrabbers::iid, u"get__NewEnum"}, [&] {
        std::vector<ComVariant> items(items_.size());
        std::vector<VARIANT> raw(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) {
            VARIANT& v = *items[i].get();
            ComPtr<IDispatch> d;
            if (succeeded(items_[i].as(d)) && d) {
                v.vt = VT_DISPATCH;
                v.pdispVal = d.detach();
            } else {
                v.vt = VT_UNKNOWN;
                v.punkVal = ComPtr<IUnknown>(items_[i].get()).detach();
            }
            raw[i] = v;
        }
        IEnumVARIANT* e = nullptr;
        HRESULT hr = createVariantEnum(raw.data(), raw.size(), &e);
        if (failed(hr)) throw ccCOMError(hr);
        *enumerator = e;
        return S_OK;
    });
}

HRESULT CVexFrameGrabber2400ds::get_Count(int32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
}

HRESULT CVexFrameGrabber2400ds::get_Item(int32_t index, IVexFrameGrabber** board) {
    if (!board) return E_POINTER;
    *board = nullptr;
    if (index < 0 || index >= static_cast<int32_t>(items_.size()))
        return reportError({&IVexFrameGrabbers::iid, u"get_Item"}, kBadIndex);
    return items_[static_cast<size_t>(index)].copyTo(board);
}

HRESULT CVexFrameGrabber2400ds::FindItem(IVexFrameGrabber* board, int32_t* index) {
    if (!index) return E_POINTER;
    *index = -1;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (isSameObject(items_[i].get(), board) || (!board && !items_[i])) {
            *index = static_cast<int32_t>(i);
            break;
        }
    }
    return S_OK;
}

HRESULT CVexFrameGrabber2400ds::get_Name(BSTR* name) {
    if (!name) return E_POINTER;
    *name = allocBstr(u"Vexora 2400d");
    return *name ? S_OK : E_OUTOFMEMORY;
}

} // namespace vexauto
