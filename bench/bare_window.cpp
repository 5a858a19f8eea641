// The least a windowed Win32 program can be: one window and a message loop. The benchmarks
// weigh the launcher against it. With "--ole" first it also starts OLE, as any host of an
// ActiveX control must, to tell that share of the launcher's memory apart.
// Ends by itself after the seconds given (default 120) so a forgotten copy does not linger.
#include <windows.h>

#include <cwchar>

namespace {

constexpr UINT_PTR lifetime_timer = 1;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_TIMER && w == lifetime_timer) {
        ::PostQuitMessage(0);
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

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR args, int)
{
    constexpr wchar_t ole_switch[] = L"--ole";
    const size_t switch_length = std::wcslen(ole_switch);
    if (std::wcsncmp(args, ole_switch, switch_length) == 0) {
        if (!start_ole())
            return 1;
        args += switch_length;
    }
    long seconds = std::wcstol(args, nullptr, 10);
    if (seconds <= 0)
        seconds = 120;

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
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
