/*
 * Decides from a file's first bytes which encoding it is in, and converts text to that encoding
 * without loss or not at all. A byte-order mark and the XML declaration are weighed together, and
 * a conflict between them gives nothing. The file_encoding found by encoding_of is what encode
 * expects.
 */
#include "setup/file_encoding.h"

#include <windows.h>

namespace orva::setup {
namespace {

struct known_encoding {
    std::string_view declared;  // lower case
    unsigned code_page;
    const wchar_t* name;
};
constexpr known_encoding known[] = {
    {"windows-1252", 1252, L"Windows-1252"},
    {"utf-8", CP_UTF8, L"UTF-8"},
};
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Changes A to Z only, so the result does not depend on the locale.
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
    // The declaration must be the very first bytes, which is why encoding_of cuts off a byte-order
    // mark before calling this.
    if (bytes.compare(0, 5, "<?xml") != 0)
        return {};
    // The search stays inside the declaration, so the word "encoding" further down in the file is
    // not mistaken for it.
    const auto declaration = bytes.substr(0, bytes.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    const auto quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos)
        return {};
    // The value ends at the same kind of quote that opened it: encoding='UTF-8' gives "utf-8".
    const auto close = declaration.find(declaration[quote], quote + 1);
    return close == std::string_view::npos ? std::string() : lower_ascii(declaration.substr(quote + 1, close - quote - 1));
}

} // namespace

std::optional<file_encoding> encoding_of(std::string_view bytes)
{
    const bool bom = bytes.compare(0, utf8_bom.size(), utf8_bom) == 0;
    const auto declared = declared_encoding(bom ? bytes.substr(utf8_bom.size()) : bytes);
    // UTF-8 is what XML assumes when nothing is declared, with or without the mark.
    if (declared.empty() || (bom && declared == "utf-8"))
        return file_encoding{CP_UTF8, bom ? L"UTF-8 with BOM" : L"UTF-8"};
    if (bom)
        return std::nullopt;  // a mark that contradicts the declaration
    for (const auto& k : known) {
        if (k.declared == declared)
            return file_encoding{k.code_page, k.name};
    }
    return std::nullopt;
}

std::optional<std::string> encode(std::wstring_view text, const file_encoding& encoding)
{
    // WideCharToMultiByte reports an error for a length of 0, so empty text is answered here.
    if (text.empty())
        return std::string();
    const bool utf8 = encoding.code_page == CP_UTF8;
    // For UTF-8 the flag makes a lone surrogate fail instead of being replaced. For 1252 it
    // forbids look-alike characters, and used_default reports what has no match: "é" becomes one
    // byte, while a Cyrillic letter gives nothing. The call does not accept the used_default
    // pointer with UTF-8, so it is null there.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* lossy = utf8 ? nullptr : &used_default;
    const int size = static_cast<int>(text.size());
    const int needed = ::WideCharToMultiByte(encoding.code_page, flags, text.data(), size, nullptr, 0, nullptr, lossy);
    if (needed <= 0 || used_default)
        return std::nullopt;
    std::string result(static_cast<size_t>(needed), '\0');
    ::WideCharToMultiByte(encoding.code_page, flags, text.data(), size, result.data(), needed, nullptr, lossy);
    return used_default ? std::nullopt : std::optional<std::string>(std::move(result));
}

} // namespace orva::setup
