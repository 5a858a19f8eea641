#pragma once
// What the waiting launcher costs the machine, beside a bare windowed program: CPU and memory.
namespace orva::bench {

// Prints idle_cpu_* and memory_* figures; CPU is measured over `idle_seconds`.
void run_footprint_bench(int idle_seconds);

} // namespace orva::bench
