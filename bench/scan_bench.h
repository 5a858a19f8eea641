#pragma once
// The launcher's simulator detection against the plainest Tool Help walk, and whether
// calling it leaks handles.
namespace orva::bench {

struct scan_settings {
    int extra_processes = 100;  // idle processes running meanwhile, so the list is not trivially short
    int rounds = 200;  // each times every kind of scan once
    int leak_calls = 10000;
};

// Prints scan_* figures and handle_growth.
void run_scan_bench(const scan_settings& settings);

} // namespace orva::bench
