/*
 * Formats tool output as UTF-8: JSON string literals, a streaming JSON writer and aligned
 * plain-text tables. JsonWriter writes straight to the stream. A stack of Levels records, for each
 * open container, whether it is an object and whether it has a member yet, which decides commas
 * and indentation. keyPending_ makes each object value follow exactly one key, and done_ refuses a
 * second top-level value. Table keeps its rows and measures column widths only when printed.
 */
#include "tools/common/output.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/text/utf.h"

namespace vextool {

std::string utf8(std::u16string_view text) { return plat::utf16ToUtf8(text); }

std::string jsonQuoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        // The unsigned copy lets bytes of 0x80 and above, the parts of UTF-8 sequences, reach the
        // default branch and be copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out.append("\\u00");
                out.push_back(kHex[u >> 4]);
                out.push_back(kHex[u & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

void JsonWriter::newline() {
    out_ << '\n';
    // Two spaces per open container, so a value in an array inside the top object is indented four
    // spaces.
    for (size_t i = 0; i < stack_.size(); ++i) out_ << "  ";
}

void JsonWriter::beforeValue() {
    if (done_) throw std::logic_error("JSON: a second top-level value");
    if (stack_.empty()) return;
    Level& level = stack_.back();
    // In an object, key() has already written the comma and newline, so the value only uses up the
    // pending key.
    if (level.object) {
        if (!keyPending_) throw std::logic_error("JSON: a value in an object needs a key");
        keyPending_ = false;
        return;
    }
    if (!level.empty) out_ << ',';
    level.empty = false;
    newline();
}

void JsonWriter::afterValue() {
    // Closing the outermost container, or writing a bare top-level value, ends the document with a
    // newline.
    if (stack_.empty()) {
        done_ = true;
        out_ << '\n';
    }
}

JsonWriter& JsonWriter::key(std::string_view name) {
    if (stack_.empty() || !stack_.back().object || keyPending_) throw std::logic_error("JSON: misplaced key");
    Level& level = stack_.back();
    if (!level.empty) out_ << ',';
    level.empty = false;
    newline();
    out_ << jsonQuoted(name) << ": ";
    keyPending_ = true;
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_ << '{';
    stack_.push_back({true});
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ << '[';
    stack_.push_back({false});
    return *this;
}

void JsonWriter::close(bool object) {
    if (stack_.empty() || stack_.back().object != object || keyPending_)
        throw std::logic_error("JSON: closing what is not open");
    const bool wasEmpty = stack_.back().empty;
    stack_.pop_back();
    // The level is popped first, so a closer goes on its own line at the parent's indentation,
    // while an empty container stays {} or [].
    if (!wasEmpty) newline();
    out_ << (object ? '}' : ']');
    afterValue();
}

JsonWriter& JsonWriter::endObject() {
    close(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(false);
    return *this;
}

JsonWriter& JsonWriter::str(std::string_view text) {
    beforeValue();
    out_ << jsonQuoted(text);
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::num(int64_t value) {
    beforeValue();
    out_ << value;
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::num(double value) {
    if (!std::isfinite(value)) return null();
    beforeValue();
    char buffer[32];
    // Without a format, to_chars gives the shortest text that reads back as the same double, and
    // that fits in 32 bytes.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.write(buffer, result.ptr - buffer);
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    beforeValue();
    out_ << (value ? "true" : "false");
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    out_ << "null";
    afterValue();
    return *this;
}

JsonWriter& JsonWriter::numbers(const std::vector<int32_t>& values) {
    beforeValue();
    out_ << '[';
    // Elements bypass beforeValue, so no newlines come between them and the array stays on one
    // line.
    for (size_t i = 0; i < values.size(); ++i) out_ << (i == 0 ? "" : ", ") << values[i];
    out_ << ']';
    afterValue();
    return *this;
}

namespace {
size_t codePoints(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}
} // namespace

void Table::add(std::vector<std::string> row) {
    // Longer rows are kept, but print shows only as many cells as there are headers.
    if (row.size() < headers_.size()) row.resize(headers_.size());
    // A control character would break the alignment (or the line).
    for (std::string& cell : row)
        for (char& c : cell)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    rows_.push_back(std::move(row));
}

void Table::print(std::ostream& out) const {
    std::vector<size_t> widths(headers_.size());
    auto measure = [&](const std::vector<std::string>& row) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], codePoints(row[i]));
    };
    measure(headers_);
    for (const auto& row : rows_) measure(row);
    auto printRow = [&](const std::vector<std::string>& row) {
        std::string line;
        for (size_t i = 0; i < widths.size(); ++i) {
            const std::string& cell = i < row.size() ? row[i] : std::string();
            line.append(cell);
            // A 3-point cell in a width-5 column gets 5-3+2 = 4 spaces; the last column gets none.
            if (i + 1 < widths.size()) line.append(widths[i] - codePoints(cell) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    };
    printRow(headers_);
    for (const auto& row : rows_) printRow(row);
}

std::string joinNumbers(const std::vector<int32_t>& numbers, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // An empty list gives an empty string.
        if (i != 0) out.append(separator);
        out.append(std::to_string(numbers[i]));
    }
    return out;
}

} // namespace vextool
