#pragma once
// Watching an input line for edges, one text line per edge.
#include <cstdint>
#include <functional>
#include <string>

class ccParallelIO;

namespace vexacq {

// Watches input `line` of board `board` (its discrete I/O io) for rising and
// falling edges while wait() runs. emit receives one line (without newline)
// per edge, one call at a time, on the library's watcher threads: seconds
// since the start, the line and the edge, or with json the same as one JSON
// object. DeviceError when the line cannot be watched for either edge.
void watchInput(ccParallelIO& io, int32_t board, int32_t line, bool json,
                const std::function<void(const std::string&)>& emit, const std::function<void()>& wait);

} // namespace vexacq
