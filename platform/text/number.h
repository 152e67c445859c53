#pragma once
// Numbers into and out of UTF-16 text, independent of the installed locales
// (scanning and formatting always use the "C" conventions).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::u16string toU16(long long v);
std::u16string toU16(unsigned long long v);
inline std::u16string toU16(int v) { return toU16(static_cast<long long>(v)); }
inline std::u16string toU16(long v) { return toU16(static_cast<long long>(v)); }
inline std::u16string toU16(unsigned v) { return toU16(static_cast<unsigned long long>(v)); }
inline std::u16string toU16(unsigned long v) { return toU16(static_cast<unsigned long long>(v)); }
// Shortest text that reads back as the same double ("%.17g" trimmed).
std::u16string toU16(double v);
// Hexadecimal digits, at least minDigits of them.
std::u16string toU16Hex(unsigned long long v, int minDigits = 1, bool upper = true);

// Like the C "%d" conversion: leading white space skipped, optional sign,
// decimal digits; trailing characters are not checked. consumed (if given)
// receives the number of code units read. nullopt when no digit was found or
// the value does not fit in 32 bits.
std::optional<int32_t> scanInt32(std::u16string_view s, size_t* consumed = nullptr);
std::optional<int64_t> scanInt64(std::u16string_view s, size_t* consumed = nullptr);

// Hexadecimal (optional 0x prefix), leading white space skipped; trailing
// characters are not checked. nullopt when no digit was found or on overflow.
std::optional<uint32_t> scanHex32(std::u16string_view s, size_t* consumed = nullptr);

// A real number that must make up the whole text (after leading white space
// and before trailing white space). nullopt otherwise.
std::optional<double> scanRealWhole(std::u16string_view s);

// "%d%s": a decimal number, then the word after it (white space between and
// around skipped). nullopt when the number is missing; the word may be empty.
struct IntAndWord {
    int32_t number;
    std::u16string word;
};
std::optional<IntAndWord> scanIntWord(std::u16string_view s);

// Builds UTF-16 text piece by piece; stands in for a wide output stream,
// which cannot format numbers into char16_t on this toolchain.
class U16Builder {
public:
    U16Builder& operator<<(std::u16string_view s) { text_.append(s); return *this; }
    U16Builder& operator<<(const char16_t* s) { text_.append(s); return *this; }
    U16Builder& operator<<(char16_t c) { text_.push_back(c); return *this; }
    // Narrow text is taken as UTF-8.
    U16Builder& operator<<(std::string_view s);
    U16Builder& operator<<(const char* s) { return *this << std::string_view(s); }
    U16Builder& operator<<(int v) { text_ += toU16(v); return *this; }
    U16Builder& operator<<(long v) { text_ += toU16(v); return *this; }
    U16Builder& operator<<(long long v) { text_ += toU16(v); return *this; }
    U16Builder& operator<<(unsigned v) { text_ += toU16(v); return *this; }
    U16Builder& operator<<(unsigned long v) { text_ += toU16(v); return *this; }
    U16Builder& operator<<(unsigned long long v) { text_ += toU16(v); return *this; }
    U16Builder& operator<<(double v) { text_ += toU16(v); return *this; }
    U16Builder& hex(unsigned long long v, int minDigits = 1, bool upper = true) {
        text_ += toU16Hex(v, minDigits, upper);
        return *this;
    }

    const std::u16string& str() const& { return text_; }
    std::u16string str() && { return std::move(text_); }
    void clear() { text_.clear(); }

private:
    std::u16string text_;
};

} // namespace plat
