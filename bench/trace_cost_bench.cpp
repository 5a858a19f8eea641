#include "bench/trace_cost_bench.h"

#include "bench/figures.h"
#include "bench/process_probe.h"
#include "bench/waiting_launcher.h"
#include "platform/basics/error.h"
#include "platform/trace/log_file.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"
#include "tests/support/debug_listener.h"
#include "tests/support/scenario.h"

#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orva::bench {
namespace {

using namespace std::chrono_literals;

// Used both in the simulator's script and in the count awaited from its log, so the two stay
// equal.
constexpr int flood_events = 10000;
constexpr int flood_runs = 5;

struct variant {
    const char* name;
    const wchar_t* exe; // in the bin folder; installed as ORVALauncher.exe
    bool listener;
};
// The order matters: run_trace_cost_bench picks entries by index, and each name ends a figure's
// name. The last two share an executable, so only the listener sets them apart.
constexpr variant variants[] = {
    {"untraced", L"bench_untraced_launcher.exe", false},
    {"traced", L"ORVALauncher.exe", false},
    {"listened", L"ORVALauncher.exe", true},
};

// Each launcher needs a folder of its own because every variant is installed under the same name.
// ORVA.exe goes beside it, as the launcher builds the add-on's path from its own folder.
test::child_process start_launcher(const std::filesystem::path& folder, const wchar_t* exe)
{
    std::filesystem::create_directories(folder);
    test::copy_from_bin(exe, folder, L"ORVALauncher.exe");
    test::copy_from_bin(L"ORVA.exe", folder, L"ORVA.exe");
    return test::child_process(folder / L"ORVALauncher.exe", {}, std::filesystem::temp_directory_path());
}

struct flood_result {
    double cpu_ms;
    size_t lines;
};

flood_result measure_flood(const variant& v)
{
    test::temp_folder folder(L"bench-trace-flood");
    // Filled before the launcher starts, so start-up lines are caught too. It stays empty for the
    // other variants, which then report 0 lines.
    std::optional<test::debug_listener> listener;
    if (v.listener)
        listener.emplace();
    // The first pause leaves room for the opening sample, the second for the closing one; only
    // then does "sim 1" let the launcher finish.
    auto simulator = serving_simulator(folder.path(), L"--script \"wait-subscribed; wait 3000; flood " +
                                                          std::to_wstring(flood_events) + L"; wait 3000; sim 1\"");
    auto launcher = start_launcher(folder / L"Launcher", v.exe);
    wait_for_subscriptions(simulator, 1, 60s);
    const auto before = settled_sample(launcher.handle());
    // Checked after the sample, not before it: a second logged event by now means that part of the
    // flood's cost may already be in `before`.
    if (simulator.count_log("sent event ") != 1) // only the current state, taken at subscribing
        throw error(L"the flood began before the launcher had settled");
    // The state sent at subscribing counts as well, so the log must reach 1 + 10,000 = 10,001
    // events.
    if (!test::eventually([&] { return simulator.count_log("sent event ") >= 1 + flood_events; }, 120s))
        throw error(L"the simulator did not send the whole flood");
    const auto after = settled_sample(launcher.handle());
    if (!launcher.wait(60s))
        throw error(L"the launcher did not end after the start signal");
    // Counted after the launcher has exited, so the figure covers its whole run and not just the
    // flood.
    const size_t lines = listener ? listener->lines_of(launcher.id()).size() : 0;
    return {(after.cpu_seconds - before.cpu_seconds) * 1000, lines};
}

// The variants take turns, so that the machine's drift (other work on it) falls on all alike.
void run_floods()
{
    std::vector<double> cpu_ms[std::size(variants)];
    // The largest count of all runs; only the listened variant can raise it above 0.
    size_t most_lines = 0;
    for (int run = 0; run < flood_runs; ++run) {
        for (size_t i = 0; i < std::size(variants); ++i) {
            const auto result = measure_flood(variants[i]);
            cpu_ms[i].push_back(result.cpu_ms);
            most_lines = std::max(most_lines, result.lines);
        }
    }
    for (size_t i = 0; i < std::size(variants); ++i)
        report(std::string("trace_flood_cpu_ms_") + variants[i].name, median(cpu_ms[i]), "ms");
    report("trace_flood_lines", static_cast<double>(most_lines), "lines");
}

// One line's own cost, written from here: the launcher's share of a run is this times its
// dozen lines.
double microseconds_per_line()
{
    constexpr int lines = 1000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        trace(L"bench: one line of about the length of the launcher's own lines, 0123456789");
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    // The mean over the loop: 5,000 us spent on 1,000 lines gives 5 us per line.
    return spent.count() / lines;
}

// What a session's lines cost in the log file, on the writer's thread: a dozen lines, each its own
// batch (the launcher's lines come apart in time), each opened, appended and closed, into a file
// that is turned over at its bound now and then.
double log_session_ms()
{
    constexpr int sessions = 200;
    constexpr int lines_per_session = 12;
    test::temp_folder folder(L"bench-trace-log");
    const auto start = std::chrono::steady_clock::now();
    for (int session = 0; session < sessions; ++session) {
        // A new log_file for each session but the same path, so later sessions meet the file that
        // earlier ones left.
        log_file log((folder / L"ORVALauncher").wstring());
        for (int i = 0; i < lines_per_session; ++i) {
            trace_entry line{{}, L"bench: a session's line " + decimal(i) + L", about as long as the launcher's own"};
            ::GetLocalTime(&line.local_time);
            if (!log.append({line}))
                throw error(L"the log file could not be written");
        }
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    // 200 sessions make 2,400 appends; dividing by sessions gives the cost of twelve lines, so 500
    // ms in all is reported as 2.5 ms.
    return spent.count() / sessions;
}

void run_line_cost()
{
    report("trace_line_us", microseconds_per_line(), "us");
    // Must come after the first figure, which is taken without it. It ends with this function,
    // before the floods start.
    const test::debug_listener listener;
    report("trace_line_listened_us", microseconds_per_line(), "us");
    report("trace_log_session_ms", log_session_ms(), "ms");
}

// Launchers waiting side by side over the same span, so they share the machine's noise.
void run_idle(const std::vector<variant>& together, int idle_seconds)
{
    test::temp_folder folder(L"bench-trace-idle");
    std::optional<test::debug_listener> listener;
    // Only the first entry's flag is read, so `together` must not be empty and its entries must
    // agree on `listener`.
    if (together.front().listener)
        listener.emplace();
    // The extra 120 s cover subscribing and sampling, so that the simulator outlives the measured
    // span: 60 s idle gives a lifetime of 180 s.
    auto simulator = serving_simulator(folder.path(), L"--lifetime-s " + std::to_wstring(idle_seconds + 120));
    std::vector<test::child_process> launchers;
    for (size_t i = 0; i < together.size(); ++i)
        launchers.push_back(start_launcher(folder / (L"Launcher" + std::to_wstring(i)), together[i].exe));
    wait_for_subscriptions(simulator, together.size(), 60s);

    // Both vectors follow the order of `launchers`, so index i means the same launcher in the
    // closing loop.
    std::vector<process_sample> before;
    std::vector<size_t> lines_before;
    for (const auto& launcher : launchers) {
        before.push_back(settled_sample(launcher.handle()));
        lines_before.push_back(listener ? listener->lines_of(launcher.id()).size() : 0);
    }
    ::Sleep(static_cast<DWORD>(idle_seconds) * 1000); // the span measured, not a wait for readiness
    for (size_t i = 0; i < launchers.size(); ++i) {
        const auto after = sample_process(launchers[i].handle());
        report(std::string("trace_idle_cpu_percent_") + together[i].name, cpu_percent(before[i], after), "%");
        if (listener) {
            // The difference leaves out start-up lines. The figure's name carries no variant, so a
            // listened group should hold one launcher.
            report("trace_idle_lines",
                   static_cast<double>(listener->lines_of(launchers[i].id()).size() - lines_before[i]), "lines");
        }
    }
}

} // namespace

void run_trace_cost_bench(int idle_seconds)
{
    progress("trace cost: " + std::to_string(flood_runs) + " floods of " + std::to_string(flood_events) +
             " ignored events per variant, then " + std::to_string(idle_seconds) + " s idle twice");
    run_line_cost();
    run_floods();
    // The listened launcher waits in a run of its own, because a listener would be present for its
    // neighbours as well.
    run_idle({variants[0], variants[1]}, idle_seconds);
    run_idle({variants[2]}, idle_seconds);
}

} // namespace orva::bench
