/*
 * Reads text, a version number and a path out of a loaded module. Both resource readers find, load
 * and lock in turn, each step running only when the one before gave something, so one test of the
 * data pointer covers a failure at any of them. The locked bytes belong to the module and are not
 * freed here; callers get strings of their own.
 */
#include "platform/basics/resources.h"

#include "platform/basics/error.h"
#include "platform/basics/text.h"

#include <windows.h>

#include <cstring>

namespace orva {

std::wstring load_text_resource(const wchar_t* name)
{
    const HRSRC found = ::FindResourceW(nullptr, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data)
        throw error(L"The resource " + std::wstring(name) + L" is missing");
    return widen(std::string_view(static_cast<const char*>(data), ::SizeofResource(nullptr, found)));
}

std::wstring file_version(HMODULE module)
{
    // Read straight from the resource: the version DLL's API would grow the exe for one line.
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    const HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const auto* data = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    const DWORD size = found ? ::SizeofResource(module, found) : 0;
    // The fixed part follows the block header and its key, 32-bit aligned.
    for (DWORD at = 0; data && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO info;
        ::memcpy(&info, data + at, sizeof(info));
        // The key is not parsed: the scan looks for the signature at each 32-bit step, and a
        // resource without it ends in the empty string.
        if (info.dwSignature != 0xFEEF04BD)
            continue;
        return decimal(HIWORD(info.dwFileVersionMS)) + L'.' + decimal(LOWORD(info.dwFileVersionMS)) + L'.' +
               decimal(HIWORD(info.dwFileVersionLS)) + L'.' + decimal(LOWORD(info.dwFileVersionLS));
    }
    return {};
}

std::wstring module_path(HMODULE module)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            throw_last_error();
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
        // whole path; the buffer grows 260, 520, 1040 and so on.
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace orva
