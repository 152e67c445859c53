#pragma once
// A tree of named coordinate spaces. Each space has a parent (the empty
// name: the root space, which an image names with its selected space name)
// and an affine map from its parent's coordinates to its own:
// (x, y) -> (a*x + b*y + tx, c*x + d*y + ty). Transform composes the maps
// along the tree between any two spaces.
#include "vexcore/object.h"

namespace vexcore {

#define IVEXCOORDSPACETREE_MEMBERS(M)                                                              \
    M(METHOD, AddSpace, dispid::AddSpace, "Adds a space below its parent (empty: the root).",      \
      (BSTR name, BSTR parent, double a, double b, double c, double d, double tx, double ty))      \
    M(PROPGET, Count, dispid::SpaceCount, "Number of spaces.", (int32_t * count))                  \
    M(PROPGET, Name, dispid::SpaceName, "Name of the space at an index.",                          \
      (int32_t index, BSTR * name))                                                                \
    M(PROPGET, Parent, dispid::SpaceParent,                                                        \
      "Name of the parent of the space at an index (empty: the root).",                            \
      (int32_t index, BSTR * parent))                                                              \
    M(METHOD, Transform, dispid::SpaceTransform,                                                   \
      "The map from one space's coordinates to another's.",                                        \
      (BSTR from, BSTR to, double* a, double* b, double* c, double* d, double* tx, double* ty))
VEXCOM_DUAL_INTERFACE(IVexCoordSpaceTree, ::plat::com::IDispatch,
                      "C0DE2488-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "A tree of named coordinate spaces with affine maps.",
                      IVEXCOORDSPACETREE_MEMBERS)

} // namespace vexcore
