#pragma once
// The encoding a simulator file is written in, as its bytes say (a byte-order mark, else the
// XML declaration), so that what we insert is written the same way.
#include <optional>
#include <string>
#include <string_view>

namespace orva::setup {

struct file_encoding {
    unsigned code_page = 0;  // 1252 or 65001
    std::wstring name;       // as the user should read it
};

// Nothing for an encoding we do not write (UTF-16, other code pages): such a file is left alone.
std::optional<file_encoding> encoding_of(std::string_view bytes);

// `text` in `encoding`; nothing when the encoding cannot hold every character of it.
std::optional<std::string> encode(std::wstring_view text, const file_encoding& encoding);

} // namespace orva::setup
