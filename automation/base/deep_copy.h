#pragma once
// Deep copy through persistence (IVexObject::Clone of every persistent
// object): the source saves itself into a temporary archive, every object
// the archive holds is copied the same way (once: an object referred to
// twice has one copy, referred to twice), and the copy loads the archive.
// When every object is copied, each copy is told PostLoad and marked as
// changed. Copying into a given target of the same class works alike; its
// change delivery is suspended during the copy and resumed at the end.
#include "platform/com/iface/unknown.h"

namespace vexauto {

// source: the object to copy; target: null for a new object, else an
// existing object of the source's class. copy receives the copy's IUnknown.
// E_NOINTERFACE when an object cannot persist, E_INVALIDARG for a target of
// another class.
plat::com::HRESULT ccDeepCopy(plat::com::IUnknown* source, plat::com::IUnknown* target, plat::com::IUnknown** copy);

} // namespace vexauto
