// The launcher's real form against a control that misbehaves the ways real controls do: it
// raises OnOpened inside Open, and sends events with wrong counts, types and DispIDs.
#include "connection/sim_connect_description.h"
#include "launcher/main_form.h"
#include "platform/report/error_reporting.h"
#include "tests/host/host_fixture.h"
#include "tests/host/incoming_event.h"
#include "tests/support/environment_variable.h"
#include "tests/support/process.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace orva::test {
namespace {

using namespace std::chrono_literals;

// A process list that always holds a simulator.
HANDLE WINAPI one_simulator_snapshot(DWORD, DWORD)
{
    return reinterpret_cast<HANDLE>(0x51);
}
BOOL WINAPI one_simulator_first(HANDLE, process_entry* entry)
{
    std::strcpy(entry->szExeFile, "prepar3d.exe");
    return TRUE;
}
BOOL WINAPI no_more_processes(HANDLE, process_entry*)
{
    return FALSE;
}
BOOL WINAPI close_snapshot(HANDLE)
{
    return TRUE;
}
const toolhelp_api simulator_present = {&one_simulator_snapshot, &one_simulator_first, &no_more_processes,
                                        &close_snapshot};

bool end_requested()
{
    MSG message;
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

std::vector<incoming> opened_arguments()
{
    std::vector<incoming> args{text(L"Simulator")};
    for (int i = 0; i < 10; ++i)
        args.push_back(i4(i));
    return args;
}

size_t subscriptions(const fake_record& record)
{
    size_t n = 0;
    for (const auto& call : record.invokes) {
        if (call.id == sim_connect::dispid_subscribe_system_event) {
            ++n;
            EXPECT_EQ(call.arguments.size(), 2u);
            EXPECT_EQ(call.arguments.at(0).value, L"333");
            EXPECT_EQ(call.arguments.at(1).value, L"Sim");
        }
    }
    return n;
}

class LauncherForm : public host_fixture {};

// An add-on that asks for administrator rights, and a consent prompt the user answers only after
// the end's bound: a test bound of 1 s, which the teardown of the fake control stays well within.
constexpr DWORD test_bound_ms = 1000;
std::atomic<int> shell_calls{0};
BOOL WINAPI create_needs_elevation(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                   LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION)
{
    ::SetLastError(elevation_required);
    return FALSE;
}
BOOL WINAPI consent_after_the_bound(SHELLEXECUTEINFOW* info)
{
    ++shell_calls;
    ::Sleep(test_bound_ms * 2);
    info->hProcess = nullptr;
    return TRUE;
}
const process_start_api elevated_start = {&create_needs_elevation, &consent_after_the_bound};

// The form's teardown lifts the end's bound before the shell is asked: the consent prompt waits
// for the user, and the shell is asked once, by the GUI thread.
TEST_F(LauncherForm, TheEndsBoundIsLiftedBeforeTheShellIsAsked)
{
    shell_calls = 0;
    std::atomic<int> ends{0};
    end_guard guard(test_bound_ms, [&](end_cause, const wchar_t*, int) { ++ends; });
    application app;
    app.set_end_guard(&guard);
    {
        main_form form(app, {}, simulator_present, folder_rule::any_number, elevated_start);
        ASSERT_TRUE(record.sink);
        UINT arg_error = 0;
        EXPECT_EQ(incoming_event({i4(0), i4(333), i4(1)}).raise(*record.sink.get(), sim_connect::event_event, &arg_error),
                  S_OK);
        ASSERT_TRUE(app.end_requested());
        EXPECT_EQ(shell_calls, 0) << "the shell was asked while the control's call was on the stack";
    }
    EXPECT_EQ(shell_calls, 1);
    EXPECT_EQ(ends, 0) << "the end's bound cut the consent prompt short";
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// The same add-on with a control whose Close does not return until the guard has ended: the
// teardown is cut short. What the shell needs of the loader was loaded on the GUI thread when the
// need was known; the guard asks the shell once, not from the GUI thread, and the form, whose lift
// lost, never asks it again.
std::atomic<DWORD> shell_thread{0};
std::atomic<DWORD> shell_prepared_on{0};
BOOL WINAPI consent_at_once(SHELLEXECUTEINFOW* info)
{
    ++shell_calls;
    shell_thread = ::GetCurrentThreadId();
    info->hProcess = nullptr;
    return TRUE;
}
void prepare_the_shell()
{
    shell_prepared_on = ::GetCurrentThreadId();
}
const process_start_api elevated_start_prepared = {&create_needs_elevation, &consent_at_once, nullptr,
                                                   &prepare_the_shell};

TEST_F(LauncherForm, ATeardownCutShortStillAsksTheShellOnceFromTheGuard)
{
    shell_calls = 0;
    shell_thread = 0;
    shell_prepared_on = 0;
    const DWORD gui_thread = ::GetCurrentThreadId();
    const unique_kernel_handle ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::optional<end_cause> cause;
    std::wstring call;
    end_guard guard(test_bound_ms, [&](end_cause why, const wchar_t* running, int) {
        cause = why;
        call = running ? running : L"(none)";
        ::SetEvent(ended.get());
    });
    script.during_close = [&] { ::WaitForSingleObject(ended.get(), 60000); };
    application app;
    app.set_end_guard(&guard);
    {
        main_form form(app, {}, simulator_present, folder_rule::any_number, elevated_start_prepared);
        ASSERT_TRUE(record.sink);
        UINT arg_error = 0;
        EXPECT_EQ(incoming_event({i4(0), i4(333), i4(1)}).raise(*record.sink.get(), sim_connect::event_event, &arg_error),
                  S_OK);
        ASSERT_TRUE(app.end_requested());
        EXPECT_EQ(shell_prepared_on, gui_thread) << "the shell was not made ready on the GUI thread";
        EXPECT_EQ(shell_calls, 0) << "the shell was asked while the control's call was on the stack";
    }
    EXPECT_EQ(cause, std::optional<end_cause>(end_cause::bound));
    EXPECT_EQ(call, L"Close");
    EXPECT_EQ(shell_calls, 1);
    EXPECT_NE(shell_thread, gui_thread) << "the GUI thread asked the shell after the guard had ended";
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

BOOL WINAPI refuse_wake(HWND, UINT, WPARAM, LPARAM)
{
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

// Work a control's thread handed over whose wake could not be posted runs on the form's own
// watchdog tick, from the message loop.
TEST_F(LauncherForm, TheWatchdogTickRunsHandedOverWorkThatHadNoWake)
{
    application app;
    main_form form(app, {}, simulator_present, folder_rule::any_number);
    gui_handoff handoff(&refuse_wake);
    std::atomic<bool> ran{false};
    std::thread([&] { EXPECT_TRUE(handoff.post([&] { ran = true; })); }).join();
    const ULONGLONG give_up = ::GetTickCount64() + 10000; // several watchdog periods
    while (!ran && ::GetTickCount64() < give_up) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    EXPECT_TRUE(ran) << "the work stayed stranded: the watchdog tick does not run the hand-over";
}

TEST_F(LauncherForm, SurvivesAControlThatRaisesEventsInsideOpenAndHostileEvents)
{
    script.during_invoke = [this](DISPID id) {
        if (id == sim_connect::dispid_open && record.sink) {
            UINT arg_error = 0;
            EXPECT_EQ(incoming_event(opened_arguments()).raise(*record.sink.get(), sim_connect::event_opened, &arg_error),
                      S_OK);
        }
    };
    application app;
    std::vector<std::wstring> errors;
    set_error_reporter([&](std::exception_ptr e) { errors.push_back(describe_exception(e)); });
    main_form form(app, {}, simulator_present, folder_rule::any_number);

    ASSERT_EQ(record.invokes.size(), 2u);
    EXPECT_EQ(record.invokes[0].id, sim_connect::dispid_open);
    EXPECT_EQ(subscriptions(record), 1u) << "OnOpened raised inside Open must still subscribe";
    ASSERT_TRUE(record.sink);

    struct hostile_event {
        const char* name;
        DISPID id;
        std::vector<incoming> args;
        HRESULT expected;
    };
    const hostile_event hostile[] = {
        {"too few arguments", sim_connect::event_event, {i4(0), i4(333)}, DISP_E_BADPARAMCOUNT},
        {"too many arguments", sim_connect::event_event, {i4(0), i4(333), i4(1), i4(1)}, DISP_E_BADPARAMCOUNT},
        {"text where a number belongs", sim_connect::event_event, {i4(0), text(L"start"), i4(1)}, DISP_E_TYPEMISMATCH},
        {"unknown DispID", 99, {i4(0), i4(333), i4(1)}, DISP_E_MEMBERNOTFOUND},
        {"Sim 0 by reference", sim_connect::event_event, {i4_by_reference(0), i4_by_reference(333), i4_by_reference(0)}, S_OK},
        {"another event id", sim_connect::event_event, {i4(0), i4(334), i4(1)}, S_OK},
        {"OnFrame, no handler", 2, {r4(30), r4(1)}, S_OK},
        {"OnQuit, no handler", 3, {}, S_OK},
        {"OnException, no handler", 7, {i4(1), i4(2), i4(3)}, S_OK},
        {"OnWeatherObservation, no handler", 13, {i4(1), text(L"METAR")}, S_OK},
        {"OnOpened again", sim_connect::event_opened, opened_arguments(), S_OK},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        UINT arg_error = 0;
        EXPECT_EQ(incoming_event(h.args).raise(*record.sink.get(), h.id, &arg_error), h.expected);
    }
    for (DISPID unbound = 5; unbound <= 12; ++unbound) {
        SCOPED_TRACE(unbound);
        const auto& params = sim_connect::events[unbound - 1].params;
        std::vector<incoming> args;
        for (const VARTYPE type : params)
            args.push_back(type == VT_BSTR ? text(L"x") : type == VT_R4 ? r4(1) : i4(1));
        UINT arg_error = 0;
        EXPECT_EQ(incoming_event(args).raise(*record.sink.get(), unbound, &arg_error), S_OK);
    }
    EXPECT_EQ(subscriptions(record), 2u);
    EXPECT_FALSE(end_requested()) << "an ignored event ended the launcher";
    EXPECT_TRUE(errors.empty());

    // Still listening: the start signal, in another group and as short integers, starts the add-on.
    temp_folder folder(L"form");
    const auto record_file = folder / L"ORVA.record.txt";
    UINT arg_error = 0;
    {
        const scoped_environment_variable to(L"ORVA_RECORD", record_file.wstring());
        EXPECT_EQ(incoming_event({i2(7), i2(333), i2(1)}).raise(*record.sink.get(), sim_connect::event_event, &arg_error),
                  S_OK);
    }
    EXPECT_TRUE(end_requested());
    EXPECT_TRUE(eventually([&] { return read_addon_record(record_file).size() == 1; }, 10s));
    MSG quit;
    ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LauncherForm, AControlThatCannotStartIsReportedOnceAndTheWatchdogStillRuns)
{
    script.activate_result = E_FAIL;
    application app;
    std::vector<std::wstring> errors;
    set_error_reporter([&](std::exception_ptr e) { errors.push_back(describe_exception(e)); });
    main_form form(app, {}, simulator_present, folder_rule::any_number);
    form.show();
    EXPECT_EQ(errors.size(), 1u) << "the failed start of the control must be shown once, not again when the form shows";
    EXPECT_TRUE(form.find<timer>(L"Timer1").enabled()) << "without the watchdog the launcher would outlive the simulator";
}

// A control that runs its own message loop while it closes: the watchdog (armed, and retrying a
// refused Open) must not tick into a form that is going away, nor call the closing control.
TEST_F(LauncherForm, AControlThatPumpsMessagesWhileItClosesFindsAFormThatCallsNothing)
{
    script.result_value = VARIANT_FALSE; // Open refused: each tick would try again
    int ticks_seen_while_closing = 0;
    script.during_close = [&] {
        const auto calls_before = record.calls.size();
        // Longer than a watchdog period, dispatching whatever comes, as such controls do.
        const auto end = ::GetTickCount64() + 1500;
        while (::GetTickCount64() < end) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&message);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        ticks_seen_while_closing = static_cast<int>(record.calls.size() - calls_before);
    };
    application app;
    std::vector<std::wstring> errors;
    set_error_reporter([&](std::exception_ptr e) { errors.push_back(describe_exception(e)); });
    {
        main_form form(app, {}, simulator_present, folder_rule::any_number);
        form.show();
        ASSERT_TRUE(form.find<timer>(L"Timer1").enabled());
    }
    EXPECT_EQ(ticks_seen_while_closing, 0) << "the control was called while it closed";
    const auto close = std::find(record.calls.begin(), record.calls.end(), "Close(nosave)");
    ASSERT_NE(close, record.calls.end());
    EXPECT_EQ(std::count(close, record.calls.end(), "Invoke"), 0);
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace orva::test
