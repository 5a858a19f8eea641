// The least a windowed Win32 program can be: one window and a message loop, built with the
// launcher's own manifest (common controls 6, DPI awareness), so that what the manifest makes
// Windows load counts on both sides. The benchmarks weigh the launcher against it. Switches,
// before the lifetime, add one bare cost each that the launcher carries, to tell its shares apart:
//   --ole      starts OLE, as any host of an ActiveX control must
//   --control  (with OLE) creates the connection control and activates it in place in the window
//              through the least site a control accepts, so that what the control itself costs
//              counts on both sides and the launcher is weighed for its host alone
//   --walk     walks the process list once a second, as the launcher's watchdog does
// Ends by itself after the seconds given (default 120) so a forgotten copy does not linger.
#include "connection/sim_connect_description.h"

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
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
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {}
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

// The least site a control accepts for in-place activation: a window, and yes to everything.
// It lives as long as the program, so its reference count is not kept.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct least_site final : IOleClientSite, IOleInPlaceSite {
    HWND window = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow)
            *out = static_cast<IOleInPlaceSite*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** m) override { return *m = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** c) override { return *c = nullptr, E_NOINTERFACE; }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override { return *w = window, S_OK; }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, LPRECT, LPRECT,
                                               LPOLEINPLACEFRAMEINFO) override
    {
        *f = nullptr;
        *d = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
};
#pragma GCC diagnostic pop

least_site site;

// The control as the launcher's design places it; kept until the process ends.
bool host_control(HWND window)
{
    IOleObject* control = nullptr;
    if (FAILED(::CoCreateInstance(orva::sim_connect::class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(&control))))
        return false;
    site.window = window;
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        persist->InitNew();
        persist->Release();
    }
    RECT place{32, 16, 64, 48};
    return SUCCEEDED(control->SetClientSite(&site)) &&
           SUCCEEDED(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, window, &place));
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
    bool ole = false, walk = false, control = false;
    for (bool more = true; more;) {
        more = false;
        if (take_switch(args, L"--ole"))
            more = ole = true;
        if (take_switch(args, L"--control"))
            more = control = ole = true;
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
    if (control && !host_control(window))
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
