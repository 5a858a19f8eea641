#pragma once
// What the waiting launcher costs the machine, beside a bare windowed program: memory and CPU.
namespace orva::bench {

// Prints memory_* figures: the peak working sets once all have settled, and what they are made of.
void run_memory_bench();

// Prints idle_cpu_* figures, measured over `idle_seconds`.
void run_idle_cpu_bench(int idle_seconds);

} // namespace orva::bench
