#pragma once
// Events through Python callbacks. advise(obj, name, callback) takes an event
// member's name ("RisingEdge", "Flushed", "Complete"), an outgoing interface's
// name ("IVexInputLineEvents") or its short name ("Complete" for the interface
// whose name ends in "CompleteEvent", "Change" for the class's default one),
// or the start of one member's name ("Rising", "Flush"), tried in that order;
// it advises a sink on the object's connection point and
// returns a vexauto.Connection. A member's callback hears that member only;
// an interface's hears all of its members. The callback receives the
// event's arguments in order, and with pass_event=True also the member's
// name as the keyword event= (and for a change notification the changed
// property's name as property=). It runs on the thread the object delivers
// on (for acquisition events the FIFO's event thread) with the GIL taken
// there; an exception it raises is reported as unraisable. An unknown name
// raises UnknownMember listing the names the object offers. A connection
// ends with unadvise(), when the wrapper it was made through is released,
// or at exit.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/iface/typeinfo.h"
#include "python/src/member_table.h"

namespace vexpy {

namespace py = pybind11;

class LateObject;
struct ConnectionState;

// The connection of one callback; state shared with the wrapper.
class Connection {
public:
    explicit Connection(std::shared_ptr<ConnectionState> state) : state_(std::move(state)) {}
    void unadvise();
    bool advised() const;
    std::string interfaceName() const;
    py::object memberId() const;
    uint32_t cookie() const;

private:
    std::shared_ptr<ConnectionState> state_;
};

Connection advise(LateObject& object, const std::string& name, py::object callback, bool passEvent = false);

// One outgoing interface of an object's class.
struct SourceInterface {
    plat::com::IID iid{};
    std::u16string name;
    bool isDefault = false;
    const MemberTable* members = nullptr; // may be null
};
std::vector<SourceInterface> sourceInterfaces(plat::com::IUnknown* obj);

// Ends the connections made through one wrapper (its release), or all.
void unadviseOwnedBy(const LateObject* owner);
void unadviseAll();
size_t liveConnectionCount();

void defineEvents(py::module_& m);

} // namespace vexpy
