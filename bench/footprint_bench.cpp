#include "bench/footprint_bench.h"

#include "bench/figures.h"
#include "bench/memory_parts.h"
#include "bench/process_probe.h"
#include "bench/waiting_launcher.h"
#include "launcher/process_scan.h"
#include "platform/basics/text.h"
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

void report_parts(const std::string& who, const memory_parts& parts)
{
    const std::pair<const char*, const memory_part&> named[] = {
        {"image", parts.image}, {"mapped", parts.mapped}, {"private", parts.private_}};
    for (const auto& [name, part] : named) {
        report("memory_" + who + "_" + name + "_committed_kb", static_cast<double>(part.committed_kb), "KB");
        if (parts.resident_known)
            report("memory_" + who + "_" + name + "_resident_kb", static_cast<double>(part.resident_kb), "KB");
    }
    report("memory_" + who + "_threads", parts.threads, "threads");
    report("memory_" + who + "_modules", static_cast<double>(parts.modules.size()), "modules");
}

// Where the launcher's memory differs from the bare host's: each kind of region, its threads, and
// the modules only it has loaded (named in the unit column, so the table can list them).
void report_memory_parts(HANDLE launcher, HANDLE bare_control)
{
    const auto ours = read_memory_parts(launcher);
    const auto bare = read_memory_parts(bare_control);
    report_parts("launcher", ours);
    report_parts("bare_control", bare);
    report("memory_launcher_only_modules", 0, narrow(modules_only_in(ours, bare)));
    report("memory_bare_control_only_modules", 0, narrow(modules_only_in(bare, ours)));
}

} // namespace

void run_memory_bench()
{
    test::temp_folder folder(L"bench-memory");
    const auto bare_exe = test::copy_from_bin(L"bench_bare_window.exe", folder.path(), L"bench_bare_window.exe");
    const std::wstring lifetime = L"120";
    const test::child_process bare(bare_exe, lifetime);
    const test::child_process bare_control(bare_exe, L"--control " + lifetime);
    waiting_launcher session(folder.path());
    progress("memory after " + std::to_string(settle_ms / 1000) + " s");
    ::Sleep(settle_ms);

    const auto launcher = sample_process(session.launcher().handle());
    const auto bare_sample = sample_process(bare.handle());
    const auto bare_control_sample = sample_process(bare_control.handle());
    report("memory_launcher_kb", static_cast<double>(launcher.peak_working_set_kb), "KB");
    report("memory_bare_kb", static_cast<double>(bare_sample.peak_working_set_kb), "KB");
    report("memory_bare_control_kb", static_cast<double>(bare_control_sample.peak_working_set_kb), "KB");
    // The launcher hosts a control, so OLE, its manifest and the control itself are its floor; the
    // plain window shows their share.
    report("memory_ratio", ratio(launcher.peak_working_set_kb, bare_control_sample.peak_working_set_kb), "x");
    report("memory_launcher_now_kb", static_cast<double>(launcher.working_set_kb), "KB");
    report("memory_bare_control_now_kb", static_cast<double>(bare_control_sample.working_set_kb), "KB");
    report_memory_parts(session.launcher().handle(), bare_control.handle());
}

void run_idle_cpu_bench(int idle_seconds)
{
    test::temp_folder folder(L"bench-idle");
    const auto bare_exe = test::copy_from_bin(L"bench_bare_window.exe", folder.path(), L"bench_bare_window.exe");
    const auto lifetime = std::to_wstring(idle_seconds + 120);
    const test::child_process bare(bare_exe, lifetime);
    const test::child_process bare_walking(bare_exe, L"--walk " + lifetime);
    waiting_launcher session(folder.path());
    progress("idle CPU over " + std::to_string(idle_seconds) + " s");
    ::Sleep(settle_ms);

    const auto launcher_before = sample_process(session.launcher().handle());
    const auto bare_before = sample_process(bare.handle());
    const auto bare_walking_before = sample_process(bare_walking.handle());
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
