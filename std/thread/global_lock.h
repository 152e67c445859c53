#pragma once
// The library's global lock: guards the board list and its sorting, the lazy
// creation of board implementations and the lazy loading of video formats.
// Recursive, process-wide, never destroyed (it may be taken during exit).
#include "std/thread/critical_section.h"

ccCriticalSection& cfGlobalLock();
