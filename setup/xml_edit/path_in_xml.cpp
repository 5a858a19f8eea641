/*
 * Turns a path into escaped element content for a given code page, and finds characters that XML
 * has no way to hold. path_for_file tries the path itself, then its short form, then character
 * references, using encode as the test for the first two. Both public functions walk the text by
 * whole characters, so a surrogate pair is never split between two conversions.
 */
#include "setup/xml_edit/path_in_xml.h"

#include "platform/basics/text.h"
#include "setup/xml_edit/file_encoding.h"

#include <windows.h>

namespace orva::setup {
namespace {

bool high_surrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool low_surrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Characters one by one: a surrogate pair is one character of two units.
template <typename Visit>
void for_each_character(std::wstring_view text, Visit visit)
{
    for (size_t i = 0; i < text.size();) {
        // A high surrogate without its partner is visited as one unit, as is a stray low one; this
        // is how xml_character gets to see and reject them.
        const size_t units = high_surrogate(text[i]) && i + 1 < text.size() && low_surrogate(text[i + 1]) ? 2 : 1;
        visit(text.substr(i, units));
        i += units;
    }
}

unsigned long code_point(std::wstring_view character)
{
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (character.size() == 2)
        return 0x10000 + ((static_cast<unsigned long>(character[0]) - 0xD800) << 10) + (character[1] - 0xDC00);
    return character[0];
}

bool xml_character(std::wstring_view character)
{
    const auto c = code_point(character);
    // A pair yields U+10000 to U+10FFFF, all of which XML allows.
    if (character.size() == 2)
        return true;
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

std::string escaped(std::wstring_view character, unsigned code_page)
{
    // Markup comes first, because these three would encode without trouble and reach the file as
    // markup. Quotes may stand as they are in element content.
    switch (character[0]) {
    case L'&': return "&amp;";
    case L'<': return "&lt;";
    case L'>': return "&gt;";
    default: break;
    }
    if (const auto bytes = encode(character, code_page))
        return *bytes;
    return "&#x" + narrow(hexadecimal(code_point(character))) + ";";
}

std::string content_of(std::wstring_view path, unsigned code_page)
{
    std::string content;
    for_each_character(path, [&](std::wstring_view character) { content += escaped(character, code_page); });
    return content;
}

// Empty when the volume gives no short form, or the path does not exist.
std::wstring short_form(std::wstring_view path)
{
    const std::wstring long_path(path);
    // The size asked for includes the terminating null, while the length returned on success does
    // not. So a second result not below the first means the name grew between the calls, and the
    // buffer holds no usable path.
    const DWORD needed = ::GetShortPathNameW(long_path.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring result(needed, L'\0');
    const DWORD written = ::GetShortPathNameW(long_path.c_str(), result.data(), needed);
    if (written == 0 || written >= needed)
        return {};
    result.resize(written);
    return result;
}

} // namespace

path_text path_for_file(std::wstring_view path, unsigned code_page)
{
    if (encode(path, code_page))
        return {std::wstring(path), content_of(path, code_page)};
    const auto short_path = short_form(path);
    if (!short_path.empty() && encode(short_path, code_page))
        return {short_path, content_of(short_path, code_page)};
    // The reader still gets the full path back here, since the parser resolves the references that
    // escaped wrote.
    return {std::wstring(path), content_of(path, code_page)};
}

std::optional<unsigned long> character_xml_cannot_hold(std::wstring_view text)
{
    std::optional<unsigned long> found;
    for_each_character(text, [&](std::wstring_view character) {
        // The walk cannot be stopped early, so the test on `found` is what keeps the first
        // character and not the last.
        if (!found && !xml_character(character))
            found = code_point(character);
    });
    return found;
}

} // namespace orva::setup
