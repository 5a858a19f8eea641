/*
 * Prints results and progress as single flushed lines, and reduces samples to a median or maximum.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace orva::bench {

void report(std::string_view name, double value, std::string_view unit)
{
    std::printf("%.*s\t%.6g\t%.*s\n", static_cast<int>(name.size()), name.data(), value, static_cast<int>(unit.size()),
                unit.data());
    std::fflush(stdout);
}

void progress(std::string_view text)
{
    std::fprintf(stderr, "bench: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0)
        return *middle;
    // nth_element leaves nothing larger before middle, so the largest there is the lower middle
    // value: 4, 1, 3, 2 gives 3 and 2, hence 2.5.
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace orva::bench
