/*
 * Reads embedded text and module paths through Win32 calls, turning failure into an exception.
 */
#include "platform/resources.h"

#include "platform/error.h"
#include "platform/text.h"

#include <windows.h>

namespace orva {

std::wstring load_text_resource(const wchar_t* name)
{
    const HRSRC found = ::FindResourceW(nullptr, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    const HGLOBAL loaded = found ? ::LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data)
        throw error(L"The resource " + std::wstring(name) + L" is missing");
    // The length comes from SizeofResource because raw resource data need not end in a NUL.
    return widen(std::string_view(static_cast<const char*>(data), ::SizeofResource(nullptr, found)));
}

std::wstring module_path(HMODULE module)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            throw_last_error();
        // A cut path returns the full buffer size, so only a smaller n is whole: 260 of 260 means
        // another try with 520.
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace orva
