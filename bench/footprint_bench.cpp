#include "bench/footprint_bench.h"

#include "bench/figures.h"
#include "bench/process_probe.h"
#include "bench/waiting_launcher.h"
#include "launcher/process_scan.h"
#include "tests/support/temp_folder.h"

#include <string>

namespace orva::bench {
namespace {

// All programs have settled by then: start-up done, waiting for messages.
constexpr DWORD settle_ms = 5000;

double ratio(size_t a, size_t b)
{
    return b ? static_cast<double>(a) / static_cast<double>(b) : 0;
}

// What one watchdog tick's detection call costs in CPU with the same process list: the share
// of the idle figure that the once-a-second look at the process list explains.
void report_detection_cpu()
{
    constexpr int calls = 100;
    const auto before = sample_process(::GetCurrentProcess());
    for (int i = 0; i < calls; ++i)
        orva::simulator_running();
    const auto after = sample_process(::GetCurrentProcess());
    report("idle_detection_cpu_us", (after.cpu_seconds - before.cpu_seconds) * 1e6 / calls, "us");
}

} // namespace

void run_footprint_bench(int idle_seconds)
{
    test::temp_folder folder(L"bench-footprint");
    const auto bare_exe = test::copy_from_bin(L"bench_bare_window.exe", folder.path(), L"bench_bare_window.exe");
    const auto lifetime = std::to_wstring(idle_seconds + 120);
    const test::child_process bare(bare_exe, lifetime);
    const test::child_process bare_control(bare_exe, L"--control " + lifetime);
    const test::child_process bare_walking(bare_exe, L"--walk " + lifetime);
    waiting_launcher session(folder.path());
    progress("memory after " + std::to_string(settle_ms / 1000) + " s, then idle CPU over " +
             std::to_string(idle_seconds) + " s");
    ::Sleep(settle_ms);

    const auto launcher_before = sample_process(session.launcher().handle());
    const auto bare_before = sample_process(bare.handle());
    const auto bare_control_before = sample_process(bare_control.handle());
    const auto bare_walking_before = sample_process(bare_walking.handle());
    report("memory_launcher_kb", static_cast<double>(launcher_before.peak_working_set_kb), "KB");
    report("memory_bare_kb", static_cast<double>(bare_before.peak_working_set_kb), "KB");
    report("memory_bare_control_kb", static_cast<double>(bare_control_before.peak_working_set_kb), "KB");
    // The launcher hosts a control, so OLE, its manifest and the control itself are its floor; the
    // plain window shows their share.
    report("memory_ratio", ratio(launcher_before.peak_working_set_kb, bare_control_before.peak_working_set_kb), "x");

    ::Sleep(static_cast<DWORD>(idle_seconds) * 1000);
    const auto launcher_after = sample_process(session.launcher().handle());
    const auto bare_after = sample_process(bare.handle());
    const auto bare_walking_after = sample_process(bare_walking.handle());
    report("idle_cpu_percent", cpu_percent(launcher_before, launcher_after), "%");
    report("idle_cpu_bare_percent", cpu_percent(bare_before, bare_after), "%");
    report("idle_cpu_bare_walking_percent", cpu_percent(bare_walking_before, bare_walking_after), "%");
    report("memory_launcher_end_kb", static_cast<double>(launcher_after.peak_working_set_kb), "KB");
    report_detection_cpu();
}

} // namespace orva::bench
