#pragma once
// CVexMessageDictionary ("Vexora.VexMessageDictionary"): the message texts of
// one module (chosen by Initialize) in the process's dictionary language.
// Servers make one per lookup; it holds only the module's path.
#include <mutex>

#include "platform/com/obj/com_object.h"
#include "platform/com/obj/dispatch_impl.h"
#include "platform/com/obj/holders.h"
#include "vexcore/ids.h"
#include "vexcore/services.h"

namespace vexcore {

const CoclassDesc& messageDictionaryClassDesc();

class CVexMessageDictionary : public ObjectRoot,
                              public DispatchImpl<IVexMessageDictionary>,
                              public SupportErrorInfoImpl,
                              public IVexApartmentNeutral {
public:
    VEXCOM_INTERFACES(qiEntry<CVexMessageDictionary, IVexMessageDictionary>(),
                      qiEntry<CVexMessageDictionary, IDispatch, IVexMessageDictionary>(),
                      qiEntry<CVexMessageDictionary, ISupportErrorInfo>(),
                      qiEntry<CVexMessageDictionary, IVexApartmentNeutral>())

    HRESULT Initialize(BSTR modulePath) override;
    HRESULT GetText(int32_t messageId, BSTR* text) override;
    HRESULT Format(int32_t messageId, BSTR arg1, BSTR arg2, BSTR arg3, BSTR* text) override;
    HRESULT GetHelpFile(int32_t messageId, BSTR* helpFile) override;
    HRESULT get_Language(int32_t* langId) override;
    HRESULT SetLanguage(int32_t langId) override;

private:
    HRESULT text(int32_t messageId, std::u16string* out);
    std::mutex m_;
    std::u16string module_;
};

} // namespace vexcore
