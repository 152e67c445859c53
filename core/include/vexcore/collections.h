/*
 * Declares the automation interfaces of the core collections, each built from a member-list macro
 * whose rows give kind, name, DISPID, help text, parameters and parameter attributes. The string
 * collection is a dual interface with keyed texts that clients can read, fill and search. Input
 * and output lines share one member list, so the two interfaces have the same members and DISPIDs
 * under different identifiers. Their dual interfaces only read; lines are added through the
 * separate custom Add interface, which derives from IUnknown rather than IDispatch.
 */
#pragma once
// The core library's collections: texts with keys (the string collection),
// and the board's input and output lines. Items are numbered from 0.
#include "vexcore/object.h"

namespace vexcore {

// Item takes dispid::Item (0, the default member) and _NewEnum takes -4, so scripting clients can
// index and enumerate directly. In Add, optionalParam(1, u"") and optionalParam(2, -1) count
// parameters from 0: a call with only a text gets an empty key and goes to the end. retvalParam
// makes the index the call's return value. Count and FindItem reuse the board collection's
// numbers.
#define IVEXSTRINGCOLLECTION_MEMBERS(M)                                                                        \
    M(PROPGET, _NewEnum, dispid::NewEnum, "Enumerates the texts.", (IUnknown * *enumerator))                  \
    M(PROPGET, Count, dispid::Count, "Number of texts.", (int32_t * count))                                    \
    M(PROPGET, Item, dispid::Item, "The text at an index.", (int32_t index, BSTR * text))                      \
    M(PROPGET, Key, dispid::CollectionKey, "The key of the text at an index.", (int32_t index, BSTR * key))     \
    M(METHOD, Add, dispid::CollectionAdd,                                                                      \
      "Adds a text with a key at a position (-1: at the end); gives the position it took.",                    \
      (BSTR text, BSTR key, int32_t position, int32_t* index), ::plat::com::optionalParam(1, u""),             \
      ::plat::com::optionalParam(2, int32_t{-1}), ::plat::com::retvalParam())                                  \
    M(METHOD, FindItem, dispid::FindItem, "Index of the first equal text, -1 when none.",                      \
      (BSTR text, int32_t * index), ::plat::com::retvalParam())                                                \
    M(METHOD, FindKey, dispid::CollectionFindKey, "Index of the first text with an equal key, -1 when none.",   \
      (BSTR key, int32_t * index), ::plat::com::retvalParam())                                                 \
    M(METHOD, Remove, dispid::CollectionRemove, "Removes the text at an index.", (int32_t index))              \
    M(METHOD, Clear, dispid::CollectionClear, "Removes every text.", ())
// The member list is passed by name, and the interface macro applies each of its rows. The string
// argument is the interface's identifier, and the next one is its help text.
VEXCOM_DUAL_INTERFACE(IVexStringCollection, ::plat::com::IDispatch, "C0DE2410-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "An ordered collection of texts with keys.", IVEXSTRINGCOLLECTION_MEMBERS)

#define IVEXLINECOLLECTION_MEMBERS(M)                                                                      \
    M(PROPGET, _NewEnum, dispid::NewEnum, "Enumerates the lines.", (IUnknown * *enumerator))              \
    M(PROPGET, Count, dispid::Count, "Number of lines.", (int32_t * count))                                \
    M(PROPGET, Item, dispid::Item, "The line at an index.", (int32_t index, IDispatch * *line))             \
    M(METHOD, FindItem, dispid::FindItem, "Index of the line, -1 when it is not in the collection.",       \
      (IDispatch * line, int32_t * index), ::plat::com::retvalParam())
VEXCOM_DUAL_INTERFACE(IVexInputLines, ::plat::com::IDispatch, "C0DE2411-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The input lines of a device.", IVEXLINECOLLECTION_MEMBERS)
VEXCOM_DUAL_INTERFACE(IVexOutputLines, ::plat::com::IDispatch, "C0DE2412-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                      "The output lines of a device.", IVEXLINECOLLECTION_MEMBERS)

#define IVEXLINECOLLECTIONADD_MEMBERS(M) \
    M(METHOD, Add, dispid::CollectionAdd, "Appends a line object.", (IDispatch * line))
VEXCOM_CUSTOM_INTERFACE(IVexLineCollectionAdd, ::plat::com::IUnknown, "C0DE2413-5E1A-4C3B-9A2F-6E7D8C9B0A1F",
                        "Fills a line collection (for the server that makes it).", IVEXLINECOLLECTIONADD_MEMBERS)

} // namespace vexcore
