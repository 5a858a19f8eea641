// The bench driver: measures the launcher beside the bare Windows costs and prints one figure
// per line ("name<TAB>value<TAB>unit"); scripts/bench.sh turns them into a table.
// Options: --soak-seconds N (default 60; 0 skips the long wait), --runs N (default 7),
// --launch-runs N (default 15: a process start under Wine varies by tens of milliseconds, so the
// launch row's median needs more pairs than the others), --idle-seconds N (default 30), --floods N (default 10, at least 2),
// --only scan,handles,launch,exit,memory,cpu,flood,trace,soak
#include "bench/figures.h"
#include "bench/footprint_bench.h"
#include "bench/latency_bench.h"
#include "bench/scan_bench.h"
#include "bench/soak_bench.h"
#include "bench/trace_cost_bench.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "tests/support/scenario.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace {

using namespace orva::bench;

struct bench_options {
    int soak_seconds = 60;
    int runs = 7;
    int launch_runs = 15;
    int idle_seconds = 30;
    int floods = 10;
    std::set<std::wstring> only; // empty: everything
};

// One selectable part of the bench: the name is matched exactly, case included, against --only and
// is printed again in a failure row; run takes from the options just what its section needs.
struct section {
    const wchar_t* name;
    std::function<void(const bench_options&)> run;
};

// The table sets the running order, and --only filters it without reordering: "soak,scan" still
// runs scan first. section_names checks against the same rows, so a new row can be selected
// without further changes.
const section sections[] = {
    {L"scan", [](const bench_options&) { run_scan_bench({}); }},
    {L"handles", [](const bench_options&) { run_handle_growth_bench(10000); }},
    {L"launch", [](const bench_options& o) { run_launch_bench(o.launch_runs); }},
    {L"exit", [](const bench_options& o) { run_exit_bench(o.runs); }},
    {L"memory", [](const bench_options&) { run_memory_bench(); }},
    {L"cpu", [](const bench_options& o) { run_idle_cpu_bench(o.idle_seconds); }},
    {L"flood", [](const bench_options& o) { run_flood_soak(o.floods); }},
    {L"trace", [](const bench_options& o) { run_trace_cost_bench(o.idle_seconds); }},
    {L"soak",
     [](const bench_options& o) {
         // With 0 the section returns normally, so it counts as having run and leaves the exit
         // code alone.
         if (o.soak_seconds > 0)
             run_wait_soak(o.soak_seconds);
     }},
};

int number_value(const std::wstring& option, const wchar_t* text, int minimum)
{
    constexpr long most = 86400;
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 10);
    // An empty text needs its own test: wcstol would give 0 with end on the terminator, which
    // passes where the minimum is 0. "12x" stops at the x and fails, and a number too large for
    // long comes back clamped to its limit, above most.
    if (*text == L'\0' || *end != L'\0' || value < minimum || value > most)
        throw orva::error(option + L" needs a number from " + std::to_wstring(minimum) + L" to " + std::to_wstring(most));
    return static_cast<int>(value);
}

std::set<std::wstring> section_names(const std::wstring& list)
{
    std::set<std::wstring> names;
    // at may equal the size, so a trailing empty item is looked at too: "scan," gives "scan", then
    // at is 5 and the empty name is refused, as is an empty list.
    for (size_t at = 0; at <= list.size();) {
        const auto end = std::min(list.find(L',', at), list.size());
        const auto name = list.substr(at, end - at);
        const bool known =
            std::any_of(std::begin(sections), std::end(sections), [&](const section& s) { return name == s.name; });
        if (!known)
            throw orva::error(L"--only knows no section '" + name + L"'");
        names.insert(name);
        at = end + 1;
    }
    return names;
}

bench_options parse_options(int argc, wchar_t** argv)
{
    bench_options o;
    // Options come in pairs, hence the step of 2; when one is repeated, the later value replaces
    // the earlier, for --only the whole set.
    for (int i = 1; i < argc; i += 2) {
        const std::wstring option = argv[i];
        if (i + 1 >= argc)
            throw orva::error(option + L" needs a value");
        const wchar_t* value = argv[i + 1];
        if (option == L"--soak-seconds")
            o.soak_seconds = number_value(option, value, 0);
        else if (option == L"--runs")
            o.runs = number_value(option, value, 1);
        else if (option == L"--launch-runs")
            o.launch_runs = number_value(option, value, 1);
        else if (option == L"--idle-seconds")
            o.idle_seconds = number_value(option, value, 1);
        else if (option == L"--floods")
            o.floods = number_value(option, value, 2);
        else if (option == L"--only")
            o.only = section_names(value);
        else
            throw orva::error(L"unknown option " + option);
    }
    return o;
}

// A failed section says why and lets the others run; the exit code tells the script.
bool run_section(const section& s, const bench_options& o)
{
    try {
        s.run(o);
        return true;
    } catch (const std::exception& e) {
        std::printf("failed\t%s\t%s\n", orva::narrow(s.name).c_str(), e.what());
        std::fflush(stdout);
        progress(orva::narrow(s.name) + " failed: " + e.what());
        return false;
    }
}

int run(const bench_options& o)
{
    const orva::test::registered_stand_in_control control;
    bool all_ran = true;
    for (const auto& s : sections) {
        // run_section stands left of && so that it is called even after a failure; the other way
        // round, the first failed section would keep the rest from running.
        if (o.only.empty() || o.only.count(s.name))
            all_ran = run_section(s, o) && all_ran;
    }
    return all_ran ? 0 : 1;
}

} // namespace

// Options are parsed before the first section starts, so a mistyped one costs no measuring time.
// Exit code 1 means a section failed, 2 that the options were refused or the setup threw.
int wmain(int argc, wchar_t** argv)
{
    try {
        return run(parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher_bench: %s\n", e.what());
        return 2;
    }
}
