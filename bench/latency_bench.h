#pragma once
// How fast the launcher reacts: Sim = 1 to the add-on's process, and the simulator's end to
// the launcher's own end.
namespace orva::bench {

// Prints launch_* figures over `runs` runs, each beside the bare costs it is made of.
void run_launch_bench(int runs);
// Prints exit_* figures over `runs` runs.
void run_exit_bench(int runs);

} // namespace orva::bench
