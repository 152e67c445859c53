#pragma once
// The viewer's page (HTML, CSS, JavaScript), built into the tool from the
// files in page/ so the tool serves it with nothing installed beside it.
#include <cstddef>
#include <string_view>

namespace vexacq::view {

struct PageFile {
    std::string_view path; // "/", "/viewer.js", ...
    std::string_view type; // its content type
    std::string_view bytes;
};

// The file served at path, or null.
const PageFile* pageFile(std::string_view path);

} // namespace vexacq::view
