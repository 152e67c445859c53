#pragma once
// Every exception class of the library, by facility.
#include "std/except/acq_errors.h"
#include "std/except/archive_errors.h"
#include "std/except/board_errors.h"
#include "std/except/ccf_errors.h"
#include "std/except/general_errors.h"
#include "std/except/math_errors.h"
#include "std/except/pel_errors.h"
#include "std/except/remote_errors.h"
#include "std/except/thread_errors.h"
