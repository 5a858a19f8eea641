#pragma once
// Text from a file, made safe to print: a file's bytes must never drive the user's terminal (clear
// the console, retitle its window, ring its bell).
#include <string>
#include <string_view>

namespace orva::setup {

// `text` with every control character (C0, DEL, C1) written as \xNN; anything else as it is.
std::wstring printable(std::wstring_view text);

} // namespace orva::setup
