#pragma once
// Conversions between UTF-16 (Windows) and UTF-8 (logs, narrow streams) or the system code page.
#include <string>
#include <string_view>

namespace orva {

std::wstring widen(std::string_view utf8);
// To UTF-8, or to another code page (the system's 8-bit one: CP_ACP).
std::string narrow(std::wstring_view wide, unsigned code_page = 65001 /* CP_UTF8 */);
// From the system's 8-bit code page, in which older APIs (Tool Help's 8-bit entries) answer.
std::wstring ansi_to_wide(std::string_view ansi);
// A number in decimal digits. std::to_wstring would link the runtime's wide printf (~38 KB).
std::wstring decimal(long long value);
// A number in upper-case hexadecimal digits, at least `min_digits` of them (zeros in front), no "0x".
std::wstring hexadecimal(unsigned long long value, int min_digits = 1);

} // namespace orva
