#pragma once
// Where, byte by byte, the root's launch entries of a file already judged well-formed lie, so
// that an edit touches those bytes and no others. This is no parser: it only skips comments,
// CDATA sections, processing instructions and quoted attribute values while it counts tags, and
// its findings are cross-checked against MSXML's before anything is changed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::setup {

struct byte_span {
    size_t begin = 0, end = 0;  // [begin, end)
};

struct entry_layout {
    std::vector<byte_span> entries;  // the root's `element` children, in document order
    size_t root_end = 0;             // where the root's end tag starts
    std::string eol;                 // the file's first line ending: "\r\n" or "\n"
    std::string indent;              // in front of the root's first child element
};

// Nothing when the bytes do not have the shape expected (a root with an end tag).
std::optional<entry_layout> locate_entries(std::string_view bytes, std::string_view element);

// `span` widened to whole lines when it stands alone on its lines (only blanks around it),
// with the line ending that follows: what removing an entry must remove.
byte_span whole_lines(std::string_view bytes, byte_span span);

} // namespace orva::setup
