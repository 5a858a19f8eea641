/*
 * Turns failure codes into exceptions that carry a readable text and an HRESULT, and turns caught
 * exceptions back into a text for the user or a code for a COM caller. Win32 codes are first
 * mapped to HRESULTs, so both kinds share one text lookup.
 */
#include "error.h"

#include "text.h"

#include <new>

namespace orva {
namespace {

// Windows' own texts for the COM codes a host meets most, for systems whose message
// tables lack them (Wine has none for several).
struct known_text {
    HRESULT code;
    const wchar_t* text;
};
constexpr known_text known_texts[] = {
    {REGDB_E_CLASSNOTREG, L"Class not registered"},
    {E_NOINTERFACE, L"No such interface supported"},
    {E_NOTIMPL, L"Not implemented"},
    {E_FAIL, L"Unspecified error"},
    {E_UNEXPECTED, L"Catastrophic failure"},
    {E_POINTER, L"Invalid pointer"},
    {CO_E_NOTINITIALIZED, L"CoInitialize has not been called."},
    {DISP_E_MEMBERNOTFOUND, L"Member not found."},
    {DISP_E_BADPARAMCOUNT, L"Invalid number of parameters."},
    {DISP_E_TYPEMISMATCH, L"Type mismatch."},
    {DISP_E_PARAMNOTFOUND, L"Parameter not found."},
    {DISP_E_UNKNOWNNAME, L"Unknown name."},
};

// The code a Win32 failure carries; a failure with no code is still one.
HRESULT win32_failure(DWORD code)
{
    // Mapping 0 would give S_OK, a success, so E_FAIL stands in. Code 5 becomes 0x80070005.
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

} // namespace

// `narrow_` is made from the member, as the parameter has been moved from by then; `text_` must
// therefore be declared before it.
error::error(std::wstring text, HRESULT code) : text_(std::move(text)), narrow_(narrow(text_)), code_(code)
{
}

std::wstring hresult_text(HRESULT hr)
{
    wchar_t* buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    ::LocalFree(buffer);
    // System messages end in a line break, which would spoil a box or a joined sentence.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    for (const auto& known : known_texts) {
        // The system's own text wins; the table is used only when that is empty, and the bare hex
        // code only when both have nothing.
        if (text.empty() && known.code == hr)
            text = known.text;
    }
    if (text.empty())
        text = L"Error 0x" + hexadecimal(static_cast<unsigned long>(hr), 8);
    return text;
}

void throw_hresult(HRESULT hr)
{
    throw error(hresult_text(hr), hr);
}

std::wstring win32_text(DWORD code)
{
    return code == ERROR_SUCCESS ? L"it failed, and the system gave no reason" : hresult_text(HRESULT_FROM_WIN32(code));
}

void throw_win32(DWORD code, const std::wstring& context)
{
    throw error(context + L": " + win32_text(code), win32_failure(code));
}

void throw_last_error()
{
    // Read first, because looking up the text makes system calls that can overwrite it.
    const DWORD code = ::GetLastError();
    throw error(win32_text(code), win32_failure(code));
}

// `e` must hold an exception. Our own type is caught first, to return its wide text without a
// conversion.
std::wstring describe_exception(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const error& x) {
        return x.text();
    } catch (const std::exception& x) {
        return widen(x.what());
    } catch (...) {
        return L"Unknown error";
    }
}

HRESULT hresult_from_caught_exception() noexcept
{
    if (!std::current_exception())
        return E_UNEXPECTED; // called outside a handler: a bare rethrow would end the process
    try {
        throw;
    } catch (const error& x) {
        // An error carrying a success code must not reach the caller as success, so it becomes
        // E_UNEXPECTED.
        return FAILED(x.code()) ? x.code() : E_UNEXPECTED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace orva
