#include "bench/waiting_launcher.h"

#include "platform/error.h"

#include <string_view>

namespace orva::bench {

using namespace std::chrono_literals;

test::stand_in_simulator serving_simulator(const std::filesystem::path& folder, const std::wstring& arguments)
{
    std::filesystem::create_directories(folder);
    test::stand_in_simulator simulator(folder, L"prepar3d.exe", arguments);
    if (!simulator.wait_until_serving())
        throw error(L"the stand-in simulator did not start serving");
    return simulator;
}

void wait_for_subscriptions(const test::stand_in_simulator& simulator, size_t count,
                            std::chrono::milliseconds timeout)
{
    if (!test::eventually([&] { return simulator.count_log("subscribe id=333 name=Sim") >= count; }, timeout))
        throw error(L"the launcher did not subscribe to Sim");
}

waiting_launcher::waiting_launcher(const std::filesystem::path& folder, const std::wstring& simulator_arguments)
    : simulator_(serving_simulator(folder, simulator_arguments)),
      install_(folder / L"Launcher"),
      launcher_(install_.start())
{
    wait_for_subscriptions(simulator_, 1, 30s);
}

long long sim_start_sent_us(const test::stand_in_simulator& simulator)
{
    constexpr std::string_view start_signal = "sent event group=0 id=333 data=1 t_us=";
    for (const auto& line : simulator.log_lines()) {
        if (line.compare(0, start_signal.size(), start_signal) == 0)
            return std::stoll(line.substr(start_signal.size()));
    }
    throw error(L"the simulator logged no Sim = 1");
}

} // namespace orva::bench
