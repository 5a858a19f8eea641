/*
 * Works out which of four encodings a file's bytes are in, and converts between those bytes and
 * the text an edit splices. The result of encoding_of goes to editable_text, editable_code_page
 * and file_bytes, which pass Windows-1252 and UTF-8 through unchanged and carry UTF-16 as UTF-8.
 * Under them, encode and decode are strict: what does not convert gives nothing, not a substitute
 * character. No state is kept between calls.
 */
#include "setup/xml_edit/file_encoding.h"

#include <windows.h>

namespace orva::setup {
namespace {

struct known_encoding {
    std::string_view declared; // lower case
    unsigned code_page;
    const wchar_t* name;
};
// Consulted only for a file without a byte-order mark. The names are compared with the output of
// declared_encoding, so an upper-case letter here would never match.
constexpr known_encoding known[] = {
    {"windows-1252", 1252, L"Windows-1252"},
    {"utf-8", CP_UTF8, L"UTF-8"},
};
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16_le_bom = "\xFF\xFE";
constexpr std::string_view utf16_be_bom = "\xFE\xFF";

bool starts_with(std::string_view bytes, std::string_view prefix)
{
    // compare clamps the length to what is there, so a file shorter than the prefix, even an empty
    // one, is simply unequal.
    return bytes.compare(0, prefix.size(), prefix) == 0;
}

std::string lower_ascii(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return result;
}

// The encoding="…" of the declaration; empty when there is no declaration or no such pseudo-attribute.
std::string declared_encoding(std::string_view bytes)
{
    if (bytes.compare(0, 5, "<?xml") != 0)
        return {};
    // Without a closing "?>" find gives npos, and the search runs over all the bytes.
    const auto declaration = bytes.substr(0, bytes.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    // Either kind of quote may open the value, and only the same kind closes it: encoding='UTF-8'
    // gives utf-8. A value that is never closed counts as none.
    const auto quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos)
        return {};
    const auto close = declaration.find(declaration[quote], quote + 1);
    return close == std::string_view::npos ? std::string()
                                           : lower_ascii(declaration.substr(quote + 1, close - quote - 1));
}

bool is_utf16(unsigned code_page)
{
    return code_page == utf16_le || code_page == utf16_be;
}

// UTF-16 code units from bytes in the given order, and back.
std::wstring units_of(std::string_view bytes, bool big_endian)
{
    std::wstring units(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]),
                   second = static_cast<unsigned char>(bytes[2 * i + 1]);
        // The bytes 41 01 give 0x0141 little-endian and 0x4101 big-endian. They were widened
        // through unsigned char, because a negative char from 0x80 up would set the high bits of
        // the unit.
        units[i] = static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    return units;
}

std::string bytes_of(std::wstring_view units, bool big_endian)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const wchar_t unit : units) {
        const char high = static_cast<char>((unit >> 8) & 0xFF), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

std::optional<file_encoding> utf16_encoding(std::string_view bytes)
{
    const bool big_endian = starts_with(bytes, utf16_be_bom);
    const file_encoding encoding{big_endian ? utf16_be : utf16_le, big_endian ? L"UTF-16 BE" : L"UTF-16 LE"};
    // The declaration of a UTF-16 file can be searched for as ASCII only after this conversion,
    // which also drops the mark so that "<?xml" stands at the start.
    const auto text = editable_text(bytes, encoding);
    if (!text)
        return std::nullopt;
    const auto declared = declared_encoding(*text);
    // The mark already gives the byte order, so the declaration may be missing or say utf-16 in
    // any case; another name, even utf-16le, is refused.
    return declared.empty() || declared == "utf-16" ? std::optional<file_encoding>(encoding) : std::nullopt;
}

} // namespace

std::optional<file_encoding> encoding_of(std::string_view bytes)
{
    // The UTF-16 marks come before the NUL test, since ASCII characters in UTF-16 have a zero byte
    // each and would fail it.
    if (starts_with(bytes, utf16_le_bom) || starts_with(bytes, utf16_be_bom))
        return utf16_encoding(bytes);
    // XML has no NUL character: such bytes are UTF-16 or UTF-32 without a mark.
    if (bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    const bool bom = starts_with(bytes, utf8_bom);
    // declared_encoding looks for "<?xml" at the very first byte, so the mark has to be cut off
    // first.
    const auto declared = declared_encoding(bom ? bytes.substr(utf8_bom.size()) : bytes);
    // With neither a mark nor a declared encoding, XML's default applies, which is UTF-8.
    if (declared.empty() || (bom && declared == "utf-8"))
        return file_encoding{CP_UTF8, bom ? L"UTF-8 with BOM" : L"UTF-8"};
    if (bom)
        return std::nullopt; // a mark that contradicts the declaration
    for (const auto& k : known) {
        if (k.declared == declared)
            return file_encoding{k.code_page, k.name};
    }
    return std::nullopt;
}

std::optional<std::string> editable_text(std::string_view bytes, const file_encoding& encoding)
{
    if (!is_utf16(encoding.code_page))
        return std::string(bytes);
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // The two bytes skipped are the mark, so a UTF-16 encoding must be one that encoding_of gave
    // for these same bytes.
    auto text = encode(units_of(bytes.substr(2), encoding.code_page == utf16_be), CP_UTF8);
    // A lone surrogate already fails in encode. Building the file again and comparing it whole,
    // mark included, shows that an edit can leave the other bytes as they were.
    if (!text || file_bytes(*text, encoding) != bytes)
        return std::nullopt;
    return text;
}

unsigned editable_code_page(const file_encoding& encoding)
{
    return is_utf16(encoding.code_page) ? CP_UTF8 : encoding.code_page;
}

std::string file_bytes(const std::string& text, const file_encoding& encoding)
{
    if (!is_utf16(encoding.code_page))
        return text;
    const bool big_endian = encoding.code_page == utf16_be;
    const auto units = decode(text, CP_UTF8);
    return std::string(big_endian ? utf16_be_bom : utf16_le_bom) + bytes_of(units ? *units : std::wstring(), big_endian);
}

std::optional<std::string> encode(std::wstring_view text, unsigned code_page)
{
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here;
    // decode does the same for its call.
    if (text.empty())
        return std::string();
    const bool utf8 = code_page == CP_UTF8;
    // Without WC_NO_BEST_FIT_CHARS, Windows-1252 would quietly turn U+0141 into a plain L, and a
    // path would name another file.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    // For UTF-8 the API fails unless this pointer is null; there the flag alone reports what
    // cannot be converted.
    BOOL* lossy = utf8 ? nullptr : &used_default;
    const int size = static_cast<int>(text.size());
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted or written.
    const int needed = ::WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, lossy);
    if (needed <= 0 || used_default)
        return std::nullopt;
    std::string result(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(code_page, flags, text.data(), size, result.data(), needed, nullptr, lossy);
    return used_default ? std::nullopt : std::optional<std::string>(std::move(result));
}

std::optional<std::wstring> decode(std::string_view bytes, unsigned code_page)
{
    if (bytes.empty())
        return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0)
        return std::nullopt;
    std::wstring result(static_cast<size_t>(needed), L'\0');
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, result.data(), needed);
    return result;
}

} // namespace orva::setup
