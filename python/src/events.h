#pragma once
// Events through Python callbacks. advise(obj, name, callback) finds the
// outgoing interface by name among the ones the object's class declares
// (its interface name, or a short name: "Complete" for the interface whose
// name ends in "CompleteEvent", "Change" for the class's default one),
// advises a sink on the object's connection point and returns a
// vexauto.Connection. The callback receives the event's arguments in order;
// it runs on the thread the object delivers on (for acquisition events the
// FIFO's event thread) with the GIL taken there; an exception it raises is
// reported as unraisable. A connection ends with unadvise(), when the
// wrapper it was made through is released, or at exit.
#include <pybind11/pybind11.h>

#include <memory>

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
    uint32_t cookie() const;

private:
    std::shared_ptr<ConnectionState> state_;
};

Connection advise(LateObject& object, const std::string& name, py::object callback);

// Ends the connections made through one wrapper (its release), or all.
void unadviseOwnedBy(const LateObject* owner);
void unadviseAll();
size_t liveConnectionCount();

void defineEvents(py::module_& m);

} // namespace vexpy
