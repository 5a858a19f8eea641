// The end's bound: once armed, the guard acts at the bound unless the teardown finished first,
// names the call into the control that was running, and uses the exit code last decided. While a
// call into the control does not return it looks for the simulator, and ends once it has gone. A
// step the end must not skip is taken exactly once, by the guard or by whoever lifted it.
#include "platform/end/end_guard.h"
#include "platform/trace/trace_writer.h"
#include "platform/basics/unique_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the guard did when it ended the process, instead of ending the test's process.
struct end_record {
    std::mutex lock;
    std::optional<orva::end_cause> cause;
    std::optional<std::wstring> call;
    int exit_code = -1;
    int times = 0;
    ULONGLONG at = 0;
    orva::unique_kernel_handle acted{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    orva::end_guard::action action()
    {
        return [this](orva::end_cause why, const wchar_t* running, int code) {
            std::lock_guard guard(lock);
            at = ::GetTickCount64();
            cause = why;
            call = running ? running : L"(none)";
            exit_code = code;
            ++times;
            ::SetEvent(acted.get());
        };
    }
    // Generous: under emulation the guard's thread may run late; the bound itself is the product's.
    bool wait() const { return ::WaitForSingleObject(acted.get(), 30000) == WAIT_OBJECT_0; }
};

orva::unique_kernel_handle manual_event()
{
    return orva::unique_kernel_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// Lets a step the test holds go at the end of its scope, and waits until it has gone, so that no
// thread of the test outlives what it uses.
struct released_at_scope_end {
    HANDLE release;
    HANDLE done;
    ~released_at_scope_end()
    {
        ::SetEvent(release);
        ::WaitForSingleObject(done, 30000);
    }
};

TEST(EndGuard, ATeardownCallThatNeverReturnsIsCutShortAtTheBound)
{
    end_record record;
    {
        orva::end_guard guard(50, record.action());
        const orva::guarded_call close(L"Close");
        guard.arm(0);
        guard.arm(3); // the exit code decided later counts
        ASSERT_TRUE(record.wait()) << "the guard never acted";
    }
    EXPECT_EQ(record.cause, std::optional<orva::end_cause>(orva::end_cause::bound));
    EXPECT_EQ(record.call, std::optional<std::wstring>(L"Close"));
    EXPECT_EQ(record.exit_code, 3);
    EXPECT_EQ(record.times, 1);
    EXPECT_EQ(orva::guarded_call::current(), nullptr) << "the call's mark outlived it";
}

// Neither at the end request, nor long after the bound: counted from the first arm.
TEST(EndGuard, ActsAtItsBoundNeitherEarlierNorMuchLater)
{
    constexpr DWORD bound = 1500;
    end_record record;
    orva::end_guard guard(bound, record.action());
    const ULONGLONG armed_at = ::GetTickCount64();
    guard.arm(0);
    ASSERT_TRUE(record.wait()) << "the guard never acted";
    const ULONGLONG took = record.at - armed_at;
    EXPECT_GE(took + 20, bound) << "the guard acted before its bound"; // 20 ms: the tick's granularity
    EXPECT_LT(took, bound * 3 / 2) << "the guard waited well past its bound";
}

TEST(EndGuard, NothingHappensWithoutAnEndRequestOrOnceTheTeardownFinished)
{
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed, then lifted" : "never armed");
        end_record record;
        {
            orva::end_guard guard(0, record.action()); // a bound of 0: only a lift before it saves the process
            if (armed) {
                EXPECT_TRUE(guard.lift());
                guard.arm(0);
            }
        } // the guard's thread has ended here
        EXPECT_EQ(record.times, 0);
    }
}

// A process-list look for the guard: counts its looks; the simulator runs for the first `running`.
struct fake_looks {
    std::atomic<int> looks{0};
    int running = 0;
    orva::end_guard::simulator_look look()
    {
        return [this] { return ++looks > running; };
    }
};

// The GUI thread stuck in a call into the control, before or after the end request: the guard
// takes a fresh look each period, and ends with 0 once the simulator has gone. While no call runs
// it takes none.
TEST(EndGuard, ACallThatNeverReturnsEndsOnceTheSimulatorHasGone)
{
    constexpr DWORD period = 20;
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "after the end request" : "before the end request");
        end_record record;
        fake_looks processes;
        processes.running = 3;
        orva::end_guard guard(60000, record.action(), period);
        guard.watch_stuck_calls(processes.look());
        ::Sleep(period * 5);
        EXPECT_EQ(processes.looks, 0) << "looked while no call was running";
        if (armed)
            guard.arm(0);
        const orva::guarded_call open(armed ? L"Close" : L"Open");
        ASSERT_TRUE(record.wait()) << "the guard never ended the stuck launcher";
        EXPECT_EQ(record.cause, std::optional<orva::end_cause>(orva::end_cause::simulator_gone));
        EXPECT_EQ(record.call, std::optional<std::wstring>(armed ? L"Close" : L"Open"));
        EXPECT_EQ(record.exit_code, 0);
        EXPECT_EQ(processes.looks, processes.running + 1)
            << "one look per period, the simulator running in all but the last";
    }
}

