// The simulator closed to the launcher gone.
#include "bench/figures.h"
#include "bench/latency_bench.h"
#include "bench/waiting_launcher.h"
#include "platform/basics/error.h"
#include "stand_ins/protocol/qpc_clock.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace orva::bench {
namespace {

using namespace std::chrono_literals;

// In ms, from just before the simulator is ended (its own end is counted in). `phase` moves
// the end against the launcher's watchdog ticks.
double one_exit_ms(const std::filesystem::path& folder, std::chrono::milliseconds phase)
{
    waiting_launcher session(folder);
    ::Sleep(static_cast<DWORD>(phase.count()));
    const auto ending = stand_in::qpc_microseconds();
    session.simulator().end();
    if (!session.launcher().wait(30s))
        throw error(L"the launcher did not end after the simulator ended");
    return static_cast<double>(stand_in::qpc_microseconds() - ending) / 1000;
}

} // namespace

void run_exit_bench(int runs)
{
    progress("exit latency, " + std::to_string(runs) + " runs");
    test::temp_folder root(L"bench-exit");
    std::vector<double> exits;
    for (int i = 0; i < runs; ++i)
        exits.push_back(
            one_exit_ms(root / (L"exit" + std::to_wstring(i)), std::chrono::milliseconds(500 + 1000 * i / runs)));
    report("exit_median_ms", median(exits), "ms");
    report("exit_max_ms", maximum(exits), "ms");
}

} // namespace orva::bench
