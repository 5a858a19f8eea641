// box_watcher: waits for a message box of one process, prints what it says, and presses OK.
//   box_watcher --pid N | --any-of-exe NAME  [--timeout-ms T] [--screenshot FILE.png|.bmp] [--no-press]
// Prints one line per box: caption=…<TAB>text=…<TAB>icon=… (UTF-8).
// Exits 0 when a box was answered, 1 when none came within the timeout, 2 on bad use or failure.
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "tests/support/box_watcher.h"
#include "tests/support/process.h"
#include "tests/tools/process_ids.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

struct options {
    std::optional<DWORD> pid;
    std::wstring exe_name;
    std::chrono::milliseconds timeout = 10s;
    std::filesystem::path screenshot;
    bool press = true;
};

constexpr const char* usage =
    "usage: box_watcher --pid N | --any-of-exe NAME [--timeout-ms T] [--screenshot FILE.png|.bmp] [--no-press]\n";

std::optional<options> parse_options(int argc, wchar_t** argv)
{
    options parsed;
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        const bool has_value = i + 1 < argc;
        if (name == L"--no-press")
            parsed.press = false;
        else if (name == L"--pid" && has_value)
            parsed.pid = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        else if (name == L"--any-of-exe" && has_value)
            parsed.exe_name = argv[++i];
        else if (name == L"--timeout-ms" && has_value)
            parsed.timeout = std::chrono::milliseconds(std::wcstoul(argv[++i], nullptr, 10));
        else if (name == L"--screenshot" && has_value)
            parsed.screenshot = argv[++i];
        else
            return std::nullopt;
    }
    if (parsed.pid.has_value() == !parsed.exe_name.empty())
        return std::nullopt;
    return parsed;
}

// The boxes up right now; a process found by name is looked up afresh each time, because it
// may start only after we do.
std::vector<HWND> boxes_now(const options& wanted)
{
    if (wanted.pid)
        return find_boxes([&](DWORD pid) { return pid == *wanted.pid; });
    const auto ids = processes_named(wanted.exe_name);
    return find_boxes([&](DWORD pid) { return ids.count(pid) != 0; });
}

void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int answer_boxes(const options& wanted)
{
    std::vector<HWND> boxes;
    if (!eventually([&] { return !(boxes = boxes_now(wanted)).empty(); }, wanted.timeout)) {
        std::fputs("box_watcher: no message box came up\n", stderr);
        return 1;
    }
    for (HWND box : boxes) {
        print_line(describe(read_box(box)));
        if (!wanted.screenshot.empty() && box == boxes.front() && !save_window_image(box, wanted.screenshot))
            std::fprintf(stderr, "box_watcher: cannot save %s\n", orva::narrow(wanted.screenshot.wstring()).c_str());
    }
    if (wanted.press) {
        for (HWND box : boxes)
            click_ok(box);
        for (HWND box : boxes)
            wait_until_closed(box, 5s);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Plain "\n" line ends for the shell scripts that read us.
    _setmode(_fileno(stdout), _O_BINARY);
    const auto wanted = parse_options(argc, argv);
    if (!wanted) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        return answer_boxes(*wanted);
    } catch (...) {
        std::fprintf(stderr, "box_watcher: %s\n",
                     orva::narrow(orva::describe_exception(std::current_exception())).c_str());
        return 2;
    }
}
