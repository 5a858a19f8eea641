// The end's bound: once armed, the guard acts at the bound unless the teardown finished first,
// names the call into the control that was running, and uses the exit code last decided.
#include "platform/end_guard.h"
#include "platform/unique_handle.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

namespace {

// What the guard did at its bound, instead of ending the test's process.
struct bound_record {
    std::mutex lock;
    std::optional<std::wstring> call;
    int exit_code = -1;
    int times = 0;
    orva::unique_kernel_handle acted{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    orva::end_guard::at_bound action()
    {
        return [this](const wchar_t* running, int code) {
            std::lock_guard guard(lock);
            call = running ? running : L"(none)";
            exit_code = code;
            ++times;
            ::SetEvent(acted.get());
        };
    }
};

TEST(EndGuard, ATeardownCallThatNeverReturnsIsCutShortAtTheBound)
{
    bound_record record;
    {
        orva::end_guard guard(50, record.action());
        const orva::guarded_call close(L"Close");
        guard.arm(0);
        guard.arm(3);  // the exit code decided later counts
        // Generous: under emulation the guard's thread may run late; the bound itself is the product's.
        ASSERT_EQ(::WaitForSingleObject(record.acted.get(), 30000), WAIT_OBJECT_0) << "the guard never acted";
    }
    EXPECT_EQ(record.call, std::optional<std::wstring>(L"Close"));
    EXPECT_EQ(record.exit_code, 3);
    EXPECT_EQ(record.times, 1);
    EXPECT_EQ(orva::guarded_call::current(), nullptr) << "the call's mark outlived it";
}

TEST(EndGuard, NothingHappensWithoutAnEndRequestOrOnceTheTeardownFinished)
{
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed, then lifted" : "never armed");
        bound_record record;
        {
            orva::end_guard guard(0, record.action());  // a bound of 0: only a lift before it saves the process
            if (armed) {
                guard.lift();
                guard.arm(0);
            }
        }  // the guard's thread has ended here
        EXPECT_EQ(record.times, 0);
    }
}

} // namespace
