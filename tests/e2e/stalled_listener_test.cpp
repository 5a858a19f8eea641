// A listener that owns the debug channel and never reads it holds the launcher up nowhere: the
// launcher subscribes, starts ORVA on Sim = 1 as quickly as with nobody listening, and ends
// within the end's bound. The trace cannot be read here (the stalled listener owns the channel):
// the simulator's log and the add-on's record tell what happened.
#include "stand_ins/protocol/qpc_clock.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace orva::test;

bool channel_owned()
{
    const orva::unique_kernel_handle data_ready(::OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_DATA_READY"));
    return static_cast<bool>(data_ready);
}

std::optional<long long> sim_start_sent_us(const stand_in_simulator& simulator)
{
    constexpr std::string_view start_signal = "sent event group=0 id=333 data=1 t_us=";
    for (const auto& line : simulator.log_lines()) {
        if (line.compare(0, start_signal.size(), start_signal) == 0)
            return std::stoll(line.substr(start_signal.size()));
    }
    return std::nullopt;
}

TEST(StalledListener, NeitherTheStartNorTheEndWaitsForIt)
{
    const registered_stand_in_control control;
    child_process listener(bin_folder() / L"stalled_listener.exe");
    ASSERT_TRUE(eventually(channel_owned, 20s)) << "the stalled listener did not take the channel";

    temp_folder world(L"stalled listener");
    stand_in_simulator simulator(world.path(), L"prepar3d.exe", L"--script \"wait-subscribed; sim 1\"");
    ASSERT_TRUE(simulator.wait_until_serving()) << "the stand-in simulator did not start serving";
    const launcher_install install(world / L"Launcher");
    auto launcher = install.start();
    // Each of a start's dozen lines would wait 10 s for the listener: more than two minutes.
    EXPECT_EQ(launcher.wait(60s), std::optional<DWORD>(0));
    const long long ended_us = orva::stand_in::qpc_microseconds();

    const auto starts = addon_starts_after_end(install, {launcher.id()});
    ASSERT_EQ(starts.size(), 1u);
    const auto sent_us = sim_start_sent_us(simulator);
    ASSERT_TRUE(sent_us) << "the simulator logged no Sim = 1";
    const long long started_us = std::stoll(starts.front().at("t_us"));
    // Generous against a loaded machine; one line held by the listener would take 10 s.
    EXPECT_LT(started_us - *sent_us, 3'000'000) << "ORVA started late after Sim = 1";
    EXPECT_LT(ended_us - started_us, 5'000'000) << "the launcher ended late after starting ORVA";
    EXPECT_TRUE(listener.running()) << "the listener went away during the test";
}

} // namespace
