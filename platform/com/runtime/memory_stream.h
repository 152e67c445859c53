#pragma once
// A stream over memory: a growing byte buffer with a seek position. Clones
// share the bytes and keep their own position. Any thread may use a stream;
// calls are serialised.
#include "platform/com/iface/stream.h"

#include <functional>
#include <string_view>

namespace plat::com {

// A new, empty stream (position 0), or one holding a copy of initial.
HRESULT createMemoryStream(IStream** out);
HRESULT createMemoryStream(std::string_view initial, IStream** out);
// The same, calling onGone when the last of the stream and its clones is
// released (for data that must not outlive its stream, such as a marshalled
// pointer's token).
HRESULT createMemoryStream(std::string_view initial, std::function<void()> onGone, IStream** out);

} // namespace plat::com
