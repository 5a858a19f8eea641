#include "bench/scan_bench.h"

#include "bench/figures.h"
#include "bench/process_probe.h"
#include "launcher/process_scan.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/qpc_clock.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <windows.h>
#include <tlhelp32.h>

#include <iterator>
#include <vector>

namespace orva::bench {
namespace {

using test::child_process;

// What any program pays to look at the process list once: snapshot, walk to the end, close.
size_t bare_toolhelp_walk() noexcept
{
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    size_t seen = 0;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        ++seen;
    return seen;
}

// The 8-bit walk the launcher itself uses, without its name checks: tells the cost of the
// entry form apart from the cost of the launcher's own code.
size_t bare_toolhelp_walk_8bit() noexcept
{
    const auto& api = orva::system_toolhelp();
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || !api.first || !api.next)
        return 0;
    orva::process_entry entry{};
    entry.dwSize = sizeof(entry);
    size_t seen = 0;
    for (BOOL more = api.first(snapshot.get(), &entry); more; more = api.next(snapshot.get(), &entry))
        ++seen;
    return seen;
}

std::vector<child_process> start_idle_processes(const test::temp_folder& folder, int count)
{
    const auto exe = test::copy_from_bin(L"stand_in_idle.exe", folder.path(), L"stand_in_idle.exe");
    std::vector<child_process> idle;
    idle.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        idle.emplace_back(exe, L"600");
    return idle;
}

template <typename Call>
double microseconds_of(Call call)
{
    const auto start = stand_in::qpc_microseconds();
    call();
    return static_cast<double>(stand_in::qpc_microseconds() - start);
}

// Timed side by side: the launcher's call, then its two bare counterparts.
using scan_call = void (*)();
constexpr scan_call scan_calls[] = {
    [] { orva::simulator_running(); },
    [] { bare_toolhelp_walk(); },
    [] { bare_toolhelp_walk_8bit(); },
};
constexpr size_t call_count = std::size(scan_calls);

// Interleaved, the order rotating every round, so drift and cache effects hit all alike.
std::vector<std::vector<double>> time_scan_rounds(int rounds)
{
    std::vector<std::vector<double>> times(call_count);
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < call_count; ++k) {
            const size_t which = (static_cast<size_t>(round) + k) % call_count;
            times[which].push_back(microseconds_of(scan_calls[which]));
        }
    }
    return times;
}

void report_scan_cost(int extra_processes, int rounds)
{
    test::temp_folder folder(L"bench-scan");
    progress("starting " + std::to_string(extra_processes) + " idle processes");
    const auto idle = start_idle_processes(folder, extra_processes);
    ::Sleep(3000); // let them finish starting, so their start-up does not disturb the timings
    report("scan_processes", static_cast<double>(bare_toolhelp_walk()), "processes");

    progress("timing " + std::to_string(rounds) + " rounds of scans");
    time_scan_rounds(10); // warm-up
    const auto times = time_scan_rounds(rounds);
    const double launcher = median(times[0]), bare = median(times[1]), bare_8bit = median(times[2]);
    report("scan_launcher_us", launcher, "us");
    report("scan_bare_us", bare, "us");
    report("scan_bare_8bit_us", bare_8bit, "us");
    report("scan_ratio", bare > 0 ? launcher / bare : 0, "x");
}

} // namespace

void run_scan_bench(const scan_settings& settings)
{
    report_scan_cost(settings.extra_processes, settings.rounds);
}

// With only the prefix's own processes left: the list a launcher usually walks.
void run_handle_growth_bench(int calls)
{
    progress("handle growth over " + std::to_string(calls) + " detection calls");
    orva::simulator_running(); // first use looks up the Tool Help functions
    report("scan_short_list_processes", static_cast<double>(bare_toolhelp_walk()), "processes");
    const auto start = sample_process(::GetCurrentProcess());
    for (int i = 0; i < calls; ++i)
        orva::simulator_running();
    const auto end = sample_process(::GetCurrentProcess());
    report("handle_count_before", start.handles, "handles");
    report("handle_growth", static_cast<double>(end.handles) - static_cast<double>(start.handles), "handles");
    // What one watchdog tick costs the launcher, in time and in its own CPU.
    report("scan_short_list_us", static_cast<double>(end.taken_us - start.taken_us) / calls, "us");
    report("scan_short_list_cpu_us", (end.cpu_seconds - start.cpu_seconds) * 1e6 / calls, "us");
}

} // namespace orva::bench
