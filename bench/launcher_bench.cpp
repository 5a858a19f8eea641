// The bench driver: measures the launcher beside the bare Windows costs and prints one figure
// per line ("name<TAB>value<TAB>unit"); scripts/bench.sh turns them into a table.
// Options: --soak-seconds N (default 60; 0 skips the long wait), --runs N (default 7),
// --idle-seconds N (default 30), --only scan,launch,exit,footprint,flood,soak
#include "bench/figures.h"
#include "bench/footprint_bench.h"
#include "bench/latency_bench.h"
#include "bench/scan_bench.h"
#include "bench/soak_bench.h"
#include "platform/error.h"
#include "platform/text.h"
#include "tests/support/scenario.h"

#include <cstdio>
#include <cwchar>
#include <functional>
#include <set>
#include <string>

namespace {

using namespace orva::bench;

struct bench_options {
    int soak_seconds = 60;
    int runs = 7;
    int idle_seconds = 30;
    std::set<std::wstring> only;  // empty: everything
};

int positive_number(const wchar_t* option, const wchar_t* text)
{
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 10);
    if (*text == L'\0' || *end != L'\0' || value < 0 || value > 86400)
        throw orva::error(std::wstring(option) + L" needs a number from 0 to 86400");
    return static_cast<int>(value);
}

std::set<std::wstring> comma_list(const std::wstring& text)
{
    std::set<std::wstring> items;
    for (size_t at = 0; at <= text.size();) {
        const auto end = std::min(text.find(L',', at), text.size());
        if (end > at)
            items.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

bench_options parse_options(int argc, wchar_t** argv)
{
    bench_options o;
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (i + 1 >= argc)
            throw orva::error(option + L" needs a value");
        const wchar_t* value = argv[++i];
        if (option == L"--soak-seconds")
            o.soak_seconds = positive_number(argv[i - 1], value);
        else if (option == L"--runs")
            o.runs = std::max(1, positive_number(argv[i - 1], value));
        else if (option == L"--idle-seconds")
            o.idle_seconds = std::max(1, positive_number(argv[i - 1], value));
        else if (option == L"--only")
            o.only = comma_list(value);
        else
            throw orva::error(L"unknown option " + option);
    }
    return o;
}

struct section {
    const wchar_t* name;
    std::function<void(const bench_options&)> run;
};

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
    const section sections[] = {
        {L"scan", [](const bench_options&) { run_scan_bench({}); }},
        {L"launch", [](const bench_options& b) { run_launch_bench(b.runs); }},
        {L"exit", [](const bench_options& b) { run_exit_bench(b.runs); }},
        {L"footprint", [](const bench_options& b) { run_footprint_bench(b.idle_seconds); }},
        {L"flood", [](const bench_options&) { run_flood_soak(); }},
        {L"soak", [](const bench_options& b) {
             if (b.soak_seconds > 0)
                 run_wait_soak(b.soak_seconds);
         }},
    };
    const orva::test::registered_stand_in_control control;
    bool all_ran = true;
    for (const auto& s : sections) {
        if (o.only.empty() || o.only.count(s.name))
            all_ran = run_section(s, o) && all_ran;
    }
    return all_ran ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        return run(parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "launcher_bench: %s\n", e.what());
        return 2;
    }
}
