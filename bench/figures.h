#pragma once
// What the bench driver prints: one figure per line, "name<TAB>value<TAB>unit", on stdout for
// scripts/bench.sh to read; progress goes to stderr so it never mixes with the figures.
#include <string_view>
#include <vector>

namespace orva::bench {

void report(std::string_view name, double value, std::string_view unit);
void progress(std::string_view text);

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);
double maximum(const std::vector<double>& values);

} // namespace orva::bench
