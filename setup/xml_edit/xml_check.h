#pragma once
// Windows' own strict XML parser (MSXML 6) as the judge of a simulator file: whether it is
// well-formed, where it is not, and what the launch entries under its root say. The file's
// bytes go in as they are, so its own declaration decides the encoding.
#include <string>
#include <string_view>
#include <vector>

namespace orva::setup {

// One child element of the root with a Name, in document order.
struct launch_entry {
    std::wstring name, disabled, manual_load, path; // as the parser reads them, untrimmed
    size_t position = 0;                            // among all the elements at its level
    std::wstring text;                              // all the element's text, as the parser reads it
};

struct xml_check {
    bool well_formed = false;
    std::wstring reason; // the parser's, when not well-formed
    long line = 0;       // 0 when the parser gives no position (Wine's does not)
    long column = 0;
    std::vector<launch_entry> entries; // the `element`s under the root
};

// `element` is a child of the root, or a path below it (`Group/Launch.Addon`). DTDs are read (the
// simulators' files may carry a DOCTYPE) but nothing outside the bytes is.
// Needs COM initialised on the calling thread. Throws orva::error when MSXML 6 cannot be used.
xml_check check_xml(std::string_view bytes, std::wstring_view element);

} // namespace orva::setup
