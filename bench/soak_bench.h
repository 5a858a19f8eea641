#pragma once
// Hostile input and long waits: the launcher must neither grow nor misbehave.
namespace orva::bench {

// `floods` times 10,000 ignored events, then the start signal: prints flood_* figures.
void run_flood_soak(int floods);
// The launcher waiting `seconds` with a simulator, sampled every 10 s: prints soak_* figures.
void run_wait_soak(int seconds);

} // namespace orva::bench
