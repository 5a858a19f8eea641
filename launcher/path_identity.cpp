#include "launcher/path_identity.h"

#include "platform/error.h"

#include <windows.h>

namespace orva {
namespace {

constexpr std::wstring_view long_path_prefix = L"\\\\?\\";

std::wstring long_form(std::wstring_view path)
{
    const std::wstring given(path);
    const DWORD needed = ::GetLongPathNameW(given.c_str(), nullptr, 0);
    if (needed == 0)
        return given;  // not there (yet): the path as given is all there is
    std::wstring result(needed, L'\0');
    const DWORD written = ::GetLongPathNameW(given.c_str(), result.data(), needed);
    if (written == 0 || written >= needed)
        return given;
    result.resize(written);
    return result;
}

// Invariant upper case, which is how NTFS folds names, not the user's locale.
std::wstring upper_case(const std::wstring& text)
{
    if (text.empty())
        return text;
    const int size = static_cast<int>(text.size());
    std::wstring result(text.size(), L'\0');
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), size, result.data(), size, nullptr,
                        nullptr, 0) != size)
        throw_last_error();
    return result;
}

} // namespace

std::wstring comparable_path(std::wstring_view path)
{
    if (path.substr(0, long_path_prefix.size()) == long_path_prefix)
        path.remove_prefix(long_path_prefix.size());
    return upper_case(long_form(path));
}

std::uint64_t path_hash(std::wstring_view text) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : text) {
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= (static_cast<std::uint64_t>(unit) >> shift) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

} // namespace orva
