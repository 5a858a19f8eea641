// Sim = 1 to ORVA.exe running, beside what it is made of: the event crossing the pipe, and
// a process start.
#include "bench/addon_hold.h"
#include "bench/addon_spotter.h"
#include "bench/figures.h"
#include "bench/latency_bench.h"
#include "bench/waiting_launcher.h"
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/protocol/message_pipe.h"
#include "stand_ins/protocol/messages.h"
#include "stand_ins/protocol/qpc_clock.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace orva::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::wstring start_after_subscribing = L"--script \"wait-subscribed; wait 500; sim 1\"";

double ms_between(long long from_us, long long to_us)
{
    return static_cast<double>(to_us - from_us) / 1000;
}

// The starts ORVA.exe recorded in `folder`, once there is one (each is one whole write).
std::vector<test::addon_start> recorded_starts(const fs::path& folder)
{
    const auto record = folder / L"ORVA.record.txt";
    std::vector<test::addon_start> starts;
    if (!test::eventually([&] { return !(starts = test::read_addon_record(record)).empty(); }, 10s))
        throw error(L"ORVA.exe recorded no start");
    return starts;
}

// The one start of ORVA.exe in `folder`. The add-on is held (see addon_hold.h), so it is still
// alive here: it is spotted, then let go, and has ended before the next run is timed.
struct start_times {
    double running_ms; // to ORVA.exe's first instruction (its record's stamp)
    double listed_ms;  // to ORVA.exe in the process list
};

start_times times_since(long long from_us, const fs::path& folder, addon_spotter& spotter, addon_hold& hold)
{
    const auto starts = recorded_starts(folder);
    if (starts.size() != 1)
        throw error(L"the add-on recorded " + std::to_wstring(starts.size()) + L" starts instead of one");
    const auto& start = starts.front();
    const auto pid = static_cast<DWORD>(std::stoul(start.at("pid")));
    const unique_kernel_handle addon(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!addon)
        throw error(L"ORVA.exe (process " + std::to_wstring(pid) + L") ended while held");
    const auto listed_us = spotter.first_seen_us(pid);
    hold.let_go();
    if (::WaitForSingleObject(addon.get(), 30000) != WAIT_OBJECT_0)
        throw error(L"ORVA.exe did not end once let go");
    return {ms_between(from_us, std::stoll(start.at("t_us"))), ms_between(from_us, listed_us)};
}

// From Sim = 1 sent by the simulator. Everything that looks is in place before anything starts.
start_times one_launch(const fs::path& folder)
{
    addon_hold hold;
    addon_spotter spotter;
    waiting_launcher session(folder, start_after_subscribing);
    if (!session.launcher().wait(30s))
        throw error(L"the launcher did not end after Sim = 1");
    return times_since(sim_start_sent_us(session.simulator()), session.install().folder(), spotter, hold);
}

// The floor under any launcher's process start: from just before CreateProcess of the same exe.
start_times one_bare_start(const fs::path& folder)
{
    fs::create_directories(folder);
    const auto exe = test::copy_from_bin(L"bench_held_addon.exe", folder, L"ORVA.exe");
    addon_hold hold;
    addon_spotter spotter;
    const auto start = stand_in::qpc_microseconds();
    const test::child_process addon(exe);
    return times_since(start, folder, spotter, hold);
}

bool is_start_signal(const std::string& text)
{
    const auto message = stand_in::parse_simulator_message(text);
    const auto* event = message ? std::get_if<stand_in::event_message>(&*message) : nullptr;
    return event && event->id == 333 && event->data == 1;
}

// The floor under the event path: Sim = 1 read straight off the simulator's pipe by a thread
// that waits for it, no control, COM or window messages in between.
double one_bare_delivery_ms(const fs::path& folder)
{
    fs::create_directories(folder);
    test::stand_in_simulator simulator(folder, L"prepar3d.exe", start_after_subscribing);
    auto connection =
        simulator.wait_until_serving() ? stand_in::connect_to_simulator_pipe(0, 20000) : unique_file_handle();
    if (!connection)
        throw error(L"the stand-in simulator did not start serving");
    stand_in::message_pipe pipe(std::move(connection));
    pipe.send(stand_in::format_message(stand_in::open_request{"2"}));
    pipe.send(stand_in::format_message(stand_in::subscribe_request{333, "Sim"}));
    const unique_kernel_handle never(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (const auto text = pipe.receive(never.get())) {
        if (is_start_signal(*text))
            return ms_between(sim_start_sent_us(simulator), stand_in::qpc_microseconds());
    }
    throw error(L"the simulator's pipe broke before Sim = 1");
}

} // namespace

void run_launch_bench(int runs)
{
    test::temp_folder root(L"bench-launch");
    const auto run_folder = [&](const wchar_t* name, int i) { return root / (name + std::to_wstring(i)); };

    progress("launch latency, " + std::to_string(runs) + " runs, each beside a bare start and a bare delivery");
    std::vector<double> running, listed, overhead, bare_running, bare_listed, bare_delivery;
    for (int i = 0; i < runs; ++i) {
        const auto launch = one_launch(run_folder(L"launch", i));
        running.push_back(launch.running_ms);
        listed.push_back(launch.listed_ms);
        const auto bare = one_bare_start(run_folder(L"start", i));
        bare_running.push_back(bare.running_ms);
        bare_listed.push_back(bare.listed_ms);
        // Side by side, so a slow spell of the machine weighs on both alike.
        overhead.push_back(launch.running_ms - bare.running_ms);
        bare_delivery.push_back(one_bare_delivery_ms(run_folder(L"delivery", i)));
    }
    report("launch_median_ms", median(running), "ms");
    report("launch_max_ms", maximum(running), "ms");
    report("launch_listed_median_ms", median(listed), "ms");
    report("launch_overhead_median_ms", median(overhead), "ms");
    report("launch_overhead_max_ms", maximum(overhead), "ms");
    report("bare_delivery_median_ms", median(bare_delivery), "ms");
    report("bare_start_median_ms", median(bare_running), "ms");
    report("bare_start_listed_median_ms", median(bare_listed), "ms");
}

} // namespace orva::bench
