#pragma once
// CVexInputLines / CVexOutputLines: the ordered line objects of a board's
// discrete I/O, made by class identifier by the server that owns the lines
// and filled through IVexLineCollectionAdd. Clients read them through
// IVexInputLines / IVexOutputLines (Count, Item, FindItem, _NewEnum).
// Free-threaded; one mutex guards the items. The collection holds a counted
// reference to every line it lists; the lines themselves belong to the
// server's cache.
#include <mutex>
#include <vector>

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/com_ptr.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/ftm_entry.h"
#include "vexcore/collections.h"
#include "vexcore/ids.h"

namespace vexcore {

inline constexpr const char16_t* ProgID_VexInputLines = u"Vexora.VexInputLines";
inline constexpr const char16_t* ProgID_VexOutputLines = u"Vexora.VexOutputLines";

const CoclassDesc& inputLinesClassDesc();
const CoclassDesc& outputLinesClassDesc();

// The common part of both collections; I is the client interface.
template <class I>
class ccLineCollection : public DispatchImpl<I>, public IVexLineCollectionAdd {
public:
    HRESULT get__NewEnum(IUnknown** out) override;
    HRESULT get_Count(int32_t* count) override;
    HRESULT get_Item(int32_t index, IDispatch** line) override;
    HRESULT FindItem(IDispatch* line, int32_t* index) override;
    // IVexLineCollectionAdd: appends a line (null refused).
    HRESULT Add(IDispatch* line) override;

protected:
    ~ccLineCollection() = default;

private:
    mutable std::mutex m_;
    std::vector<ComPtr<IDispatch>> items_;
};

template <class I, const CoclassDesc& (*Class)()>
class CVexLineCollectionT : public ObjectRoot,
                            public ccLineCollection<I>,
                            public ProvideClassInfo2Impl<Class>,
                            public SupportErrorInfoImpl,
                            public IVexApartmentNeutral {
    using Self = CVexLineCollectionT;

public:
    VEXCOM_INTERFACES(qiEntry<Self, I>(), qiEntry<Self, IDispatch, I>(), qiEntry<Self, IVexLineCollectionAdd>(),
                      qiEntry<Self, IProvideClassInfo, IProvideClassInfo2>(), qiEntry<Self, IProvideClassInfo2>(),
                      qiEntry<Self, ISupportErrorInfo>(), qiEntry<Self, IVexApartmentNeutral>(),
                      qiEntryFreeThreadedMarshaler<Self, &Self::marshaler_>())

private:
    AggregatedMarshaler marshaler_;
};

using CVexInputLines = CVexLineCollectionT<IVexInputLines, &inputLinesClassDesc>;
using CVexOutputLines = CVexLineCollectionT<IVexOutputLines, &outputLinesClassDesc>;

} // namespace vexcore
