#pragma once
// Saving and restoring automation objects by name. An archive is a keyed
// collection of values in one mode for a whole pass (saving or loading); a
// persistent object walks its named values through the archive's typed
// members, the same sequence in both directions.
#include "vexcore/object.h"

namespace vexcore {

// Persist flags: the bit that selects saving (clear: loading), what callers
// pass for each direction, and a stream-based copy that keeps the tag.
namespace persistFlags {
inline constexpr int32_t Saving = 0x40000000;
inline constexpr int32_t KeepTag = 0x20000000;
// In an archive's own flags: Add ignores values that are not objects.
inline constexpr int32_t ObjectsOnly = 0x10000000;
inline constexpr int32_t Save = 0x40FFFFFF;
inline constexpr int32_t Load = 0x00FFFFFF;
inline constexpr int32_t CopyLoad = 0x20FFFFFF;
} // namespace persistFlags

// The archive. Typed members: saving writes the value under the name;
// loading reads the stored value converted to the member's type into the
// value (S_FALSE, value unchanged, when the name is missing or the stored
// value does not convert; the archive's error text then names it).
#define IVEXARCHIVE_MEMBERS(M)                                                                     \
    M(METHOD, PersistVariant, dispid::PersistVariant, "Saves or loads a value of any type.",       \
      (BSTR name, VARIANT * value), ::plat::com::inOutParam(1))                                    \
    M(METHOD, PersistUI1, dispid::PersistUI1, "Saves or loads a byte.",                            \
      (BSTR name, uint8_t * value), ::plat::com::inOutParam(1))                                    \
    M(METHOD, PersistI2, dispid::PersistI2, "Saves or loads a 16-bit integer.",                    \
      (BSTR name, int16_t * value), ::plat::com::inOutParam(1))                                    \
    M(METHOD, PersistI4, dispid::PersistI4, "Saves or loads a 32-bit integer.",                    \
      (BSTR name, int32_t * value), ::plat::com::inOutParam(1))                                    \
    M(METHOD, PersistR4, dispid::PersistR4, "Saves or loads a single-precision number.",           \
      (BSTR name, float* value), ::plat::com::inOutParam(1))                                       \
    M(METHOD, PersistR8, dispid::PersistR8, "Saves or loads a double-precision number.",           \
      (BSTR name, double* value), ::plat::com::inOutParam(1))                                      \
    M(METHOD, PersistBoolean, dispid::PersistBoolean, "Saves or loads a Boolean.",                 \
      (BSTR name, VARIANT_BOOL * value), ::plat::com::inOutParam(1))                               \
    M(METHOD, PersistString, dispid::PersistString, "Saves or loads a text.",                      \
      (BSTR name, BSTR * value), ::plat::com::inOutParam(1))                                       \
    M(METHOD, LoadObject, dispid::LoadObject, "Loads an object (loading mode only).",              \
      (BSTR name, IUnknown * *object), ::plat::com::retvalParam())                                 \
    M(METHOD, SaveObject, dispid::SaveObject, "Saves an object or nothing (saving mode only).",    \
      (BSTR name, IUnknown * object))                                                              \
    M(PROPGET, _NewEnum, dispid::NewEnum, "Enumerates the stored values.",                         \
      (IUnknown * *enumerator))                                                                    \
    M(PROPGET, Count, dispid::Count, "Number of stored values.", (int32_t * count))                \
    M(PROPGET, Item, dispid::Item, "The stored value at an index.",                                \
      (int32_t index, VARIANT * item))                                                             \
    M(METHOD, FindItem, dispid::FindItem, "Index of the first equal value, -1 when none.",         \
      (VARIANT item, int32_t * index), ::plat::com::retvalParam())                                 \
    M(PROPGET, Key, dispid::CollectionKey, "The name of the value at an index.",                   \
      (int32_t index, BSTR * key))                                                                 \
    M(METHOD, FindKey, dispid::CollectionFindKey,                                                  \
      "Index of the first value of that name, -1 when none.", (BSTR key, int32_t * index),         \
      ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexArchive, ::plat::com::IDispatch, "C0DE2470-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "Named values of a persistent object, in saving or loading mode.",
                      IVEXARCHIVE_MEMBERS)

// A persistent object's side: Persist walks its named values in the
// direction the flags give; the second member suspends change delivery
// (as SuspendEventDelivery) before a copy is loaded; PostLoad runs once every
// object of a load has been loaded (true: an object made by the load).
#define IVEXPERSISTARCHIVE_MEMBERS(M)                                                              \
    M(METHOD, Persist, dispid::Persist, "Saves or loads this object's named values.",              \
      (IVexArchive * archive, int32_t flags))                                                      \
    M(METHOD, SuspendChangeDelivery, dispid::SuspendChangeDelivery,                                \
      "Suspends change delivery before the object is loaded.", ())                                 \
    M(METHOD, PostLoad, dispid::PostLoad, "Completes a load.", (VARIANT_BOOL newObject))           \
    M(PROPGET, HasChanged, dispid::HasChanged,                                                     \
      "True if this object's state has changed. Defaults to False and gets set anytime a "         \
      "property changes. "                                                                         \
      "Does not reflect changes in the state of any sub-objects.",                                 \
      (VARIANT_BOOL * changed))                                                                    \
    M(PROPPUT, HasChanged, dispid::HasChanged,                                                     \
      "True if this object's state has changed. Defaults to False and gets set anytime a "         \
      "property changes. "                                                                         \
      "Does not reflect changes in the state of any sub-objects.",                                 \
      (VARIANT_BOOL changed))
VEXCOM_CUSTOM_INTERFACE(IVexPersistArchive, ::plat::com::IUnknown,
                        "C0DE2471-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Saving and loading an object through an archive.",
                        IVEXPERSISTARCHIVE_MEMBERS)

} // namespace vexcore
