#pragma once
// CVexCoordSpaceTree ("Vexora.VexCoordSpaceTree"): named coordinate spaces
// below an unnamed root space, each with its parent and the affine map from
// the parent's coordinates to its own; Transform composes the maps along
// the tree between any two spaces. A FIFO keeps one a client hands it and
// gives each acquired image its own copy (Clone). Persistent through an
// archive (IVexPersistArchive) under the names "SpaceCount" and, for space
// i, "Space<i>Name", "Space<i>Parent", "Space<i>A" .. "Space<i>D",
// "Space<i>Tx", "Space<i>Ty". Free-threaded; one mutex guards the spaces.
#include <mutex>
#include <string>
#include <vector>

#include "core/coordspace/affine.h"
#include "core/coordspace/common_object.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/ftm_entry.h"
#include "platform/com/iface/persist.h"
#include "vexcore/archive.h"
#include "vexcore/coordspace.h"
#include "vexcore/ids.h"

namespace vexcore {

const CoclassDesc& coordSpaceTreeClassDesc();

class CVexCoordSpaceTree : public ObjectRoot,
                           public DispatchImpl<IVexCoordSpaceTree>,
                           public CoreObjectMembers<CVexCoordSpaceTree>,
                           public ProvideClassInfo2Impl<&coordSpaceTreeClassDesc>,
                           public SupportErrorInfoImpl,
                           public IVexPersistArchive,
                           public IPersist,
                           public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<CVexCoordSpaceTree, IVexCoordSpaceTree>(),
                      qiEntry<CVexCoordSpaceTree, IDispatch, IVexCoordSpaceTree>(),
                      qiEntry<CVexCoordSpaceTree, IVexObject>(),
                      qiEntry<CVexCoordSpaceTree, IVexPersistArchive>(),
                      qiEntry<CVexCoordSpaceTree, IPersist>(),
                      qiEntry<CVexCoordSpaceTree, IProvideClassInfo, IProvideClassInfo2>(),
                      qiEntry<CVexCoordSpaceTree, IProvideClassInfo2>(),
                      qiEntry<CVexCoordSpaceTree, ISupportErrorInfo>(),
                      qiEntry<CVexCoordSpaceTree, IVexApartmentNeutral>(),
                      qiEntryFreeThreadedMarshaler<CVexCoordSpaceTree, &CVexCoordSpaceTree::marshaler_>())

    HRESULT AddSpace(BSTR name, BSTR parent, double a, double b, double c, double d, double tx,
                     double ty) override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Name(int32_t index, BSTR* name) override;
    HRESULT get_Parent(int32_t index, BSTR* parent) override;
    HRESULT Transform(BSTR from, BSTR to, double* a, double* b, double* c, double* d, double* tx,
                      double* ty) override;

    // IVexPersistArchive. Loading replaces every space, or nothing when the
    // stored tree is not a valid tree (E_INVALIDARG with the reason); a
    // missing "SpaceCount" leaves the tree as it is. The tree sends no
    // change events: suspending them and PostLoad do nothing.
    HRESULT Persist(IVexArchive* archive, int32_t flags) override;
    HRESULT SuspendChangeDelivery() override { return S_OK; }
    HRESULT PostLoad(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_HasChanged(VARIANT_BOOL* changed) override;
    HRESULT put_HasChanged(VARIANT_BOOL changed) override;

    // IPersist
    HRESULT GetClassID(CLSID* out) override;

    // IVexObject::Clone: a new tree with the same spaces and tag.
    HRESULT cloneObject(IVexObject** copy);

private:
    struct Space {
        std::u16string name;
        int parent = -1; // index of the parent space, -1: the root
        Affine2 map;     // parent coordinates -> own coordinates
    };
    static constexpr int kRoot = -1;
    static constexpr int kUnknown = -2;

    // Index of a space by name (the empty name: kRoot), kUnknown when none.
    static int find(const std::vector<Space>& spaces, std::u16string_view name);
    // Appends a space to spaces after the checks of AddSpace; null, or the
    // reason it was refused.
    static const char16_t* append(std::vector<Space>& spaces, std::u16string_view name, std::u16string_view parent,
                                  const Affine2& map);
    HRESULT badIndex(const char16_t* member) const;
    HRESULT save(IVexArchive* archive);
    HRESULT load(IVexArchive* archive);

    mutable std::mutex m_;
    std::vector<Space> spaces_; // parents come before their children
    bool changed_ = false;      // HasChanged: a space was added since the tree was made or loaded
    AggregatedMarshaler marshaler_;
};

} // namespace vexcore
