#include "bench/soak_bench.h"

#include "bench/addon_hold.h"
#include "bench/figures.h"
#include "bench/handle_table.h"
#include "bench/process_probe.h"
#include "bench/waiting_launcher.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/messages.h"
#include "tests/support/box_watcher.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orva::bench {
namespace {

using namespace std::chrono_literals;

constexpr int flood_events = 10000;
// The most one flood may take to be sent (the pipe holds the simulator back while the launcher reads):
// a guard against a stuck run, not a goal. Under a CPU emulator a flood takes minutes.
constexpr int flood_limit_s = 300;
constexpr DWORD soak_interval_ms = 10000;
// Right after subscribing the launcher is still taking the current state; the wait starts then.
constexpr DWORD soak_settle_ms = 2000;

// The simulator's go for step `step` of this bench run (unique on the machine while it runs).
long go_number(int step)
{
    return static_cast<long>(::GetCurrentProcessId() % 10000000) * 100 + step;
}

// Several floods: growth over the first alone cannot tell a leak from something made once on
// first use; growth over the later ones can, and whether it stops. Each flood waits for the bench's
// go: the launcher is sampled once it has worked through the one before, and never mid-flood.
std::wstring flood_script(int floods)
{
    // The simulator must outlive every flood, however slowly an emulated or busy launcher takes them.
    std::wstring script =
        L"--lifetime-s " + std::to_wstring(120 + flood_limit_s * floods) + L" --script \"wait-subscribed; ";
    for (int i = 0; i < floods; ++i)
        script += L"wait-go " + std::to_wstring(go_number(i)) + L"; flood " + std::to_wstring(flood_events) + L"; ";
    return script + L"wait-go " + std::to_wstring(go_number(floods)) + L"; sim 1\"";
}

// Lets the simulator take step `step` of the script.
void go(int step)
{
    const auto name = stand_in::go_event_name(go_number(step));
    const unique_kernel_handle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    if (!event || !::SetEvent(event.get()))
        throw_last_error();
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

void report_sample(const std::string& name, const process_sample& s)
{
    report(name + "_handles", s.handles, "handles");
    report(name + "_ws_kb", static_cast<double>(s.working_set_kb), "KB");
}

void report_range(const std::string& prefix, const sample_range& r)
{
    report_sample(prefix + "_first", r.first);
    report_sample(prefix + "_last", r.last);
    report(prefix + "_max_handles", r.max_handles, "handles");
    report(prefix + "_max_ws_kb", static_cast<double>(r.max_working_set_kb), "KB");
}

void report_new_handles(const std::string& name, HANDLE process, const std::set<ULONG_PTR>& before,
                        const std::set<ULONG_PTR>& after)
{
    // The unit column names the kinds, so a growth explains itself in the table.
    report(name,
           static_cast<double>(std::count_if(after.begin(), after.end(), [&](ULONG_PTR h) { return !before.count(h); })),
           narrow(describe_new_handles(process, before, after)));
}

// Counts the simulator's "sent event" lines, reading only what the log gained since the last look:
// ten floods make a log of 100,000 lines, too much to read whole every few milliseconds beside the
// launcher being measured.
class sent_events {
public:
    explicit sent_events(std::filesystem::path log) : log_(std::move(log)) {}

    size_t count()
    {
        std::ifstream in(log_, std::ios::binary);
        in.seekg(read_);
        for (std::string line; std::getline(in, line) && !in.eof();) { // at the end: a line not yet whole
            read_ += static_cast<std::streamoff>(line.size()) + 1;
            counted_ += line.compare(0, prefix.size(), prefix) == 0;
        }
        return counted_;
    }

private:
    static constexpr std::string_view prefix = "sent event ";
    std::filesystem::path log_;
    std::streamoff read_ = 0;
    size_t counted_ = 0;
};

// Samples the launcher every 20 ms until the simulator has logged `events` events in all, then once
// more when the launcher has worked through them.
process_sample sample_through_flood(waiting_launcher& session, sent_events& sent_so_far, size_t events,
                                    sample_range& range)
{
    const bool sent = test::eventually(
        [&] {
            range.add(sample_process(session.launcher().handle()));
            return sent_so_far.count() >= events;
        },
        std::chrono::seconds(flood_limit_s));
    if (!sent)
        throw error(L"the simulator did not send the whole flood");
    const auto settled = settled_sample(session.launcher().handle());
    range.add(settled);
    return settled;
}

// Every start the launcher made has its process once the launcher has ended, and the hold keeps
// each alive past its record: the process list finds them all, and once they have ended their
// records are whole.
size_t addon_starts_after_exit(waiting_launcher& session, addon_hold& hold)
{
    if (!session.launcher().wait(30s))
        throw error(L"the launcher did not end after the start signal");
    std::vector<unique_kernel_handle> addons;
    for (const DWORD pid : child_processes(session.launcher().id(), L"ORVA.exe"))
        addons.emplace_back(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    hold.let_go();
    for (const auto& addon : addons) {
        if (!addon || ::WaitForSingleObject(addon.get(), 30000) != WAIT_OBJECT_0)
            throw error(L"ORVA.exe did not end once let go");
    }
    // Each listed start has recorded itself by its end; one start at least is expected, so a run that
    // found none listed still gives the record a moment.
    const size_t expected = std::max<size_t>(1, addons.size());
    size_t recorded = 0;
    test::eventually([&] { return (recorded = session.install().addon_starts().size()) >= expected; }, 10s);
    return recorded;
}

} // namespace

void run_flood_soak(int floods)
{
    if (floods > 99)
        throw error(L"at most 99 floods");
    progress("flood: " + std::to_string(floods) + " times " + std::to_string(flood_events) +
             " ignored events, then the start signal");
    test::temp_folder folder(L"bench-flood");
    addon_hold hold;
    waiting_launcher session(folder.path(), flood_script(floods));
    const test::box_watcher boxes(session.launcher().id());
    const HANDLE launcher = session.launcher().handle();

    sample_range range;
    const auto before = settled_sample(launcher); // the current state taken, nothing else to do
    const auto handles_before = handles_of(session.launcher().id());
    range.add(before);
    std::vector<process_sample> after; // one per flood
    std::vector<std::set<ULONG_PTR>> handles_after;
    sent_events sent(session.simulator_log());
    for (int i = 1; i <= floods; ++i) {
        go(i - 1);
        after.push_back(sample_through_flood(session, sent, 1 + static_cast<size_t>(i) * flood_events, range));
        handles_after.push_back(handles_of(session.launcher().id()));
        progress("flood " + std::to_string(i) + ": " + std::to_string(after.back().working_set_kb) + " KB, " +
                 std::to_string(after.back().handles) + " handles");
    }

    go(floods); // the start signal
    report("flood_count", floods, "floods");
    report_sample("flood_before", before);
    report_sample("flood_after_first", after.front());
    report_sample("flood_after_second", after.at(std::min<size_t>(1, after.size() - 1)));
    report_sample("flood_after_last", after.back());
    for (size_t i = 0; i < after.size(); ++i)
        report_sample("flood_after_" + std::to_string(i + 1), after[i]);
    report("flood_max_handles", range.max_handles, "handles");
    report("flood_max_ws_kb", static_cast<double>(range.max_working_set_kb), "KB");
    report_new_handles("flood_first_new_handles", launcher, handles_before, handles_after.front());
    report_new_handles("flood_later_new_handles", launcher, handles_after.front(), handles_after.back());

    report("flood_addon_starts", static_cast<double>(addon_starts_after_exit(session, hold)), "starts");
    report("flood_boxes", static_cast<double>(boxes.boxes().size()), "boxes");
}

void run_wait_soak(int seconds)
{
    progress("long wait: " + std::to_string(seconds) + " s, sampled every " + std::to_string(soak_interval_ms / 1000) +
             " s");
    test::temp_folder folder(L"bench-soak");
    waiting_launcher session(folder.path(), L"--lifetime-s " + std::to_wstring(seconds + 120));
    const HANDLE launcher = session.launcher().handle();
    ::Sleep(soak_settle_ms);
    const auto handles_first = handles_of(session.launcher().id());
    sample_range range;
    range.add(sample_process(launcher));
    const DWORD total_ms = static_cast<DWORD>(seconds) * 1000;
    for (DWORD waited_ms = 0; waited_ms < total_ms;) {
        const DWORD pause = std::min(soak_interval_ms, total_ms - waited_ms);
        ::Sleep(pause);
        waited_ms += pause;
        range.add(sample_process(launcher));
    }
    report("soak_seconds", seconds, "s");
    report_range("soak", range);
    report_new_handles("soak_new_handles", launcher, handles_first, handles_of(session.launcher().id()));
    report("soak_cpu_percent", cpu_percent(range.first, range.last), "%");
}

} // namespace orva::bench
