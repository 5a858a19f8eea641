#include "bench/waiting_launcher.h"

#include "platform/basics/error.h"

#include <optional>
#include <string_view>

namespace orva::bench {

using namespace std::chrono_literals;

namespace {

constexpr wchar_t simulator_exe[] = L"prepar3d.exe";

} // namespace

test::stand_in_simulator serving_simulator(const std::filesystem::path& folder, const std::wstring& arguments)
{
    std::filesystem::create_directories(folder);
    test::stand_in_simulator simulator(folder, simulator_exe, arguments);
    if (!simulator.wait_until_serving())
        throw error(L"the stand-in simulator did not start serving");
    return simulator;
}

std::filesystem::path simulator_log(const std::filesystem::path& folder)
{
    return folder / (std::wstring(simulator_exe) + L".log");
}

void wait_for_subscriptions(const test::stand_in_simulator& simulator, size_t count, std::chrono::milliseconds timeout)
{
    if (!test::eventually([&] { return simulator.count_log("subscribe id=333 name=Sim") >= count; }, timeout))
        throw error(L"the launcher did not subscribe to Sim");
}

test::launcher_install bench_install(const std::filesystem::path& folder)
{
    test::launcher_install install(folder, false);
    test::copy_from_bin(L"bench_held_addon.exe", folder, L"ORVA.exe");
    return install;
}

waiting_launcher::waiting_launcher(const std::filesystem::path& folder, const std::wstring& simulator_arguments)
    : folder_(folder), simulator_(serving_simulator(folder, simulator_arguments)),
      install_(bench_install(folder / L"Launcher")), launcher_(install_.start())
{
    wait_for_subscriptions(simulator_, 1, 30s);
}

namespace {

std::optional<long long> logged_sim_start_us(const test::stand_in_simulator& simulator)
{
    constexpr std::string_view start_signal = "sent event group=0 id=333 data=1 t_us=";
    for (const auto& line : simulator.log_lines()) {
        if (line.compare(0, start_signal.size(), start_signal) == 0)
            return std::stoll(line.substr(start_signal.size()));
    }
    return std::nullopt;
}

} // namespace

long long sim_start_sent_us(const test::stand_in_simulator& simulator)
{
    // The simulator logs an event once the pipe has taken it, so whoever reads the pipe (the
    // launcher, and the ORVA.exe it starts) may be done before the line is written. The line is
    // one write: it shows whole or not at all.
    std::optional<long long> sent_us;
    if (!test::eventually([&] { return (sent_us = logged_sim_start_us(simulator)).has_value(); }, 10s))
        throw error(L"the simulator logged no Sim = 1");
    return *sent_us;
}

} // namespace orva::bench
