#include "bench/soak_bench.h"

#include "bench/figures.h"
#include "bench/process_probe.h"
#include "bench/waiting_launcher.h"
#include "platform/error.h"
#include "tests/support/box_watcher.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orva::bench {
namespace {

using namespace std::chrono_literals;

constexpr int flood_events = 10000;
// The launcher is sampled this long after the flood has been sent, well before the start
// signal that the simulator sends 3 s after it.
constexpr DWORD after_flood_ms = 1000;
constexpr DWORD soak_interval_ms = 10000;

std::wstring flood_script()
{
    return L"--script \"wait-subscribed; wait 1000; flood " + std::to_wstring(flood_events) + L"; wait 3000; sim 1\"";
}

struct sample_range {
    process_sample first, last;
    DWORD max_handles = 0;
    size_t max_working_set_kb = 0;
    bool empty = true;

    void add(const process_sample& s)
    {
        if (empty)
            first = s;
        empty = false;
        last = s;
        max_handles = std::max(max_handles, s.handles);
        max_working_set_kb = std::max(max_working_set_kb, s.working_set_kb);
    }
};

void report_range(const std::string& prefix, const sample_range& r)
{
    report(prefix + "_handles_first", r.first.handles, "handles");
    report(prefix + "_handles_last", r.last.handles, "handles");
    report(prefix + "_handles_max", r.max_handles, "handles");
    report(prefix + "_ws_first_kb", static_cast<double>(r.first.working_set_kb), "KB");
    report(prefix + "_ws_last_kb", static_cast<double>(r.last.working_set_kb), "KB");
    report(prefix + "_ws_max_kb", static_cast<double>(r.max_working_set_kb), "KB");
}

// Samples the launcher every 100 ms until the simulator has logged the whole flood.
void sample_through_flood(waiting_launcher& session, sample_range& range)
{
    const size_t all_sent = 1 + flood_events;  // the state sent on subscribing, then the flood
    const bool sent = test::eventually(
        [&] {
            range.add(sample_process(session.launcher().handle()));
            return session.simulator().count_log("sent event ") >= all_sent;
        },
        60s);
    if (!sent)
        throw error(L"the simulator did not send the whole flood");
}

size_t addon_starts_after_exit(waiting_launcher& session)
{
    if (!session.launcher().wait(30s))
        throw error(L"the launcher did not end after the start signal");
    test::eventually([&] { return !session.install().addon_starts().empty(); }, 5s);
    ::Sleep(500);  // a second start, were there one, would show up by now
    return session.install().addon_starts().size();
}

} // namespace

void run_flood_soak()
{
    progress("flood: " + std::to_string(flood_events) + " ignored events, then the start signal");
    test::temp_folder folder(L"bench-flood");
    waiting_launcher session(folder.path(), flood_script());
    const test::box_watcher boxes(session.launcher().id());
    ::Sleep(500);  // inside the simulator's first wait: the launcher has taken the current state

    sample_range range;
    range.add(sample_process(session.launcher().handle()));
    sample_through_flood(session, range);
    ::Sleep(after_flood_ms);
    range.add(sample_process(session.launcher().handle()));
    report_range("flood", range);

    report("flood_addon_starts", static_cast<double>(addon_starts_after_exit(session)), "starts");
    report("flood_boxes", static_cast<double>(boxes.boxes().size()), "boxes");
}

void run_wait_soak(int seconds)
{
    progress("long wait: " + std::to_string(seconds) + " s, sampled every " + std::to_string(soak_interval_ms / 1000) +
             " s");
    test::temp_folder folder(L"bench-soak");
    waiting_launcher session(folder.path(), L"--lifetime-s " + std::to_wstring(seconds + 120));
    sample_range range;
    const DWORD total_ms = static_cast<DWORD>(seconds) * 1000;
    range.add(sample_process(session.launcher().handle()));
    for (DWORD waited_ms = 0; waited_ms < total_ms;) {
        const DWORD pause = std::min(soak_interval_ms, total_ms - waited_ms);
        ::Sleep(pause);
        waited_ms += pause;
        range.add(sample_process(session.launcher().handle()));
    }
    report("soak_seconds", seconds, "s");
    report_range("soak", range);
    report("soak_cpu_percent", cpu_percent(range.first, range.last), "%");
}

} // namespace orva::bench
