// Test fixture: shows message boxes from its command line and exits with the last pressed button,
// so tests can check from outside both what the box said and how it was answered.
//   show_box --caption C --text T [--text T2 ...] [--flags 0x10]
// Each --text shows one more box, after the one before has been answered.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

struct local_free {
    void operator()(wchar_t** memory) const noexcept { ::LocalFree(memory); }
};

struct box_request {
    std::wstring caption;
    std::vector<std::wstring> texts;
    UINT flags = MB_OK;
};

box_request parse_request(int argc, wchar_t** argv)
{
    box_request request;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i];
        const wchar_t* value = argv[i + 1];
        if (name == L"--caption")
            request.caption = value;
        else if (name == L"--text")
            request.texts.push_back(value);
        else if (name == L"--flags")
            request.flags = static_cast<UINT>(std::wcstoul(value, nullptr, 0));
    }
    return request;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    const std::unique_ptr<wchar_t*, local_free> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    if (!argv)
        return -1;
    const box_request request = parse_request(argc, argv.get());

    int result = 0;
    for (const auto& text : request.texts)
        result = ::MessageBoxW(nullptr, text.c_str(), request.caption.c_str(), request.flags);
    return result;
}
