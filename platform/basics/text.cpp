/*
 * Converts between UTF-16 and 8-bit text and writes numbers as digits. Each conversion calls the
 * system twice, first to measure, then to fill a string of just that size. Lengths are passed
 * explicitly, so the input needs no terminator and none is counted in the result.
 */
#include "text.h"

#include <windows.h>

namespace orva {

namespace {

std::wstring to_wide(UINT code_page, std::string_view text)
{
    // The system call rejects a length of 0, so empty text is answered here.
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

} // namespace

std::wstring widen(std::string_view utf8)
{
    return to_wide(CP_UTF8, utf8);
}

std::wstring ansi_to_wide(std::string_view ansi)
{
    return to_wide(CP_ACP, ansi);
}

std::wstring decimal(long long value)
{
    // Through the unsigned magnitude, so that the most negative value has one too.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::wstring digits;
    // Runs at least once, so 0 gives "0"; -120 grows as "0", "20", "120" and then gets its sign.
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits.insert(digits.begin(), L'-');
    return digits;
}

std::wstring hexadecimal(unsigned long long value, int min_digits)
{
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    // Pads but does not cut: 0x2F with four digits wanted becomes "002F", while 0x12345 stays
    // whole.
    if (static_cast<int>(digits.size()) < min_digits)
        digits.insert(0, static_cast<size_t>(min_digits) - digits.size(), L'0');
    return digits;
}

std::string narrow(std::wstring_view wide, unsigned code_page)
{
    if (wide.empty())
        return {};
    // For UTF-8 the last two arguments must be null, or the call fails.
    const int n =
        ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace orva
