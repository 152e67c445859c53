#pragma once
// Output helpers shared by the command-line tools: UTF-8 text, a small JSON writer
// and plain tables with aligned columns.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vextool {

std::string utf8(std::u16string_view text);

// The text as a JSON string literal (with the quotes): quote, backslash and
// every control character escaped; other bytes kept as they are.
std::string jsonQuoted(std::string_view text);

// Writes one JSON document, indented by two spaces per level, ending with a
// newline once the outermost value is closed. Misuse (a key outside an
// object, a value where a key is due, closing what is not open) throws
// std::logic_error.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& str(std::string_view text);
    JsonWriter& str(std::u16string_view text) { return str(utf8(text)); }
    JsonWriter& num(int64_t value);
    // Non-finite values are written as null.
    JsonWriter& num(double value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // An array of numbers on one line: [1, 4, 12].
    JsonWriter& numbers(const std::vector<int32_t>& values);
    // True once the outermost value is complete.
    bool done() const noexcept { return done_; }

private:
    struct Level {
        bool object;
        bool empty = true;
    };
    void beforeValue();
    void afterValue();
    void newline();
    void close(bool object);
    std::ostream& out_;
    std::vector<Level> stack_;
    bool keyPending_ = false;
    bool done_ = false;
};

// A table printed as aligned columns separated by two spaces; the last column
// is not padded. Widths count UTF-8 code points; control characters in
// cells are shown as "?".
class Table {
public:
    explicit Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}
    // A row shorter than the headers is padded with empty cells.
    void add(std::vector<std::string> row);
    bool empty() const noexcept { return rows_.empty(); }
    void print(std::ostream& out) const;

private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

// Numbers joined by a separator ("1,3,12").
std::string joinNumbers(const std::vector<int32_t>& numbers, std::string_view separator);

} // namespace vextool
