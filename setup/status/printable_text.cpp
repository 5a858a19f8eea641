/*
 * Makes text printable by building a copy in which control characters become visible escapes.
 */
#include "setup/status/printable_text.h"

#include "platform/basics/text.h"

namespace orva::setup {
namespace {

bool is_control(wchar_t c)
{
    // Tab and line feed count too, so a tab comes out as \x09.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::wstring printable(std::wstring_view text)
{
    std::wstring shown;
    shown.reserve(text.size());
    for (const wchar_t c : text) {
        if (is_control(c))
            shown += L"\\x" + hexadecimal(static_cast<unsigned>(c), 2);
        else
            shown += c;
    }
    return shown;
}

} // namespace orva::setup
