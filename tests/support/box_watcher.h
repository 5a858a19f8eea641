#pragma once
// Reads and answers the message boxes of another process, the way a user would: from the
// screen and with the OK button. Tests use it to check what the launcher told the user.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

enum class box_icon { none, error, warning, information, question, unknown };

struct seen_box {
    std::wstring caption;
    std::wstring text;
    box_icon icon = box_icon::unknown;
    std::vector<std::wstring> buttons; // left to right, without "&" mnemonics
};

// Waits for a message box of process `pid`, reads it and, unless told not to, presses OK and
// waits until the box has gone. Nothing when no box came up within `timeout`.
std::optional<seen_box> answer_box(DWORD pid, std::chrono::milliseconds timeout, bool press_ok = true);

// How many message boxes of `pid` are up right now.
int count_boxes(DWORD pid);

// Answers every box of a process in the background (pressing OK) and keeps them in order.
class box_watcher {
public:
    explicit box_watcher(DWORD pid);
    box_watcher(const box_watcher&) = delete;
    box_watcher& operator=(const box_watcher&) = delete;
    ~box_watcher();

    std::vector<seen_box> boxes() const;

private:
    void watch(DWORD pid) noexcept;
    bool wait_for_stop(std::chrono::milliseconds pause);

    mutable std::mutex mutex_;
    std::condition_variable stop_requested_;
    bool stopping_ = false;
    std::vector<seen_box> boxes_;
    std::thread thread_;
};

// Saves what the screen shows of window `box` as a 24-bit BMP, or as a PNG for ".png".
bool save_window_image(HWND box, const std::filesystem::path& file);

// caption=…<TAB>text=…<TAB>icon=… in UTF-8; line breaks and tabs inside show as \n and \t.
std::string describe(const seen_box& box);
const char* icon_name(box_icon icon);

// The pieces the functions above are made of, for tools that find processes their own way.
using process_filter = std::function<bool(DWORD pid)>;
// Visible message boxes whose process `owned_by` accepts, front to back.
std::vector<HWND> find_boxes(const process_filter& owned_by);
seen_box read_box(HWND box);
// Presses OK (the first button when the box has no OK) without waiting for the box to close.
void click_ok(HWND box);
bool wait_until_closed(HWND box, std::chrono::milliseconds timeout);

} // namespace orva::test
