// How the application ends: one end request whatever asks for it, nothing of it left for the
// teardown, no box once it has been asked for, and a hand-over that a burst of events from
// another thread cannot turn into a full message queue.
#include "platform/window/application.h"
#include "platform/basics/error.h"
#include "platform/report/error_reporting.h"
#include "platform/window/form.h"
#include "platform/window/gui_handoff.h"
#include "platform/window/timer.h"
#include "platform/basics/unique_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

constexpr wchar_t design[] = L"object Form1: TForm1\n"
                             L"  object Timer1: TTimer\n"
                             L"    Enabled = False\n"
                             L"  end\n"
                             L"end\n";

class ticking_form : public orva::form {
public:
    // `on_tick` runs from the loop every 10 ms.
    explicit ticking_form(std::function<void()> on_tick) : form(L"TForm1")
    {
        load(design);
        auto& timer = find<orva::timer>(L"Timer1");
        timer.set_handler(std::move(on_tick));
        timer.set_interval(10);
        timer.set_enabled(true);
    }
};

bool quit_pending()
{
    MSG message;
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// Runs the loop; a loop the end did not reach is ended after 10 s with exit code 99.
int run_with_rescue(orva::application& app, orva::form& form)
{
    const orva::unique_kernel_handle loop_ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const DWORD gui_thread = ::GetCurrentThreadId();
    std::thread rescue([&] {
        if (::WaitForSingleObject(loop_ended.get(), 10000) == WAIT_TIMEOUT)
            ::PostThreadMessageW(gui_thread, WM_QUIT, 99, 0);
    });
    const int exit_code = app.run(form);
    ::SetEvent(loop_ended.get());
    rescue.join();
    return exit_code;
}

// The loop stops on the end flag right after the handler that asked: the quit request it also
// posted must not stay queued for a control that runs a loop of its own while it closes.
TEST(ApplicationEnd, NoQuitRequestIsLeftForTheTeardown)
{
    orva::application app;
    ticking_form form([&] { app.terminate(); });
    EXPECT_EQ(run_with_rescue(app, form), 0);
    EXPECT_FALSE(quit_pending()) << "a control closing now would see the quit request";
}

// Closing the window is the application's end request, flag included: a control's loop that
// swallows the quit request does not keep the launcher alive.
TEST(ApplicationEnd, ClosingTheFormIsTheEndRequest)
{
    orva::application app;
    bool closed = false;
    ticking_form form([&] {
        if (closed)
            return;
        closed = true;
        ::SendMessageW(form.window(), WM_CLOSE, 0, 0);
        // A control's own loop, right then, that swallows the quit request.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_QUIT)
                ::DispatchMessageW(&message);
        }
    });
    EXPECT_EQ(run_with_rescue(app, form), 0) << "closing the form did not end the loop";
    EXPECT_TRUE(app.end_requested());
}

// Counts the boxes (dialog windows) this thread creates while it lives.
class box_counter {
public:
    box_counter() { hook_ = ::SetWindowsHookExW(WH_CBT, &box_counter::hook, nullptr, ::GetCurrentThreadId()); }
    ~box_counter() { ::UnhookWindowsHookEx(hook_); }
    box_counter(const box_counter&) = delete;
    box_counter& operator=(const box_counter&) = delete;
    int count() const noexcept { return created_; }

private:
    static LRESULT CALLBACK hook(int code, WPARAM w, LPARAM l)
    {
        if (code == HCBT_CREATEWND) {
            wchar_t name[16] = {};
            ::GetClassNameW(reinterpret_cast<HWND>(w), name, 16);
            if (::lstrcmpW(name, L"#32770") == 0)
                ++created_;
        }
        return ::CallNextHookEx(nullptr, code, w, l);
    }
    inline static int created_ = 0;
    HHOOK hook_ = nullptr;
};

TEST(ApplicationEnd, NoErrorBoxOnceTheEndWasAskedFor)
{
    orva::application app;
    const box_counter boxes;
    ASSERT_TRUE(boxes.count() == 0);
    app.terminate();
    // (A box shown now would close at once on the queued quit request: the test cannot hang.)
    orva::report_error(std::make_exception_ptr(orva::error(L"Too late to matter")));
    EXPECT_EQ(boxes.count(), 0) << "an error box was shown after the end request";
    MSG quit;
    while (::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

// A control's thread raises far more events than a message queue holds while the GUI thread is
// busy: one wake message stands for them all, so the queue keeps room for everything else
// (Windows refuses posts beyond 10,000; Wine does not, so the test counts the messages), and
// every event still runs, in order.
TEST(ApplicationEnd, ABurstFromAnotherThreadCannotFillTheMessageQueue)
{
    orva::gui_handoff handoff;
    constexpr int burst = 20000; // twice what a thread's message queue holds
    std::vector<int> ran;
    const orva::unique_window other(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                                      ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(other);
    // Two bursts: after the first wake has been taken, the second burst needs a wake of its own.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first burst" : "second burst");
        std::thread control_thread([&] {
            for (int i = 0; i < burst; ++i)
                ASSERT_TRUE(handoff.post([&ran, value = round * burst + i] { ran.push_back(value); }));
        });
        control_thread.join(); // meanwhile the GUI thread takes no message at all
        EXPECT_TRUE(::PostMessageW(other.get(), WM_USER, 0, 0)) << "the burst filled the message queue";
        MSG message;
        size_t messages = 0;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ++messages;
            ::DispatchMessageW(&message);
        }
        EXPECT_LE(messages, 2u) << "more than one wake for the burst (and the test's own message)";
        ASSERT_EQ(ran.size(), static_cast<size_t>((round + 1) * burst)) << "the burst did not run";
    }
    for (int i = 0; i < 2 * burst; ++i)
        ASSERT_EQ(ran[i], i);
}

// A wake that cannot be posted (the thread's posted-message quota is used up, or the desktop
// heap) strands nothing for longer than a watchdog tick: the tick runs what is queued.
int posts_to_fail = 0;

BOOL WINAPI post_failing_first(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (posts_to_fail > 0) {
        --posts_to_fail;
        ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return ::PostMessageW(window, message, w, l);
}

TEST(ApplicationEnd, AWakeThatCouldNotBePostedStrandsNothingPastTheTick)
{
    posts_to_fail = 1;
    orva::gui_handoff handoff(&post_failing_first);
    bool ran = false;
    std::thread([&] { EXPECT_TRUE(handoff.post([&] { ran = true; })); }).join();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    ASSERT_FALSE(ran) << "the wake was not refused: the test shows nothing";
    orva::gui_handoff::run_all_queued(); // the watchdog tick
    EXPECT_TRUE(ran) << "the event stayed stranded in the hand-over";

    // Later posts wake the thread again as usual.
    bool later = false;
    EXPECT_TRUE(handoff.post([&] { later = true; }));
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    EXPECT_TRUE(later);
}

} // namespace
