#pragma once
// Small helpers the checks share: text conversion, numbers in messages,
// bounded polling, the process's thread count, a module FIFO object made
// directly through the board's interfaces, and completion arguments for it.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "acq/module/mod_ref.h"

class ccUnknownFG;
class ccStdVideoFormat;

namespace vexmodcheck {

std::string u8(std::u16string_view text);
std::string num(double v);
std::string hex(int32_t v);

// Polls cond every 10 ms until it holds or seconds have passed; answers the
// last value.
bool waitUntil(double seconds, const std::function<bool()>& cond);

// The threads of the process now.
int threadCount();
// Names of the threads of the process, one string "name(tid)" each.
std::string threadNames();

// A line object (69) of the board's lines: direction 0 output, 1 input.
// Empty, with *st the module's status, when it gives none.
ccModRef<vexmod::ccIModLine> lineOf(vexmod::ccIModLines& lines, int32_t direction, int32_t number, vexmod::Status* st);

// The first line number of the board's lines (8 on boards answering 105 on
// the frame grabber face, else 0).
int32_t lineBase(ccUnknownFG& board);

// A FIFO object of the module for the format and pixel kind, made through
// the board object's 49 (else 23 for kind 0), with triggers on; released
// (triggers off first) when the holder goes. Empty and *status nonzero when
// the module refuses.
class RawFifo {
public:
    RawFifo(ccUnknownFG& board, const ccStdVideoFormat& format, int32_t pixelKind, int32_t* status);
    ~RawFifo();
    RawFifo(const RawFifo&) = delete;
    RawFifo& operator=(const RawFifo&) = delete;
    vexmod::ccIModFifo* fifo() const { return fifo_.get(); }
    explicit operator bool() const { return static_cast<bool>(fifo_); }

private:
    ccModRef<vexmod::ccIModFifo> fifo_;
};

} // namespace vexmodcheck
