#pragma once
// The launcher's path as the text of a <Path> element, in the code page of the file it goes into,
// in a form every reader of that file turns back into a path naming the launcher.
#include <optional>
#include <string>
#include <string_view>

namespace orva::setup {

struct path_text {
    std::wstring path;   // the path a reader gets back: the launcher's, or its short form
    std::string content; // the element's content in the file's code page, markup escaped
};

// As it is where `code_page` holds every character; else its short (8.3) form where the volume
// gives one that the code page holds (plain ASCII, taken by CreateProcess and every reader);
// else with character references (&#x141;) for what the code page cannot hold: the user's file
// keeps its encoding either way.
path_text path_for_file(std::wstring_view path, unsigned code_page);

// The first character XML cannot hold at all (U+0001, U+FFFF, a lone surrogate), if any.
std::optional<unsigned long> character_xml_cannot_hold(std::wstring_view text);

} // namespace orva::setup
