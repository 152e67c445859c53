/*
 * Implements the coordinate space tree. Spaces sit in one vector in the order added, each naming
 * its parent by index, and append holds the checks every addition passes, from AddSpace or from
 * loading. Because a parent must exist before its child is appended, each parent index is smaller
 * than its child's, which lets Transform climb by index until it reaches the root. Loading builds
 * a whole new vector and swaps it in, so a refused archive leaves the tree unchanged.
 */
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

// Names are unique because append refuses duplicates, so the first match is the only one.
int CVexCoordSpaceTree::find(const std::vector<Space>& spaces, std::u16string_view name) {
    if (name.empty()) return kRoot;
    for (size_t i = 0; i < spaces.size(); ++i)
        if (spaces[i].name == name) return static_cast<int>(i);
    return kUnknown;
}

const char16_t* CVexCoordSpaceTree::append(std::vector<Space>& spaces, std::u16string_view name,
                                           std::u16string_view parent, const Affine2& map) {
    // The checks run in this order, so a singular map is reported before a duplicate name or an
    // unknown parent. Example: "Stage" under "" (the root) with a=2, d=2 and the rest 0 passes,
    // its determinant being 4.
    if (name.empty()) return u"A space needs a name (the empty name is the root).";
    if (!map.invertible()) return u"The map of a space must be finite and invertible (a*d - b*c not 0).";
    if (find(spaces, name) != kUnknown) return u"A space of that name exists already.";
    int p = find(spaces, parent);
    if (p == kUnknown) return u"The parent space does not exist.";
    // Indices are kept as int and counts reported as int32_t, so the vector stops below INT32_MAX
    // entries.
    if (spaces.size() >= static_cast<size_t>(INT32_MAX)) return u"The tree holds as many spaces as it can.";
    spaces.push_back(Space{std::u16string(name), p, map}); // may throw bad_alloc
    return nullptr;
}

