#include "platform/report/message_box.h"

#include "platform/trace/trace.h"

#include <windows.h>

namespace orva {
namespace {

// No owner window: the box is centred on the screen. MB_SETFOREGROUND so it is not lost
// behind a full-screen simulator; MB_TASKMODAL keeps the invisible form out of reach.
constexpr UINT common_flags = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;

} // namespace

std::wstring with_final_period(std::wstring text)
{
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (!text.empty() && text.back() != L'.')
        text += L'.';
    return text;
}

void show_message(const std::wstring& caption, const std::wstring& text) noexcept
{
    trace(L"message box", text);
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), common_flags);
}

void show_error_box(const std::wstring& caption, const std::wstring& text) noexcept
try {
    const auto shown = with_final_period(text);
    trace(L"error box", shown);
    ::MessageBoxW(nullptr, shown.c_str(), caption.c_str(), common_flags | MB_ICONERROR);
} catch (...) {
    ::MessageBoxW(nullptr, L"Out of memory.", caption.c_str(), common_flags | MB_ICONERROR);
}

} // namespace orva
