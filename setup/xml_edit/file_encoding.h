#pragma once
// The encoding a simulator file is written in, as its bytes say (a byte-order mark, else the
// XML declaration), so that what we insert is written the same way.
#include <optional>
#include <string>
#include <string_view>

namespace orva::setup {

inline constexpr unsigned utf16_le = 1200, utf16_be = 1201; // Windows' code page numbers

struct file_encoding {
    unsigned code_page = 0; // 1252, 65001 (UTF-8), utf16_le or utf16_be
    std::wstring name;      // as the user should read it
};

// Nothing for an encoding we do not write (UTF-16 without a mark, other code pages): such a file
// is left alone.
std::optional<file_encoding> encoding_of(std::string_view bytes);

// The text the byte-exact edit works on, and the code page it is in: the file's own bytes for
// Windows-1252 and UTF-8; for UTF-16 the text after the mark in UTF-8, where markup has the same
// ASCII bytes. Nothing when the file's bytes do not convert there and back unchanged.
std::optional<std::string> editable_text(std::string_view bytes, const file_encoding& encoding);
unsigned editable_code_page(const file_encoding& encoding);
// The file's bytes for an editable text: the inverse of editable_text.
std::string file_bytes(const std::string& text, const file_encoding& encoding);

// `text` in `code_page` (of those above, not UTF-16); nothing when the code page cannot hold
// every character of it.
std::optional<std::string> encode(std::wstring_view text, unsigned code_page);
// `bytes` in `code_page` as UTF-16; nothing when they are not valid there.
std::optional<std::wstring> decode(std::string_view bytes, unsigned code_page);

} // namespace orva::setup
