#pragma once
// QueryInterface tables: a class lists the interfaces it answers as a table
// of entries, in order. The first plain entry (a chain standing for its base
// class's table at its place) gives the object's identity (its IUnknown). Entries may be conditional (answered only while a predicate of
// the object holds), aggregated (answered by an inner object made on first
// query) or chain to a base class's table.
#include "platform/com/iface/unknown.h"

namespace plat::com {

struct QIEntry {
    enum Kind : uint8_t { End, Cast, Conditional, Aggregate, Chain };
    Kind kind = End;
    const IID* iid = nullptr;
    // Cast, Conditional: the interface pointer of the object; Chain: the
    // base-class pointer whose table follows.
    void* (*cast)(void* self) = nullptr;
    bool (*condition)(void* self) = nullptr;
    // Aggregate: answers the query through the inner object.
    HRESULT (*aggregate)(void* self, REFIID riid, void** out) = nullptr;
    // Chain: the base class's table.
    const QIEntry* (*chain)() = nullptr;
};

// The object's identity (the pointer QueryInterface answers for IUnknown
// and the wrappers use as the controlling IUnknown): the first plain entry
// in table order, a chain entry standing for its base class's table at that
// place. Conditional and aggregate entries never give the identity. Null
// when the table has no plain entry at all.
void* tableIdentity(void* self, const QIEntry* table);

// Answers riid from the table; the found pointer is counted through counter
// (the object's controlling IUnknown). E_NOINTERFACE and null otherwise;
// E_UNEXPECTED without a counter (an object whose table has no identity).
HRESULT tableQueryInterface(void* self, const QIEntry* table, REFIID riid, void** out, IUnknown* counter);

template <class D, class I, class Via = I>
constexpr QIEntry qiEntry() {
    QIEntry e;
    e.kind = QIEntry::Cast;
    e.iid = &I::iid;
    e.cast = [](void* s) -> void* { return static_cast<I*>(static_cast<Via*>(static_cast<D*>(s))); };
    return e;
}

// Answered only while (object->*Pred)() is true.
template <class D, class I, bool (D::*Pred)() const>
constexpr QIEntry qiEntryIf() {
    QIEntry e = qiEntry<D, I>();
    e.kind = QIEntry::Conditional;
    e.condition = [](void* s) -> bool { return (static_cast<D*>(s)->*Pred)(); };
    return e;
}

// Answered through an inner object; Fn(D*, riid, out) makes it on first use.
template <class D, const IID& Iid, HRESULT (*Fn)(D*, REFIID, void**)>
constexpr QIEntry qiEntryAggregate() {
    QIEntry e;
    e.kind = QIEntry::Aggregate;
    e.iid = &Iid;
    e.aggregate = [](void* s, REFIID riid, void** out) -> HRESULT { return Fn(static_cast<D*>(s), riid, out); };
    return e;
}

// Continues with Base's table.
template <class D, class Base>
constexpr QIEntry qiChain() {
    QIEntry e;
    e.kind = QIEntry::Chain;
    e.cast = [](void* s) -> void* { return static_cast<Base*>(static_cast<D*>(s)); };
    e.chain = &Base::interfaceTable;
    return e;
}

// Declares the class's table: VEXCOM_INTERFACES(qiEntry<C, IA>(), ...).
#define VEXCOM_INTERFACES(...)                                                         \
    static const ::plat::com::QIEntry* interfaceTable() {                              \
        static const ::plat::com::QIEntry table[] = {__VA_ARGS__, ::plat::com::QIEntry{}}; \
        return table;                                                                  \
    }

} // namespace plat::com