// The debug channel of a trace the guard serves: records each line taken and the thread that
// delivered it; while stalled it takes nothing and holds each offer for its whole wait.
struct served_channel {
    std::mutex lock;
    std::vector<std::wstring> taken;
    std::vector<DWORD> by_thread;
    std::atomic<bool> stalled{false};

    orva::trace_outlets outlets()
    {
        return {[this](std::wstring_view text, DWORD wait_ms) {
                    if (stalled) {
                        ::Sleep(wait_ms);
                        return false;
                    }
                    std::lock_guard hold(lock);
                    taken.emplace_back(text);
                    by_thread.push_back(::GetCurrentThreadId());
                    return true;
                },
                {}};
    }
    // The thread that delivered `text`, once it has been taken (0 if it never was).
    DWORD delivered_by(const std::wstring& text)
    {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard hold(lock);
                for (size_t k = 0; k < taken.size(); ++k) {
                    if (taken[k] == text)
                        return by_thread[k];
                }
            }
            ::Sleep(10);
        }
        return 0;
    }
};

orva::trace_entry line(const wchar_t* text)
{
    return {{}, text};
}

// The launcher's only thread besides the GUI thread writes its lines: while it waits, once the
// teardown has finished (the shell may be asked next), and at the end, from the action itself.
TEST(EndGuard, ServesTheTraceBeforeAndAfterTheLiftAndAtTheEnd)
{
    served_channel channel;
    orva::trace_writer writer(channel.outlets(), 16, 500, orva::writer_thread::served);
    const DWORD caller = ::GetCurrentThreadId();
    {
        end_record record;
        orva::end_guard guard(60000, record.action(), 20, &writer);
        writer.post(line(L"waiting"));
        const DWORD guard_thread = channel.delivered_by(L"waiting");
        EXPECT_NE(guard_thread, 0u) << "the guard never wrote the line";
        EXPECT_NE(guard_thread, caller);
        guard.arm(0);
        ASSERT_TRUE(guard.lift());
        writer.post(line(L"after the teardown"));
        EXPECT_EQ(channel.delivered_by(L"after the teardown"), guard_thread);
    }
    bool flushed = false;
    end_record record;
    orva::end_guard guard(
        0,
        [&](orva::end_cause, const wchar_t*, int) {
            writer.post(line(L"exit code 0"));
            flushed = writer.flush(30000); // on the guard's own thread, as the process's end does
            ::SetEvent(record.acted.get());
        },
        20, &writer);
    guard.arm(0);
    ASSERT_TRUE(record.wait()) << "the guard never acted";
    EXPECT_TRUE(flushed) << "the flush waited for the thread that was flushing";
    EXPECT_NE(channel.delivered_by(L"exit code 0"), 0u);
}

// A listener that takes nothing, with a channel wait far past the bound: the guard offers the
// lines no longer than what is left of the bound, and ends at the bound. Half a bound more is
// allowed for the guard's thread waking late under emulation; a line held for the channel's whole
// wait would take a minute.
TEST(EndGuard, AStalledListenerOfTheServedTraceNeverPushesTheEndPastItsBound)
{
    constexpr DWORD bound = 1000;
    served_channel channel;
    channel.stalled = true;
    orva::trace_writer writer(channel.outlets(), 16, 60000, orva::writer_thread::served);
    end_record record;
    orva::end_guard guard(bound, record.action(), 1000, &writer);
    const ULONGLONG armed_at = ::GetTickCount64();
    guard.arm(0);
    writer.post(line(L"ending"));
    ASSERT_TRUE(record.wait()) << "the guard never acted";
    EXPECT_LT(record.at - armed_at, bound * 3 / 2) << "the guard waited for the listener past its bound";
    EXPECT_EQ(record.cause, std::optional<orva::end_cause>(orva::end_cause::bound));
}

