#pragma once
// CVexPersistenceService: IVexPersistenceService over the core library's byte
// format (persist_format.h). Stateless: every call stands alone.
//
// Saving: the object and every persistent object its archive refers to
// (breadth first, each once) are walked through IVexPersistArchive into
// archives, then written as one object table; nothing reaches the stream
// unless every object was saved.
// Loading is two-phase: the stream is read and checked whole, every other
// stored object is made by its class identifier, and only then is anything
// touched: every object is suspended, loaded (children first, the target
// last) and told PostLoad (children first; the target with VARIANT_FALSE,
// the objects made here with VARIANT_TRUE).
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/ftm_entry.h"
#include "vexcore/persistence.h"

namespace vexcore {

class CVexPersistenceService : public ObjectRoot,
                               public IVexPersistenceService,
                               public SupportErrorInfoImpl,
                               public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<CVexPersistenceService, IVexPersistenceService>(),
                      qiEntry<CVexPersistenceService, ISupportErrorInfo>(),
                      qiEntry<CVexPersistenceService, IVexApartmentNeutral>(),
                      qiEntryFreeThreadedMarshaler<CVexPersistenceService, &CVexPersistenceService::marshaler_>())

    HRESULT Save(IUnknown* object, IStream* stream, int32_t flags) override;
    HRESULT Load(IUnknown* object, IStream* stream, int32_t flags) override;

private:
    AggregatedMarshaler marshaler_;
};

} // namespace vexcore
