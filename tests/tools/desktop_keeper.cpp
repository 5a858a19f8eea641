// Holds Wine's desktop for a whole test run. The first process that needs the desktop starts
// Wine's desktop process, which keeps that process's standard error until the desktop is no
// longer used; were that a test, CTest would wait for the desktop's end before it could call
// the test finished. Started once per run with no output, this process is that first user.
// Usage: desktop_keeper <ready file>  (the file appears once the desktop is up)
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR ready_file, int)
{
    // A top-level window, never shown, makes this process a user of the desktop and returns
    // only once the desktop exists.
    const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"desktop keeper", WS_POPUP, 0, 0, 0, 0,
                                          nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return 1;
    if (ready_file && *ready_file) {
        const HANDLE file = ::CreateFileW(ready_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    return 0;
}
