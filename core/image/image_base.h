/*
 * Supplies the COM surface shared by the image classes as a base templated on the derived class D.
 * Each IVexImage member forwards to the protected ImageCore, which does the locking and the error
 * reporting. A derived class passes its kind and pel shape to the constructor. It lists
 * VEXCORE_IMAGE_COMMON_ENTRIES after its own interface entries, so a query for IMarshal reaches
 * the aggregated marshaler through marshalerEntry.
 */
#pragma once
// CoreImageBase<D, I, Class>: the COM face shared by the image classes - the
// members of IVexImage (forwarded to an ImageCore), IVexObject, class
// information, error support, the free-threaded marshaller and the family's
// marker. I is the class's own dual (IVexImage or one derived from it); its
// IDispatch binds to I's members.
#include "core/coordspace/common_object.h"
#include "core/image/image_core.h"
#include "platform/com/obj/com_object.h"
#include "platform/com/obj/ftm_entry.h"

namespace vexcore {

// D is the concrete class and is used to reach its controlling unknown. Class yields the coclass
// description used for class information.
template <class D, class I, const CoclassDesc& (*Class)()>
class CoreImageBase : public ObjectRoot,
                      public DispatchImpl<I>,
                      public CoreObjectMembers<D>,
                      public ProvideClassInfo2Impl<Class>,
                      public SupportErrorInfoImpl,
                      public IVexApartmentNeutral {
public:
    // Each forwarder returns ImageCore's HRESULT unchanged; the checks on pointers and values are
    // made there.
    HRESULT get_Width(int32_t* width) override { return core_.width(width); }
    HRESULT get_Height(int32_t* height) override { return core_.height(height); }
    HRESULT get_Kind(int32_t* kind) override { return core_.kind(kind); }
    HRESULT get_OffsetX(int32_t* x) override { return core_.offsetX(x); }
    HRESULT put_OffsetX(int32_t x) override { return core_.setOffsetX(x); }
    HRESULT get_OffsetY(int32_t* y) override { return core_.offsetY(y); }
    HRESULT put_OffsetY(int32_t y) override { return core_.setOffsetY(y); }
    HRESULT GetClientTransform(double* a, double* b, double* c, double* d, double* tx, double* ty) override {
        return core_.clientTransform(a, b, c, d, tx, ty);
    }
    HRESULT SetClientTransform(double a, double b, double c, double d, double tx, double ty) override {
        return core_.setClientTransform(a, b, c, d, tx, ty);
    }
    HRESULT get_SelectedSpaceName(BSTR* name) override { return core_.spaceName(name); }
    HRESULT put_SelectedSpaceName(BSTR name) override { return core_.setSpaceName(name); }
    HRESULT get_CoordinateSpaceTree(IVexCoordSpaceTree** tree) override { return core_.tree(tree); }
    HRESULT putref_CoordinateSpaceTree(IVexCoordSpaceTree* tree) override { return core_.setTree(tree); }
    HRESULT get_PixelMemory(IVexPixelMemory** memory) override { return core_.memory(memory); }
    HRESULT putref_PixelMemory(IVexPixelMemory* memory) override { return core_.setMemory(memory); }
    HRESULT GetPixel(int32_t x, int32_t y, int32_t plane, int32_t* value) override {
        return core_.pixel(x, y, plane, value);
    }
    HRESULT get_Pixels(SAFEARRAY** pels) override { return core_.pixels(pels); }
    HRESULT Dispose() override { return core_.dispose(); }

    // IVexObject::Clone.
    HRESULT cloneObject(IVexObject**) { return ImageCore::refuseClone(); }

protected:
    // The constructor and destructor are protected, so the base exists only as part of a derived
    // image. The three values fix which pixel memory setMemory accepts.
    CoreImageBase(int32_t kind, int32_t elementBytes, int32_t planes) : core_(kind, elementBytes, planes) {}
    ~CoreImageBase() = default;

    // The table entries every image answers after its own interfaces.
    static constexpr QIEntry marshalerEntry() {
        QIEntry e;
        e.kind = QIEntry::Aggregate;
        e.iid = &IMarshal::iid;
        // s points at the derived object. Casting through D to CoreImageBase reaches the private
        // marshaler_, which is given the outer object's controlling unknown along with the
        // requested interface.
        e.aggregate = [](void* s, REFIID riid, void** out) -> HRESULT {
            D* d = static_cast<D*>(s);
            return static_cast<CoreImageBase*>(d)->marshaler_.query(d->controllingUnknown(), riid, out);
        };
        return e;
    }

    // core_ is protected, so derived images with members beyond IVexImage share the same state.
    ImageCore core_;

private:
    AggregatedMarshaler marshaler_;
};

// IProvideClassInfo is answered through the IProvideClassInfo2 interface. The marshaler's entry
// comes last, after every interface the object implements itself.
#define VEXCORE_IMAGE_COMMON_ENTRIES(D)                                                            \
    ::plat::com::qiEntry<D, ::vexcore::IVexObject>(),                                              \
        ::plat::com::qiEntry<D, ::plat::com::IProvideClassInfo, ::plat::com::IProvideClassInfo2>(), \
        ::plat::com::qiEntry<D, ::plat::com::IProvideClassInfo2>(),                                \
        ::plat::com::qiEntry<D, ::plat::com::ISupportErrorInfo>(),                                 \
        ::plat::com::qiEntry<D, ::vexcore::IVexApartmentNeutral>(), D::marshalerEntry()

} // namespace vexcore
