/*
 * Turns raw element content into the text an XML reader would report. The content is cut at each
 * '<': plain stretches are decoded and then have their references replaced, CDATA is only decoded,
 * comments and processing instructions are skipped. One piece that cannot be read makes the whole
 * result nothing, so a caller never gets partial text.
 */
#include "setup/xml_edit/element_text.h"

#include "setup/xml_edit/file_encoding.h"

#include <cwchar>

namespace orva::setup {
namespace {

constexpr auto npos = std::string_view::npos;

// A CR before LF is dropped and the LF kept, while a lone CR becomes LF: "a\r\nb\rc" gives
// "a\nb\nc".
std::string unified_line_ends(std::string_view bytes)
{
    std::string result;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r')
            result += bytes[i];
        else if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
            result += '\n';
    }
    return result;
}

// Takes what stands between '&' and ';', such as amp, #65 or #x41; the last two both give A.
std::optional<std::wstring> character_of_reference(std::wstring_view name)
{
    struct entity {
        const wchar_t* name;
        wchar_t value;
    };
    constexpr entity predefined[] = {{L"lt", L'<'}, {L"gt", L'>'}, {L"amp", L'&'}, {L"quot", L'"'}, {L"apos", L'\''}};
    for (const auto& e : predefined) {
        if (name == e.name)
            return std::wstring(1, e.value);
    }
    if (name.size() < 2 || name[0] != L'#')
        return std::nullopt;
    const bool hex = name[1] == L'x';
    const std::wstring digits(name.substr(hex ? 2 : 1));
    wchar_t* end = nullptr;
    // A number too large for unsigned long comes back as ULONG_MAX, which the range check below
    // refuses.
    const unsigned long c = digits.empty() ? 0 : std::wcstoul(digits.c_str(), &end, hex ? 16 : 10);
    if (digits.empty() || *end != L'\0' || c == 0 || c > 0x10FFFF)
        return std::nullopt;
    if (c < 0x10000)
        return std::wstring(1, static_cast<wchar_t>(c));
    // Above 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and
    // 0xDE00.
    return std::wstring{static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                        static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
}

std::optional<std::wstring> with_references_replaced(std::wstring_view text)
{
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') {
            result += text[i];
            continue;
        }
        const auto end = text.find(L';', i);
        const auto character = end == npos ? std::nullopt : character_of_reference(text.substr(i + 1, end - i - 1));
        if (!character)
            return std::nullopt;
        result += *character;
        // Going on after the ';' keeps replaced text from being read again: &amp;lt; gives &lt;
        // and not '<'.
        i = end;
    }
    return result;
}

} // namespace

std::optional<std::wstring> element_text(std::string_view raw, unsigned code_page)
{
    std::wstring text;
    for (size_t i = 0; i < raw.size();) {
        const auto markup = raw.find('<', i);
        // Line ends are unified before references are replaced, so a CR written as &#13; survives.
        const auto plain = decode(unified_line_ends(raw.substr(i, markup == npos ? npos : markup - i)), code_page);
        const auto replaced = plain ? with_references_replaced(*plain) : std::nullopt;
        if (!replaced)
            return std::nullopt;
        text += *replaced;
        if (markup == npos)
            break;
        const auto rest = raw.substr(markup);
        if (rest.compare(0, 9, "<![CDATA[") == 0) {
            const auto close = rest.find("]]>");
            const auto data =
                close == npos ? std::nullopt : decode(unified_line_ends(rest.substr(9, close - 9)), code_page);
            if (!data)
                return std::nullopt;
            text += *data;
            // close counts from the markup's '<', hence the sum.
            i = markup + close + 3;
        } else if (rest.compare(0, 4, "<!--") == 0 || rest.compare(0, 2, "<?") == 0) {
            const auto close = rest.find(rest[1] == '?' ? "?>" : "-->");
            if (close == npos)
                return std::nullopt;
            i = markup + close + (rest[1] == '?' ? 2 : 3);
        } else {
            return std::nullopt; // an element
        }
    }
    return text;
}

std::wstring trimmed(std::wstring_view text)
{
    // A no-break space is not XML whitespace and stays.
    constexpr wchar_t xml_space[] = L" \t\r\n";
    const auto first = text.find_first_not_of(xml_space);
    if (first == npos)
        return {};
    return std::wstring(text.substr(first, text.find_last_not_of(xml_space) - first + 1));
}

} // namespace orva::setup
