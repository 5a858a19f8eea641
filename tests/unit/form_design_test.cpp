/*
 * Loads the launcher's own design, read from the TFORM1 text resource, into a test form and checks
 * what comes out: the window, the timer, the hosted control's settings and the handlers bound by
 * name. The form registers its control class and handlers when constructed, load() then builds the
 * components and runs FormCreate, and a log kept by the form shows what ran and in which order.
 * Broken variants of the same text must fail with an error that names the fault. The last tests
 * pump messages, to see timer ticks arrive and an end request from a second thread stop the loop.
 */
#include "connection/sim_connect_description.h"
#include "platform/window/application.h"
#include "platform/report/error_reporting.h"
#include "platform/window/form.h"
#include "platform/ole_host/ole_control_component.h"
#include "platform/basics/resources.h"
#include "platform/window/timer.h"
#include "platform/basics/text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the hosted control: keeps what the design says of it.
struct recorded_control : orva::component {
    recorded_control(std::wstring name, orva::hosted_control_settings s)
        : component(std::move(name)), settings(std::move(s))
    {
    }
    // Holds the event bindings too, so a test can fire an event by calling the binding, with no
    // real control behind it.
    orva::hosted_control_settings settings;
};

// A form with the launcher's class name and handler names, recording what runs.
class test_form : public orva::form {
public:
    test_form() : form(L"TForm1")
    {
        // Class and handlers must be registered before load(): a class name or handler name in the
        // design that the form does not know makes the load fail.
        register_class(L"TQV2SimConnect", [](const orva::design_object& o, const orva::component_context& c) {
            return std::make_unique<recorded_control>(o.name,
                                                      orva::read_hosted_control(orva::sim_connect::description, o, c));
        });
        handlers().add(L"FormCreate", this, &test_form::FormCreate);
        handlers().add(L"Timer1Timer", this, &test_form::Timer1Timer);
        handlers().add(L"sc1Opened", this, &test_form::sc1Opened);
        handlers().add(L"sc1Event", this, &test_form::sc1Event);
    }

