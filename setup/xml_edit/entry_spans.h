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
    size_t begin = 0, end = 0; // [begin, end)
};

struct entry_layout {
    std::vector<byte_span> entries; // the root's `element` children, in document order
    std::vector<size_t> positions;  // each one's place among all the root's child elements
    size_t root_end = 0;            // where the root's end tag starts, or the "/>" of an empty root
    std::string empty_root;         // the root's name when it is one tag, `<name …/>`; else empty
    std::string eol;                // the line ending before the root's end tag: "\r\n", "\n" or "\r"
    std::string indent;             // in front of the root's first child element
};

// Nothing when the bytes do not have the shape expected (a root with an end tag, or one empty tag).
std::optional<entry_layout> locate_entries(std::string_view bytes, std::string_view element);

// Whether the DOCTYPE has an internal subset ("[ … ]"), where entities that hold markup can be
// declared: then the bytes no longer show the elements a reader sees.
bool declares_internal_subset(std::string_view bytes);

// The raw content of the entry's first child element named `child` (empty for an empty element);
// nothing when it has none.
std::optional<std::string_view> child_content(std::string_view bytes, byte_span entry, std::string_view child);

// `span` widened to whole lines when it stands alone on its lines (only blanks around it),
// with the line ending that follows: what removing an entry must remove.
byte_span whole_lines(std::string_view bytes, byte_span span);

} // namespace orva::setup
