#pragma once
// Room platform/basics/, the ground floor: the Win32 and COM basics every program of ours uses
// (owner types, the error type, text, resources, file identity, same-user security). Everyone may
// use it: the launcher, the setup tool, the stand-ins, the tests, the demo and the benchmarks.
// It includes no other room.
//
// The one error type of our code: it carries the text a user will see.
#include <windows.h>

#include <exception>
#include <string>

namespace orva {

class error : public std::exception {
public:
    explicit error(std::wstring text, HRESULT code = E_FAIL);
    const std::wstring& text() const noexcept { return text_; }
    HRESULT code() const noexcept { return code_; }
    const char* what() const noexcept override { return narrow_.c_str(); }

private:
    std::wstring text_;
    std::string narrow_;
    HRESULT code_;
};

// The system's text for a failure code, without the trailing line break;
// a hexadecimal fallback when the system has none.
std::wstring hresult_text(HRESULT hr);

[[noreturn]] void throw_hresult(HRESULT hr);
inline void throw_if_failed(HRESULT hr)
{
    if (FAILED(hr))
        throw_hresult(hr);
}
// The system's text for a Win32 code that reports a failure. A code of 0 (a call that failed
// without saying why) is said as such, never as the text of success.
std::wstring win32_text(DWORD code);
// Throws "context: the system's text", carrying HRESULT_FROM_WIN32(code) (E_FAIL for 0).
[[noreturn]] void throw_win32(DWORD code, const std::wstring& context);
// As throw_win32 for GetLastError(), the system's text alone.
[[noreturn]] void throw_last_error();

// The text of whatever is in flight: ours, a standard exception, or an unknown one.
std::wstring describe_exception(std::exception_ptr e);

// The HRESULT a COM method returns for the exception it caught: ours gives its code, lack of
// memory E_OUTOFMEMORY, anything else E_UNEXPECTED. Never a success: an error of ours that
// carries one gives E_UNEXPECTED, since the call did fail. Call it only inside a catch block.
HRESULT hresult_from_caught_exception() noexcept;

} // namespace orva
