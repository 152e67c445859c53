#include "core/coordspace/space_tree.h"

#include "core/typelib/vexxstd_lib.h"
#include "platform/com/error/error_info.h"

namespace vexcore {

const CoclassDesc& coordSpaceTreeClassDesc() {
    static const CoclassDesc d{CLSID_VexCoordSpaceTree,
                               u"VexCoordSpaceTree",
                               u"Named coordinate spaces with affine maps between them.",
                               TYPEFLAG_FCANCREATE,
                               {{&IVexCoordSpaceTree::typeDesc, IMPLTYPEFLAG_FDEFAULT}, {&IVexObject::typeDesc, 0}}};
    return d;
}

namespace {

HRESULT fail(HRESULT hr, const char16_t* member, const char16_t* text) {
    return reportError(hr, IVexCoordSpaceTree::iid, member, text);
}

} // namespace

HRESULT CVexCoordSpaceTree::badIndex(const char16_t* member) const {
    return reportError(kCollectionBadIndex, IVexCoordSpaceTree::iid, member, u"The index is out of range.",
                       static_cast<DWORD>(kCollectionBadIndex));
}

int CVexCoordSpaceTree::find(std::u16string_view name) const {
    if (name.empty()) return kRoot;
    for (size_t i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].name == name) return static_cast<int>(i);
    return kUnknown;
}

HRESULT CVexCoordSpaceTree::AddSpace(BSTR name, BSTR parent, double a, double b, double c, double d, double tx,
                                     double ty) {
    std::u16string_view n = bstrView(name);
    if (n.empty()) return fail(E_INVALIDARG, u"AddSpace", u"A space needs a name (the empty name is the root).");
    Affine2 map{a, b, c, d, tx, ty};
    if (!map.invertible())
        return fail(E_INVALIDARG, u"AddSpace",
                    u"The map of a space must be finite and invertible (a*d - b*c not 0).");
    std::lock_guard g(m_);
    if (find(n) != kUnknown) return fail(E_INVALIDARG, u"AddSpace", u"A space of that name exists already.");
    int p = find(bstrView(parent));
    if (p == kUnknown) return fail(E_INVALIDARG, u"AddSpace", u"The parent space does not exist.");
    if (spaces_.size() >= static_cast<size_t>(INT32_MAX))
        return fail(E_OUTOFMEMORY, u"AddSpace", u"The tree holds as many spaces as it can.");
    try {
        spaces_.push_back(Space{std::u16string(n), p, map});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CVexCoordSpaceTree::get_Count(int32_t* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(m_);
    *count = static_cast<int32_t>(spaces_.size());
    return S_OK;
}

HRESULT CVexCoordSpaceTree::get_Name(int32_t index, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    std::lock_guard g(m_);
    if (index < 0 || static_cast<size_t>(index) >= spaces_.size()) return badIndex(u"get_Name");
    *name = allocBstr(spaces_[static_cast<size_t>(index)].name);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexCoordSpaceTree::get_Parent(int32_t index, BSTR* parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    std::lock_guard g(m_);
    if (index < 0 || static_cast<size_t>(index) >= spaces_.size()) return badIndex(u"get_Parent");
    int p = spaces_[static_cast<size_t>(index)].parent;
    *parent = allocBstr(p == kRoot ? std::u16string_view() : std::u16string_view(spaces_[static_cast<size_t>(p)].name));
    return *parent ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVexCoordSpaceTree::Transform(BSTR from, BSTR to, double* a, double* b, double* c, double* d, double* tx,
                                      double* ty) {
    if (!a || !b || !c || !d || !tx || !ty) return E_POINTER;
    Affine2 result;
    {
        std::lock_guard g(m_);
        int f = find(bstrView(from));
        if (f == kUnknown) return fail(E_INVALIDARG, u"Transform", u"The space to map from does not exist.");
        int t = find(bstrView(to));
        if (t == kUnknown) return fail(E_INVALIDARG, u"Transform", u"The space to map to does not exist.");
        // The common ancestor: the first space on from's path to the root
        // that is also on to's path (the root at the latest).
        std::vector<bool> onToPath(spaces_.size(), false);
        for (int x = t; x != kRoot; x = spaces_[static_cast<size_t>(x)].parent)
            onToPath[static_cast<size_t>(x)] = true;
        // Up from `from` to the common ancestor through the inverse maps...
        Affine2 up;
        int x = f;
        for (; x != kRoot && !onToPath[static_cast<size_t>(x)]; x = spaces_[static_cast<size_t>(x)].parent)
            up = spaces_[static_cast<size_t>(x)].map.inverse().after(up);
        // ...then down to `to` (its maps, the ancestor's child first).
        Affine2 down;
        for (int y = t; y != x; y = spaces_[static_cast<size_t>(y)].parent)
            down = down.after(spaces_[static_cast<size_t>(y)].map);
        result = down.after(up);
    }
    *a = result.a;
    *b = result.b;
    *c = result.c;
    *d = result.d;
    *tx = result.tx;
    *ty = result.ty;
    return S_OK;
}

HRESULT CVexCoordSpaceTree::cloneObject(IVexObject** copy) {
    ComObject<CVexCoordSpaceTree>* tree = nullptr;
    HRESULT hr = ComObject<CVexCoordSpaceTree>::create(&tree);
    if (failed(hr)) return hr;
    ComPtr<IVexObject> holder = ComPtr<IVexObject>::adopt(static_cast<IVexObject*>(tree));
    try {
        std::lock_guard g(m_);
        tree->spaces_ = spaces_;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = copyTagTo(*tree);
    if (failed(hr)) return reportError(hr, IVexObject::iid, u"Clone", u"The tag could not be copied.");
    *copy = holder.detach();
    return S_OK;
}

} // namespace vexcore
