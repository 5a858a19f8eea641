#include "tests/support/box_watcher.h"

#include "platform/basics/text.h"
#include "tests/support/screen_image.h"
#include "tests/support/standard_icon.h"

#include <algorithm>
#include <exception>
#include <set>

namespace orva::test {

namespace {

using namespace std::chrono_literals;

// Polite polling: often enough that a test does not wait, rarely enough to cost nothing.
constexpr auto poll_interval = 30ms;
// Hang guard for messages to a process that may have stopped answering.
constexpr UINT message_timeout_ms = 2000;
// How long an icon may take to be painted after its box became visible.
constexpr auto icon_patience = 2s;
constexpr auto closing_patience = 5s;
// The message text of a box: the static control without an id.
constexpr int message_text_id = 0xFFFF;

std::wstring class_name(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

std::wstring window_text(HWND window)
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, message_timeout_ms, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                               message_timeout_ms, &copied))
        return {};
    text.resize(std::min<size_t>(copied, length));
    return text;
}

std::wstring caption_of(HWND window)
{
    // The caption is kept by the system, so reading it never waits for the other process.
    std::wstring caption(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    caption.resize(static_cast<size_t>(::GetWindowTextW(window, caption.data(), static_cast<int>(caption.size()))));
    return caption;
}

std::wstring without_mnemonics(std::wstring label)
{
    std::wstring plain;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == L'&' && i + 1 < label.size())
            ++i; // "&&" stands for one "&"
        plain += label[i];
    }
    return plain;
}

bool is_icon_static(HWND control)
{
    return (::GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

BOOL CALLBACK collect_child(HWND child, LPARAM list) noexcept
try {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
} catch (...) {
    return FALSE;
}

std::vector<HWND> children_of(HWND parent)
{
    std::vector<HWND> children;
    ::EnumChildWindows(parent, collect_child, reinterpret_cast<LPARAM>(&children));
    return children;
}

std::vector<HWND> buttons_of(HWND box)
{
    auto children = children_of(box);
    children.erase(
        std::remove_if(children.begin(), children.end(), [](HWND child) { return class_name(child) != L"Button"; }),
        children.end());
    return children;
}

// A message box is a dialog of text, at most an icon, and buttons. Checking that keeps the
// launcher's own dialogs out.
bool is_message_box(HWND window)
{
    if (class_name(window) != L"#32770" || !::IsWindowVisible(window))
        return false;
    bool has_text = false;
    bool has_button = false;
    for (HWND child : children_of(window)) {
        if (::GetParent(child) != window)
            return false;
        const auto kind = class_name(child);
        if (kind == L"Static")
            has_text = has_text || ::GetDlgCtrlID(child) == message_text_id;
        else if (kind == L"Button")
            has_button = true;
        else
            return false;
    }
    return has_text && has_button;
}

struct box_search {
    const process_filter* owned_by;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_box(HWND window, LPARAM search_address) noexcept
try {
    auto& search = *reinterpret_cast<box_search*>(search_address);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if ((*search.owned_by)(pid) && is_message_box(window))
        search.found.push_back(window);
    return TRUE;
} catch (...) {
    return FALSE;
}

process_filter only(DWORD pid)
{
    return [pid](DWORD owner) { return owner == pid; };
}

void append_escaped(std::wstring& line, std::wstring_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue; // one line break, not two
        if (text[i] == L'\r' || text[i] == L'\n')
            line += L"\\n";
        else if (text[i] == L'\t')
            line += L"\\t";
        else
            line += text[i];
    }
}

} // namespace

std::vector<HWND> find_boxes(const process_filter& owned_by)
{
    box_search search{&owned_by, {}};
    ::EnumWindows(collect_box, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

seen_box read_box(HWND box)
{
    seen_box seen;
    seen.caption = caption_of(box);
    seen.icon = box_icon::none; // a box without an icon may have no icon control at all
    for (HWND child : children_of(box)) {
        const auto kind = class_name(child);
        if (kind == L"Button")
            seen.buttons.push_back(without_mnemonics(window_text(child)));
        else if (kind == L"Static" && is_icon_static(child))
            seen.icon = identify_icon(child, icon_patience);
        else if (kind == L"Static" && ::GetDlgCtrlID(child) == message_text_id)
            seen.text = window_text(child);
    }
    return seen;
}

void click_ok(HWND box)
{
    HWND button = ::GetDlgItem(box, IDOK);
    if (!button) {
        const auto buttons = buttons_of(box);
        if (buttons.empty())
            return;
        button = buttons.front();
    }
    // Posted, as a click would be: a send would wait for the box's owner to finish with it.
    const int id = ::GetDlgCtrlID(button);
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool wait_until_closed(HWND box, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::IsWindow(box) && ::IsWindowVisible(box)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::Sleep(static_cast<DWORD>(poll_interval.count()));
    }
    return true;
}

std::optional<seen_box> answer_box(DWORD pid, std::chrono::milliseconds timeout, bool press_ok)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto owned_by = only(pid);
    for (;;) {
        const auto boxes = find_boxes(owned_by);
        if (!boxes.empty()) {
            auto seen = read_box(boxes.front());
            if (press_ok) {
                click_ok(boxes.front());
                wait_until_closed(boxes.front(), closing_patience);
            }
            return seen;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        ::Sleep(static_cast<DWORD>(poll_interval.count()));
    }
}

int count_boxes(DWORD pid)
{
    return static_cast<int>(find_boxes(only(pid)).size());
}

box_watcher::box_watcher(DWORD pid) : thread_([this, pid] { watch(pid); })
{
}

box_watcher::~box_watcher()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_requested_.notify_all();
    thread_.join();
}

std::vector<seen_box> box_watcher::boxes() const
{
    std::lock_guard lock(mutex_);
    return boxes_;
}

bool box_watcher::wait_for_stop(std::chrono::milliseconds pause)
{
    std::unique_lock lock(mutex_);
    return stop_requested_.wait_for(lock, pause, [this] { return stopping_; });
}

void box_watcher::watch(DWORD pid) noexcept
{
    // A box that was answered may stay on the screen for a moment while it closes.
    std::set<HWND> answered;
    const auto owned_by = only(pid);
    while (!wait_for_stop(poll_interval)) {
        try {
            for (HWND box : find_boxes(owned_by)) {
                if (answered.count(box))
                    continue;
                auto seen = read_box(box);
                {
                    std::lock_guard lock(mutex_);
                    boxes_.push_back(std::move(seen));
                }
                answered.insert(box);
                click_ok(box);
            }
        } catch (...) {
            // Out of memory or a screen that cannot be read: try again at the next round.
        }
    }
}

bool save_window_image(HWND box, const std::filesystem::path& file)
{
    try {
        RECT area{};
        if (!::GetWindowRect(box, &area))
            return false;
        save_image(capture_screen(area), file);
        return true;
    } catch (...) {
        return false;
    }
}

const char* icon_name(box_icon icon)
{
    switch (icon) {
    case box_icon::none: return "none";
    case box_icon::error: return "error";
    case box_icon::warning: return "warning";
    case box_icon::information: return "information";
    case box_icon::question: return "question";
    case box_icon::unknown: break;
    }
    return "unknown";
}

std::string describe(const seen_box& box)
{
    std::wstring line = L"caption=";
    append_escaped(line, box.caption);
    line += L"\ttext=";
    append_escaped(line, box.text);
    return narrow(line) + "\ticon=" + icon_name(box.icon);
}

} // namespace orva::test
