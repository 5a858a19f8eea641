#pragma once
// What a reader gets from an element's raw bytes, so that the byte-exact edit can check that the
// entry it is about to touch is the one the parser named.
#include <optional>
#include <string>
#include <string_view>

namespace orva::setup {

// The text of raw element content in `code_page` as an XML reader reports it: comments and
// processing instructions dropped, CDATA unwrapped, references replaced, line ends as "\n".
// Nothing when it holds elements, an unknown reference or bytes the code page does not have.
std::optional<std::wstring> element_text(std::string_view raw, unsigned code_page);

// `text` without XML whitespace (space, tab, CR, LF) at either end.
std::wstring trimmed(std::wstring_view text);

} // namespace orva::setup
