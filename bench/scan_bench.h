#pragma once
// The launcher's simulator detection against the plainest Tool Help walk, and whether
// calling it leaks handles.
namespace orva::bench {

struct scan_settings {
    int extra_processes = 100; // idle processes running meanwhile, so the list is not trivially short
    int rounds = 200;          // each times every kind of scan once
};

// Prints the scan_* cost figures.
void run_scan_bench(const scan_settings& settings);
// Prints handle_growth over `calls` detection calls, and what one call costs on a short list.
void run_handle_growth_bench(int calls);

} // namespace orva::bench
