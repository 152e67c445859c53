#pragma once
// Texts read from a module: the two-call protocol (length first, then the
// text) and fixed 256-unit buffers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "acq/module/module_interface.h"

// call(int32_t* length, char16_t* buffer) -> status. The first call has a
// null buffer and learns the length in code units; the second gets a buffer
// of that length (plus room for a NUL). The text ends at the first NUL. A
// failing first call or a length of 0 gives an empty text; the status of the
// failing call is stored in *status when given.
template <class Call>
std::u16string cfReadTwoCallText(Call&& call, int32_t* status = nullptr) {
    constexpr int32_t kMaxLength = 1 << 16;
    int32_t length = 0;
    int32_t st = call(&length, static_cast<char16_t*>(nullptr));
    if (status) *status = st;
    if (st != vexmod::kModOk || length <= 0) return {};
    length = std::min(length, kMaxLength);
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, u'\0');
    int32_t room = length + 1;
    st = call(&room, buffer.data());
    if (status) *status = st;
    if (st != vexmod::kModOk) return {};
    auto end = std::find(buffer.begin(), buffer.begin() + length, u'\0');
    return std::u16string(buffer.begin(), end);
}

// call(int32_t* length, char16_t* buffer) with *length 256 on entry.
template <class Call>
std::u16string cfReadFixedText(Call&& call, int32_t* status = nullptr) {
    char16_t buffer[257] = {};
    int32_t length = 256;
    int32_t st = call(&length, buffer);
    if (status) *status = st;
    if (st != vexmod::kModOk) return {};
    const int32_t n = std::clamp(length, 0, 256);
    const char16_t* end = std::find(buffer, buffer + n, u'\0');
    return std::u16string(static_cast<const char16_t*>(buffer), end);
}
