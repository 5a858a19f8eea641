#pragma once
// What the trace costs: the flood of ignored events and the idle wait, for a launcher built
// without its trace writer, the real one with nobody listening, and the real one read by a
// debug-output listener. Prints trace_* figures.
namespace orva::bench {

void run_trace_cost_bench(int idle_seconds);

} // namespace orva::bench
