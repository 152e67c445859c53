#pragma once
// The process-wide cache of I/O line objects: per board position, the input
// and the output line objects of that board, made on first need and kept
// until the process ends (or the server is unloaded), so that every board
// object of one board hands out the same line objects. The objects do not
// hold the server's lock count. One mutex guards the cache.
//
// Release: every cached line is told Enabled = false first (which ends its
// watches and joins their threads), then let go; the lines of a board that
// is gone meanwhile are not touched and are never destroyed (their library
// lines no longer exist). The release is registered at the first fill, so
// it runs at process exit before the library deletes its boards.
#include <cstdint>

#include "vexcore/collections.h"

class cc2400d;

namespace vexauto {

class ccVexInputLineQVL;
class ccVexOutputLineQVL;

// Fills the two collections with the board's line objects in number order:
// 8 per direction on a board with one camera port, else 12; a number the
// board refuses gives an unattached object, cached all the same.
void fillLineCollections(cc2400d& board, int32_t position, vexcore::IVexLineCollectionAdd* inputs,
                         vexcore::IVexLineCollectionAdd* outputs);

// Releases the cache (idempotent; a later fill starts a new one).
void releaseLineCache();

// The cached objects (null when there is none); for tests and benchmarks.
ccVexInputLineQVL* cachedInputLine(int32_t position, int32_t number);
ccVexOutputLineQVL* cachedOutputLine(int32_t position, int32_t number);

} // namespace vexauto
