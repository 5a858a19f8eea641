#pragma once
// Conversions between UTF-16 (Windows) and UTF-8 (logs, narrow streams).
#include <string>
#include <string_view>

namespace orva {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

} // namespace orva
