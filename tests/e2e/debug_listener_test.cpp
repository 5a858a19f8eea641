// The tests' listener on the debug channel, which runs under the CTest resource lock debug_channel.
#include "platform/trace/debug_channel.h"
#include "platform/trace/debug_channel_writer.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/debug_listener.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using namespace std::chrono_literals;

// A listener that has gone leaves its buffer to the writers still waiting on it, for as long as
// lines keep coming. The next test's listener reads on instead of failing for a channel that no
// listener owns; a listener of the user's (the trace command) still refuses it.
TEST(DebugListener, TakesOverABufferThatWritersKeptAfterItsListenerWent)
{
    orva::unique_kernel_handle kept_by_a_writer;
    {
        const orva::debug_channel gone;
        kept_by_a_writer.reset(::OpenFileMappingW(FILE_MAP_WRITE, FALSE, orva::debug_buffer_name));
        ASSERT_TRUE(kept_by_a_writer);
    }
    EXPECT_THROW(orva::debug_channel(), orva::debug_channel_taken);

    const orva::test::debug_listener listener;
    EXPECT_TRUE(orva::write_to_debug_channel(L"a line after the take-over", 5000));
    EXPECT_TRUE(listener.wait_for_line(::GetCurrentProcessId(), L"a line after the take-over", 10s));
}

} // namespace