HRESULT CVexCoordSpaceTree::AddSpace(BSTR name, BSTR parent, double a, double b, double c, double d, double tx,
                                     double ty) {
    std::lock_guard g(m_);
    try {
        // A bad_alloc from the name copy or the vector becomes E_OUTOFMEMORY; push_back leaves the
        // tree as it was.
        if (const char16_t* refused = append(spaces_, bstrView(name), bstrView(parent), Affine2{a, b, c, d, tx, ty}))
            return fail(E_INVALIDARG, u"AddSpace", refused);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    changed_ = true;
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
        int f = find(spaces_, bstrView(from));
        if (f == kUnknown) return fail(E_INVALIDARG, u"Transform", u"The space to map from does not exist.");
        int t = find(spaces_, bstrView(to));
        if (t == kUnknown) return fail(E_INVALIDARG, u"Transform", u"The space to map to does not exist.");
        // The common ancestor: the first space on from's path to the root
        // that is also on to's path (the root at the latest).
        std::vector<bool> onToPath(spaces_.size(), false);
        // Marks to and all its ancestors; the root has no index and is left out. The loop ends
        // because each parent index is smaller than its child's.
        for (int x = t; x != kRoot; x = spaces_[static_cast<size_t>(x)].parent)
            onToPath[static_cast<size_t>(x)] = true;
        // Up from `from` to the common ancestor through the inverse maps...
        Affine2 up;
        int x = f;
        // Each step applies the inverse of the current space's map after what came before.
        // Example: root->A with map mA and A->B with mB; Transform(B, root) ends with up =
        // inverse(mA) after inverse(mB) and x at the root.
        for (; x != kRoot && !onToPath[static_cast<size_t>(x)]; x = spaces_[static_cast<size_t>(x)].parent)
            up = spaces_[static_cast<size_t>(x)].map.inverse().after(up);
        // ...then down to `to` (its maps, the ancestor's child first).
        Affine2 down;
        // Climbs from to up to x, so the maps nearer the ancestor apply first: for Transform(A, B)
        // in that example x is A and down is just mB.
        for (int y = t; y != x; y = spaces_[static_cast<size_t>(y)].parent)
            down = down.after(spaces_[static_cast<size_t>(y)].map);
        // up runs first, then down. When from equals to, x stops at from, neither loop runs and
        // the result is the identity.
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

HRESULT CVexCoordSpaceTree::get_HasChanged(VARIANT_BOOL* changed) {
    if (!changed) return E_POINTER;
    std::lock_guard g(m_);
    *changed = changed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CVexCoordSpaceTree::put_HasChanged(VARIANT_BOOL changed) {
    std::lock_guard g(m_);
    changed_ = changed != VARIANT_FALSE;
    return S_OK;
}

HRESULT CVexCoordSpaceTree::GetClassID(CLSID* out) {
    if (!out) return E_POINTER;
    *out = CLSID_VexCoordSpaceTree;
    return S_OK;
}

HRESULT CVexCoordSpaceTree::Persist(IVexArchive* archive, int32_t flags) {
    if (!archive) return E_POINTER;
    try {
        // Only the Saving bit matters; any other flag value loads.
        return (flags & persistFlags::Saving) ? save(archive) : load(archive);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

namespace {

// The archive name of a member of space i.
ComBstr spaceKey(size_t i, const char16_t* member) {
    // For i = 3 and member "Tx" the key is "Space3Tx"; the digits are ASCII, so widening each char
    // to char16_t keeps them exact.
    std::string digits = std::to_string(i);
    std::u16string key = u"Space";
    key.append(digits.begin(), digits.end());
    key += member;
    return ComBstr(key);
}

const char16_t* const kMapKeys[6] = {u"A", u"B", u"C", u"D", u"Tx", u"Ty"};

} // namespace

HRESULT CVexCoordSpaceTree::save(IVexArchive* archive) {
    std::vector<Space> spaces;
    {
        std::lock_guard g(m_);
        spaces = spaces_;
    }
    ComBstr countKey(u"SpaceCount");
    int32_t count = static_cast<int32_t>(spaces.size());
    HRESULT hr = archive->PersistI4(countKey.get(), &count);
    for (size_t i = 0; i < spaces.size() && !failed(hr); ++i) {
        const Space& s = spaces[i];
        ComBstr name(s.name), parent(s.parent == kRoot ? std::u16string_view() : spaces[s.parent].name);
        BSTR text = name.get();
        hr = archive->PersistString(spaceKey(i, u"Name").get(), &text);
        text = parent.get();
        if (!failed(hr)) hr = archive->PersistString(spaceKey(i, u"Parent").get(), &text);
        double values[6] = {s.map.a, s.map.b, s.map.c, s.map.d, s.map.tx, s.map.ty};
        for (int k = 0; k < 6 && !failed(hr); ++k)
            hr = archive->PersistR8(spaceKey(i, kMapKeys[k]).get(), &values[k]);
    }
    // The first failed write ends the loop and is returned; any success, S_FALSE included, becomes
    // S_OK. Saving leaves changed_ as it is.
    return failed(hr) ? hr : S_OK;
}

HRESULT CVexCoordSpaceTree::load(IVexArchive* archive) {
    ComBstr countKey(u"SpaceCount");
    int32_t count = 0;
    HRESULT hr = archive->PersistI4(countKey.get(), &count);
    if (failed(hr)) return hr;
    if (hr == S_FALSE) return S_OK; // nothing stored: the tree stays
    if (count < 0) return fail(E_INVALIDARG, u"Persist", u"The stored number of spaces is negative.");
    std::vector<Space> spaces;
    // Spaces must be stored parents first, as save writes them; a child stored before its parent
    // is refused by append.
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        ComBstr name, parent;
        BSTR text = nullptr;
        hr = archive->PersistString(spaceKey(i, u"Name").get(), &text);
        // text is taken into name before hr is checked, so the string is freed on every path.
        name = ComBstr::adopt(text);
        if (failed(hr)) return hr;
        if (hr == S_FALSE) return fail(E_INVALIDARG, u"Persist", u"A stored space has no name.");
        text = nullptr;
        hr = archive->PersistString(spaceKey(i, u"Parent").get(), &text);
        parent = ComBstr::adopt(text);
        if (failed(hr)) return hr;
        double values[6] = {1, 0, 0, 1, 0, 0}; // a value not stored keeps the identity's
        for (int k = 0; k < 6; ++k) {
            // S_FALSE, a value not stored, is not a failure here, so that entry keeps its default.
            hr = archive->PersistR8(spaceKey(i, kMapKeys[k]).get(), &values[k]);
            if (failed(hr)) return hr;
        }
        Affine2 map{values[0], values[1], values[2], values[3], values[4], values[5]};
        // append applies the checks of AddSpace, so one duplicate name, unknown parent or singular
        // map refuses the whole archive.
        if (const char16_t* refused = append(spaces, name.view(), parent.view(), map))
            return fail(E_INVALIDARG, u"Persist", refused);
    }
    {
        std::lock_guard g(m_);
        spaces_.swap(spaces);
        changed_ = false;
    }
    return S_OK; // the old spaces go outside the lock
}

HRESULT CVexCoordSpaceTree::cloneObject(IVexObject** copy) {
    ComObject<CVexCoordSpaceTree>* tree = nullptr;
    // holder adopts the new tree's reference, so every early return below releases it.
    HRESULT hr = ComObject<CVexCoordSpaceTree>::create(&tree);
    if (failed(hr)) return hr;
    ComPtr<IVexObject> holder = ComPtr<IVexObject>::adopt(static_cast<IVexObject*>(tree));
    try {
        std::lock_guard g(m_);
        // Only the source's lock is taken; the new tree is not yet reachable by anyone else. Its
        // HasChanged stays false.
        tree->spaces_ = spaces_;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // If the tag cannot be copied, holder releases the new tree and *copy stays null.
    hr = copyTagTo(*tree);
    if (failed(hr)) return reportError(hr, IVexObject::iid, u"Clone", u"The tag could not be copied.");
    *copy = holder.detach();
    return S_OK;
}

} // namespace vexcore
