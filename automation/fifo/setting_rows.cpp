/*
 * Expands the scalar-setting list into a constant table of ccSettingRow, in the same order as
 * row::Id, so settingRow(id) can index it directly. Each row's read and push pointers are template
 * instances that convert between the cache's double and the library member's own type. Bool rows
 * are 0/1, and Int and IntLive rows are truncated by the cast. The setter names are built from the
 * rows on the first call and then kept for the life of the process.
 */
#include "automation/fifo/setting_rows.h"

#include <string>
#include <type_traits>
#include <vector>

#include "acq/fifo/trigger_prop.h"
#include "platform/com/base/safearray.h"
#include "vexcore/dispids.h"
#include "vexcore/dispids_fifo.h"
#include "vexcore/settings.h"

namespace vexauto {

namespace {

using T = ceRowType;
using C = ceRowCheck;
using P = ccAnalogAcqProps;

// The library member's value as the row's cache holds it.
template <auto Get, T Kind>
double readAs(P& p) {
    // Calls the member getter on the props object; for a Bool row any nonzero value reads as 1.0.
    const auto v = (p.*Get)();
    if constexpr (Kind == T::Bool)
        return v != 0 ? 1.0 : 0.0;
    else
        return static_cast<double>(v);
}

// A value in the library's units to the library member.
template <auto Set, T Kind>
void pushAs(P& p, double v) {
    // Int and IntLive rows both fall to the last branch: the cast truncates toward zero, so 2.9
    // pushes 2 and -2.9 pushes -2.
    if constexpr (Kind == T::Bool)
        (p.*Set)(v != 0);
    else if constexpr (Kind == T::Double)
        (p.*Set)(v);
    else
        (p.*Set)(static_cast<int32_t>(v));
}

// Each list entry becomes one brace initializer in ccSettingRow's field order. Dispid, Code, Unit
// and Default go unused here. After, Prepare and Slave become bools by comparison with zero. The
// u"" prefix makes Label and Key char16_t literals, and the lambda captures nothing, so it
// converts to the offered pointer.
#define VEXFIFO_ROW(Iface, Name, Label, Dispid, Code, Kind, Unit, Scale, Check, Lo, Hi, After, Prepare, Slave, \
                    Default, Key, Class, Group, Get, Set, Send)                                                      \
    {u"" Label,                                                                                                \
     vexcore::settingMaskBit<vexcore::Iface>,                                                                  \
     vexcore::dispid::Name,                                                                                    \
     T::Kind,                                                                                                  \
     C::Check,                                                                                                 \
     Lo,                                                                                                       \
     Hi,                                                                                                       \
     (After) != 0,                                                                                             \
     Scale,                                                                                                    \
     (Prepare) != 0,                                                                                           \
     (Slave) != 0,                                                                                             \
     u"" Key,                                                                                                  \
     [](ccAcqPropertyQuery& q) { return static_cast<bool>(q.has##Group()); },                                  \
     &readAs<&Class::Get, T::Kind>,                                                                            \
     &pushAs<&Class::Set, T::Kind>},

// The list expands in the order of row::Id, so kRows[row::X] is X's row and the array holds
// row::count entries.
const ccSettingRow kRows[row::count] = {VEX_SCALAR_SETTINGS(VEXFIFO_ROW)};
#undef VEXFIFO_ROW

} // namespace

// There is no bounds check, so id must lie in 0..row::count-1.
const ccSettingRow& settingRow(int32_t id) { return kRows[id]; }

const char16_t* settingPutMethod(int32_t id) {
    // A function-local static, so the table is built once even with concurrent first calls. Names
    // follow row order, so index id matches kRows[id].
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        for (const ccSettingRow& r : kRows) {
            std::u16string method = u"put_";
            // Only plain spaces are dropped: a name "A B" gives "put_AB", while tabs or other
            // characters are kept.
            for (const char16_t* c = r.name; *c; ++c)
                if (*c != u' ') method += *c;
            out.push_back(std::move(method));
        }
        return out;
    }();
    // The pointer stays valid for good, because the vector is never changed after it is built.
    return names[static_cast<size_t>(id)].c_str();
}

} // namespace vexauto
