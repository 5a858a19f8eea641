// The least a windowed Win32 program can be: one window and a message loop, built with the
// launcher's own manifest (common controls 6, DPI awareness), so that what the manifest makes
// Windows load counts on both sides. The benchmarks weigh the launcher against it. Switches,
// before the lifetime, add one bare cost each that the launcher carries, to tell its shares apart:
//   --ole    starts OLE, as any host of an ActiveX control must
//   --walk   walks the process list once a second, as the launcher's watchdog does
// Ends by itself after the seconds given (default 120) so a forgotten copy does not linger.
#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>

namespace {

constexpr UINT_PTR lifetime_timer = 1;
constexpr UINT_PTR walk_timer = 2;

void walk_process_list()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    }
    ::CloseHandle(snapshot);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_TIMER && w == lifetime_timer) {
        ::PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER && w == walk_timer) {
        walk_process_list();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

// Loaded by name, so that the plain run carries no OLE libraries at all.
bool start_ole()
{
    const HMODULE ole = ::LoadLibraryW(L"ole32.dll");
    using initialize_fn = HRESULT(WINAPI*)(LPVOID);
    const auto initialize =
        ole ? reinterpret_cast<initialize_fn>(reinterpret_cast<void*>(::GetProcAddress(ole, "OleInitialize"))) : nullptr;
    return initialize && SUCCEEDED(initialize(nullptr)) && ::LoadLibraryW(L"oleaut32.dll");
}

// True when `args` starts with `name` and a space or its end; moves past both.
bool take_switch(const wchar_t*& args, const wchar_t* name)
{
    const size_t length = std::wcslen(name);
    if (std::wcsncmp(args, name, length) != 0 || (args[length] != L' ' && args[length] != L'\0'))
        return false;
    args += length;
    while (*args == L' ')
        ++args;
    return true;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_args, int)
{
    const wchar_t* args = command_args;
    bool ole = false, walk = false;
    for (bool more = true; more;) {
        more = false;
        if (take_switch(args, L"--ole"))
            more = ole = true;
        if (take_switch(args, L"--walk"))
            more = walk = true;
    }
    long seconds = std::wcstol(args, nullptr, 10);
    if (seconds <= 0)
        seconds = 120;
    if (ole && !start_ole())
        return 1;

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"BareWindow";
    if (!::RegisterClassW(&window_class))
        return 1;
    const HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"Bare window", WS_OVERLAPPEDWINDOW,
                                          CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ::SetTimer(window, lifetime_timer, static_cast<UINT>(seconds) * 1000, nullptr);
    if (walk)
        ::SetTimer(window, walk_timer, 1000, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