    void FormCreate()
    {
        // The flag is set in components_loaded, so the text logged here tells whether the
        // components existed when OnCreate ran.
        log.push_back(components_seen ? "create after components" : "create too early");
        if (fail_in_create)
            throw orva::error(L"create failed");
    }
    void Timer1Timer() { log.push_back("tick"); }
    void sc1Opened(std::wstring name, long a, long, long, long, long, long, long, long, long, long b)
    {
        // Only the first and last numbers are logged: if the eleven arguments were shifted or cut
        // short on the way, 4 and 9 would not both come out in place.
        log.push_back("opened " + orva::narrow(name) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void sc1Event(long group, long id, long data)
    {
        log.push_back("event " + std::to_string(group) + " " + std::to_string(id) + " " + std::to_string(data));
    }

    std::vector<std::string> log;
    bool components_seen = false;
    bool fail_in_create = false;

private:
    void components_loaded() override
    {
        // Both lookups come before the flag, so it stays false if either of them throws.
        find<recorded_control>(L"sc1");
        find<orva::timer>(L"Timer1");
        components_seen = true;
    }
};

std::wstring launcher_design()
{
    return orva::load_text_resource(L"TFORM1");
}

TEST(FormDesign, TheLaunchersDesignBuildsAnInvisibleFormAndBindsByName)
{
    test_form form;
    form.load(launcher_design());
    EXPECT_EQ(form.log, std::vector<std::string>{"create after components"});

    const HWND window = form.window();
    RECT place{};
    ::GetWindowRect(window, &place);
    EXPECT_EQ(place.left, 599);
    EXPECT_EQ(place.top, 362);
    EXPECT_EQ(place.right - place.left, 137);
    EXPECT_EQ(place.bottom - place.top, 111);
    wchar_t caption[32]{};
    ::GetWindowTextW(window, caption, 32);
    EXPECT_STREQ(caption, L"Form1");
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_TRUE(ex_style & WS_EX_LAYERED);
    EXPECT_TRUE(ex_style & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
    // Starts at the opposite of the expected 0, so a value that was never written cannot pass for
    // full transparency.
    BYTE alpha = 255;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 0);
    // The alpha value counts only when this flag is set with it.
    EXPECT_TRUE(flags & LWA_ALPHA);

    auto& timer = form.find<orva::timer>(L"Timer1");
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.interval(), 1000u);

    const auto& control = form.find<recorded_control>(L"sc1").settings;
    EXPECT_EQ(control.place.left, 32);
    EXPECT_EQ(control.place.top, 16);
    // The place holds edges, not sizes: left 32 and right 64 make a control 32 wide.
    EXPECT_EQ(control.place.right, 64);
    EXPECT_EQ(control.place.bottom, 48);
    // With both ends given for each range, a difference in length fails as well as a difference in
    // bytes.
    EXPECT_TRUE(std::equal(control.persisted_state.begin(), control.persisted_state.end(),
                           orva::sim_connect::persisted_state.begin(), orva::sim_connect::persisted_state.end()));
    // Stops the test here on a wrong count, as the lines below index both entries.
    ASSERT_EQ(control.bindings.size(), 2u);
    EXPECT_EQ(control.bindings[0].first, 0u); // OnOpened
    EXPECT_EQ(control.bindings[1].first, 3u); // OnEvent
    // Calls the bindings as the control would on an event. Entry 0 of the log is FormCreate's, so
    // these two calls land at 1 and 2.
    control.bindings[0].second({std::wstring(L"Sim"), 4L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 9L});
    control.bindings[1].second({5L, 333L, 1L});
    EXPECT_EQ(form.log[1], "opened Sim 4 9");
    EXPECT_EQ(form.log[2], "event 5 333 1");
}

TEST(FormDesign, AnErrorInOnCreateIsReportedAndTheFormStands)
{
    std::vector<std::wstring> reported;
    // The reporter outlives this test unless put back, and it refers to the local vector. The
    // checks up to the restore don't leave the function on failure, so the restore is reached even
    // if load() throws.
    auto previous =
        orva::set_error_reporter([&](std::exception_ptr e) { reported.push_back(orva::describe_exception(e)); });
    test_form form;
    form.fail_in_create = true;
    EXPECT_NO_THROW(form.load(launcher_design()));
    orva::set_error_reporter(previous);
    EXPECT_EQ(reported, std::vector<std::wstring>{L"create failed"});
    EXPECT_TRUE(::IsWindow(form.window()));
}

std::wstring replaced(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    // Changes the first match only. A text that is not found is a failure in itself, since the
    // unchanged design would test nothing.
    const auto at = text.find(from);
    EXPECT_NE(at, std::wstring::npos) << orva::narrow(from);
    return at == std::wstring::npos ? text : text.replace(at, from.size(), to);
}

TEST(FormDesign, ABadDesignFailsWithAClearError)
{
    struct bad_case {
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* error_part;
    };
    // Each case spoils one spot of the good design. For instance, sc1Event takes three numbers and
    // a timer tick passes none, so binding it to OnTimer must be refused at load, not at the first
    // tick; and the G in the binary data is no hex digit.
    const bad_case cases[] = {
        {L"TTimer", L"TTimmer", L"Timer1 has the unknown class TTimmer"},
        {L"Enabled = False", L"Enabeld = False", L"Timer1.Enabeld (TTimer) is not a property"},
        {L"Caption = 'Form1'", L"Capton = 'Form1'", L"Form1.Capton (TForm1) is not a property"},
        {L"OnEvent = sc1Event", L"OnEvent = sc1Evnt", L"The handler sc1Evnt bound to sc1.OnEvent does not exist"},
        {L"OnTimer = Timer1Timer", L"OnTimer = sc1Event",
         L"The handler sc1Event does not fit the parameters of Timer1.OnTimer"},
        {L"OnOpened = sc1Opened", L"OnQuit = sc1Opened", L"does not fit the parameters of sc1.OnQuit"},
        {L"Left = 599", L"Left = 'far'", L"Form1.Left (TForm1) must be an integer"},
        {L"AlphaBlend = True", L"AlphaBlend = Yes", L"must be True or False"},
        {L"object Form1: TForm1", L"object Form1: TForm2", L"the design is for TForm2, not TForm1"},
        {L"00000000560A", L"0000000G560A", L"bad character in binary data"},
        {L"  end\nend", L"  end\n", L"missing 'end' for object Form1"},
        {L"Caption = 'Form1'", L"Caption = 'Form1", L"Design line 6: unterminated text"},
    };
    const auto design = launcher_design();
    for (const auto& c : cases) {
        SCOPED_TRACE(orva::narrow(c.to));
        test_form form;
        try {
            form.load(replaced(design, c.from, c.to));
            ADD_FAILURE() << "the design loaded";
        } catch (const orva::error& e) {
            // Looks for a part of the message, so wording around it may change freely.
            EXPECT_NE(e.text().find(c.error_part), std::wstring::npos) << e.what();
        }
        EXPECT_TRUE(form.log.empty()) << "OnCreate ran for a bad design";
    }
}

TEST(FormDesign, TimerTicksReachTheHandlerFromTheLoop)
{
    test_form form;
    form.load(launcher_design());
    auto& timer = form.find<orva::timer>(L"Timer1");
    timer.set_interval(10);
    timer.set_enabled(true);
    MSG message;
    const auto deadline = ::GetTickCount64() + 5000;
    // Ends at three entries, the create entry and two ticks, or after five seconds, so a dead
    // timer fails the comparison below and does not hang the run.
    while (form.log.size() < 3 && ::GetTickCount64() < deadline) {
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        else
            ::Sleep(1);
    }
    EXPECT_EQ(form.log, (std::vector<std::string>{"create after components", "tick", "tick"}));
}

// The end request may come from another thread (a control's own): the GUI thread's loop must end
// all the same, not only a loop of the thread that asked.
TEST(FormDesign, AnEndRequestFromAnotherThreadEndsTheLoop)
{
    orva::application app;
    test_form form;
    form.load(launcher_design());
    // Manual-reset events stay signalled, so it does no harm that the timer sets this one again on
    // every tick, or that a wait begins after the event was set.
    const orva::unique_kernel_handle loop_running(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const orva::unique_kernel_handle loop_ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto& timer = form.find<orva::timer>(L"Timer1");
    // Takes the place of the handler bound by the design. A tick is dispatched by the loop, so the
    // other thread asks for the end only once the loop is running.
    timer.set_handler([&] { ::SetEvent(loop_running.get()); });
    timer.set_interval(10);
    timer.set_enabled(true);
    // Read here because inside the lambda the call would give the other thread's id.
    const DWORD gui_thread = ::GetCurrentThreadId();
    std::thread other([&] {
        ::WaitForSingleObject(loop_running.get(), INFINITE);
        app.terminate();
        // Rescues a loop that the request did not reach, with an exit code of its own.
        if (::WaitForSingleObject(loop_ended.get(), 10000) == WAIT_TIMEOUT)
            ::PostThreadMessageW(gui_thread, WM_QUIT, 99, 0);
    });
    // A rescued loop returns 99, the code posted with WM_QUIT, so the check for 0 tells the two
    // endings apart.
    const int exit_code = app.run(form);
    ::SetEvent(loop_ended.get());
    // The thread uses the events and the application by reference, so it must finish before they
    // go. Setting loop_ended first spares the join the ten-second wait.
    other.join();
    EXPECT_EQ(exit_code, 0) << "the end request from another thread did not end the loop";
}

} // namespace
