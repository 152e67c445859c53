#pragma once
// CVexCoordSpaceTree ("Vexora.VexCoordSpaceTree"): named coordinate spaces
// below an unnamed root space, each with its parent and the affine map from
// the parent's coordinates to its own; Transform composes the maps along
// the tree between any two spaces. A FIFO keeps one a client hands it and
// gives each acquired image its own copy (Clone). Free-threaded; one mutex
// guards the spaces.
#include <mutex>
#include <string>
#include <vector>

#include "core/coordspace/affine.h"
#include "core/coordspace/common_object.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/ftm_entry.h"
#include "vexcore/coordspace.h"
#include "vexcore/ids.h"

namespace vexcore {

const CoclassDesc& coordSpaceTreeClassDesc();

class CVexCoordSpaceTree : public ObjectRoot,
                           public DispatchImpl<IVexCoordSpaceTree>,
                           public CoreObjectMembers<CVexCoordSpaceTree>,
                           public ProvideClassInfo2Impl<&coordSpaceTreeClassDesc>,
                           public SupportErrorInfoImpl,
                           public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<CVexCoordSpaceTree, IVexCoordSpaceTree>(),
                      qiEntry<CVexCoordSpaceTree, IDispatch, IVexCoordSpaceTree>(),
                      qiEntry<CVexCoordSpaceTree, IVexObject>(),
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
    // Called under m_.
    int find(std::u16string_view name) const;
    HRESULT badIndex(const char16_t* member) const;

    mutable std::mutex m_;
    std::vector<Space> spaces_; // parents come before their children
    AggregatedMarshaler marshaler_;
};

} // namespace vexcore
