// The trace's own thread: a caller never waits for the channel, lines keep their order, a channel
// that does not take a line costs one wait and then none, and what is dropped is counted and said.
#include "platform/trace/trace_writer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using orva::unique_kernel_handle;

unique_kernel_handle manual_event()
{
    return unique_kernel_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

orva::trace_entry line(std::wstring text)
{
    return {{}, std::move(text)};
}

// A debug channel whose listener is held: each line waits until `open` is set (or is refused at
// once while `refusing`, or taken at the end of its wait while `late`), and says so through
// `entered`. The log records what was left of the batch's time.
struct held_channel {
    std::mutex lock;
    std::vector<std::wstring> taken;
    std::vector<DWORD> waits;
    std::vector<std::wstring> logged;
    std::vector<DWORD> log_time_left;
    bool refusing = false;
    bool late = false;
    unique_kernel_handle entered = manual_event();
    unique_kernel_handle open = manual_event();

    orva::trace_outlets outlets()
    {
        return {[this](std::wstring_view text, DWORD wait_ms) {
                    {
                        std::lock_guard hold(lock);
                        waits.push_back(wait_ms);
                        if (refusing)
                            return false;
                    }
                    if (late)
                        ::Sleep(wait_ms);
                    ::SetEvent(entered.get());
                    ::WaitForSingleObject(open.get(), INFINITE);
                    std::lock_guard hold(lock);
                    taken.emplace_back(text);
                    return true;
                },
                [this](const std::vector<orva::trace_entry>& batch, orva::deadline until) {
                    std::lock_guard hold(lock);
                    log_time_left.push_back(until.left());
                    for (const auto& entry : batch)
                        logged.push_back(entry.text);
                }};
    }
};

constexpr DWORD ample_ms = 30000; // under emulation the writer's thread may run late

TEST(TraceWriter, AHeldChannelNeverHoldsTheCallerAndAFullQueueIsCountedInOrder)
{
    held_channel channel;
    orva::trace_writer writer(channel.outlets(), 4);
    writer.post(line(L"first"));
    ASSERT_EQ(::WaitForSingleObject(channel.entered.get(), ample_ms), WAIT_OBJECT_0);
    // The writer is stuck in the channel with "first": these queue up, or are dropped past the bound.
    for (const auto* text : {L"2", L"3", L"4", L"5", L"6", L"7"})
        writer.post(line(text));
    EXPECT_FALSE(writer.flush(0)) << "the held line counted as written";
    ::SetEvent(channel.open.get());
    ASSERT_TRUE(writer.flush(ample_ms));
    const std::vector<std::wstring> expected = {
        L"first", L"2", L"3", L"4", L"5", L"2 lines were dropped: more were traced at once than the trace holds"};
    EXPECT_EQ(channel.taken, expected);
    EXPECT_EQ(channel.logged, expected) << "the log file keeps the same lines, in the same order";
}

TEST(TraceWriter, AStalledListenerCostsOneWaitAndTheLinesItMissedAreSaidOnceItReadsAgain)
{
    held_channel channel;
    ::SetEvent(channel.open.get());
    channel.refusing = true;
    orva::trace_writer writer(channel.outlets(), 16, 500);
    for (const auto* text : {L"a", L"b", L"c"})
        writer.post(line(text));
    ASSERT_TRUE(writer.flush(ample_ms));
    {
        std::lock_guard hold(channel.lock);
        channel.refusing = false;
        // The first line waited; once refused, the rest (the missed count too) are offered without a wait.
        EXPECT_EQ(channel.waits.front(), 500u);
        for (size_t i = 1; i < channel.waits.size(); ++i)
            EXPECT_EQ(channel.waits[i], 0u) << "offer " << i;
        EXPECT_TRUE(channel.taken.empty());
    }
    writer.post(line(L"d"));
    writer.post(line(L"e"));
    ASSERT_TRUE(writer.flush(ample_ms));
    const std::vector<std::wstring> expected = {
        L"3 lines were not delivered: the debug channel's listener did not take them within 500 ms", L"d", L"e"};
    EXPECT_EQ(channel.taken, expected);
    EXPECT_EQ(channel.waits.back(), 500u) << "a listener that reads again is waited for again";
    EXPECT_EQ(channel.logged.size(), 5u) << "the log file keeps the lines the channel missed";
}

// The end's time is one for all the waits of its lines: a listener that takes each line at the
// last moment, and the log's lock, get what is left of it, not each a wait of their own.
TEST(TraceWriter, EveryWaitOfTheQueuedLinesFitsInTheTimeTheyAreGiven)
{
    held_channel channel;
    ::SetEvent(channel.open.get());
    channel.late = true;
    constexpr DWORD within = 600;
    orva::trace_writer writer(channel.outlets(), 16, 60000, orva::writer_thread::served);
    for (const auto* text : {L"a", L"b", L"c"})
        writer.post(line(text));
    writer.write_queued(within);
    std::lock_guard hold(channel.lock);
    ASSERT_EQ(channel.taken.size(), 3u);
    DWORD waited = 0;
    for (const DWORD wait : channel.waits)
        waited += wait;
    // (Less than two lines' worth: the tick clock may round a wait's end by a tick.)
    EXPECT_LT(waited, 2 * within) << "each line waited as if alone";
    ASSERT_EQ(channel.log_time_left.size(), 1u);
    EXPECT_LE(channel.log_time_left[0], within);
}

} // namespace
