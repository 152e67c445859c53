/*
 * Defines the presence and give operations of every property group listed in
 * VEX_ACQ_PROPERTY_GROUPS. The base answers null to each presence question and throws
 * cc_BadPropertyCast from each give operation. The unknown-module version asks the implementation
 * whether it offers the group's number, then casts the held set to the member class.
 */
#include "acq/hyper/prop/acq_property_query.h"

#include "acq/fifo/acq_fifo_impl.h"
#include "acq/hyper/prop/acq_props.h"

ccAcqPropertyQuery::~ccAcqPropertyQuery() = default;

// Base behavior: no group is offered, so each give operation throws.
#define VEX_DEFINE_BASE_PAIR(Class, Stem, Group)                        \
    Class* ccAcqPropertyQuery::has##Stem() { return nullptr; }          \
    Class* ccAcqPropertyQuery::get##Stem() { throw cc_BadPropertyCast(); }
VEX_ACQ_PROPERTY_GROUPS(VEX_DEFINE_BASE_PAIR)
#undef VEX_DEFINE_BASE_PAIR

#define VEX_DEFINE_PAIR(Class, Stem, Group)                                   \
    Class* cc_UnknownAcqPropertyQuery::has##Stem() {                          \
        if (!impl_.offersGroup(Group) || props_ == nullptr) return nullptr;   \
        return static_cast<Class*>(props_);                                   \
    }                                                                         \
    Class* cc_UnknownAcqPropertyQuery::get##Stem() {                          \
        if (!impl_.offersGroup(Group)) throw cc_BadPropertyCast();            \
        return props_ ? static_cast<Class*>(props_) : nullptr;                \
    }
VEX_ACQ_PROPERTY_GROUPS(VEX_DEFINE_PAIR)
#undef VEX_DEFINE_PAIR