// The lift and the bound at the same moment, each outcome made to happen: the lift put right
// before the guard's decision wins (the guard then never ends the process, nor takes the last
// step, and goes on writing the trace's lines while the GUI thread asks the shell); a lift that
// comes once the guard has decided loses, and returns only once the guard has taken the last step
// and ended.
TEST(EndGuard, ALiftAndTheBoundAtOnceNeverEndTheProcessDuringTheShellCall)
{
    for (const bool lift_first : {true, false}) {
        SCOPED_TRACE(lift_first ? "the lift right before the guard's decision" : "the lift right after it");
        served_channel channel;
        orva::trace_writer writer(channel.outlets(), 16, 500, orva::writer_thread::served);
        std::atomic<bool> in_shell{false};
        std::atomic<int> shell_calls{0};
        std::atomic<bool> ended_in_shell{false};
        std::atomic<int> ends{0};
        std::atomic<DWORD> guard_thread{0};
        const auto deciding = manual_event();
        const auto lifted = manual_event();
        const auto in_step = manual_event();
        const auto shell = [&] {
            in_shell = true;
            ++shell_calls;
            ::SetEvent(in_step.get());
            ::Sleep(2);
            in_shell = false;
        };
        {
            orva::end_guard guard(
                0,
                [&](orva::end_cause, const wchar_t*, int) {
                    ended_in_shell = ended_in_shell || in_shell;
                    ++ends;
                },
                1000, &writer);
            guard.set_last_step(shell);
            guard.before_deciding([&] {
                guard_thread = ::GetCurrentThreadId();
                ::SetEvent(deciding.get());
                if (lift_first)
                    ::WaitForSingleObject(lifted.get(), 30000);
            });
            guard.arm(0); // a bound of 0: the guard decides at once
            ASSERT_EQ(::WaitForSingleObject((lift_first ? deciding : in_step).get(), 30000), WAIT_OBJECT_0);
            const bool lift_won = guard.lift();
            ::SetEvent(lifted.get());
            EXPECT_EQ(lift_won, lift_first);
            if (lift_won) {
                shell(); // the GUI thread asks the shell itself
                writer.post(line(L"asked the shell"));
                EXPECT_EQ(channel.delivered_by(L"asked the shell"), guard_thread.load())
                    << "the guard stopped writing the trace once the lift had won";
            } else {
                EXPECT_EQ(ends, 1) << "the lift returned before the guard had ended";
            }
        }
        EXPECT_EQ(ends, lift_first ? 0 : 1) << "the guard ended the process after a lift";
        EXPECT_FALSE(ended_in_shell) << "the process ended during the shell call";
        EXPECT_EQ(shell_calls, 1) << "the shell was asked " << shell_calls << " times";
    }
}

// The guard's last step runs the shell, whose consent prompt may wait minutes: the trace's lines
// meanwhile go out from the guard's thread, not at the process's end.
TEST(EndGuard, ServesTheTraceWhileItsLastStepRuns)
{
    served_channel channel;
    orva::trace_writer writer(channel.outlets(), 16, 500, orva::writer_thread::served);
    end_record record;
    const auto release = manual_event();
    const auto step_done = manual_event();
    std::atomic<DWORD> guard_thread{0};
    orva::end_guard guard(0, record.action(), 1000, &writer, 60000);
    const released_at_scope_end unblock{release.get(), step_done.get()};
    guard.before_deciding([&] { guard_thread = ::GetCurrentThreadId(); });
    guard.set_last_step([&] {
        writer.post(line(L"asking the shell before the end"));
        ::WaitForSingleObject(release.get(), INFINITE);
        ::SetEvent(step_done.get());
    });
    guard.arm(0);
    const DWORD writer_thread = channel.delivered_by(L"asking the shell before the end");
    EXPECT_NE(writer_thread, 0u) << "the line waited for the end";
    EXPECT_EQ(writer_thread, guard_thread.load());
    EXPECT_EQ(record.times, 0) << "the guard ended during its last step";
    ::SetEvent(release.get());
    ASSERT_TRUE(record.wait()) << "the guard never acted";
}

// A last step that never returns (the shell stuck in the loader, whose lock a control stuck in
// Close holds): the guard runs it on a thread of its own and ends the process at the step's bound
// all the same, with the cause and the call it had.
TEST(EndGuard, ALastStepThatNeverReturnsStillEndsTheProcess)
{
    end_record record;
    const auto release = manual_event();
    const auto step_done = manual_event();
    const auto step_entered = manual_event();
    {
        orva::end_guard guard(0, record.action(), 1000, nullptr, 100);
        const released_at_scope_end unblock{release.get(), step_done.get()};
        guard.set_last_step([&] {
            ::SetEvent(step_entered.get());
            ::WaitForSingleObject(release.get(), INFINITE);
            ::SetEvent(step_done.get());
        });
        const orva::guarded_call close(L"Close");
        guard.arm(4);
        ASSERT_TRUE(record.wait()) << "the guard waited for its last step for good";
        EXPECT_EQ(::WaitForSingleObject(step_entered.get(), 30000), WAIT_OBJECT_0) << "the step was never taken";
        EXPECT_EQ(::WaitForSingleObject(step_done.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the step returned after all";
    }
    EXPECT_EQ(record.cause, std::optional<orva::end_cause>(orva::end_cause::bound));
    EXPECT_EQ(record.call, std::optional<std::wstring>(L"Close"));
    EXPECT_EQ(record.exit_code, 4);
    EXPECT_EQ(record.times, 1);
}

} // namespace
