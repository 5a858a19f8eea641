#pragma once
// One spelling per file or folder, so that two paths of the same place compare equal: the
// file systems the simulators run on ignore letter case, and a path may arrive in its short
// (8.3) form or with the long-path prefix.
#include <cstdint>
#include <string>
#include <string_view>

namespace orva {

// The long form of `path` when it exists (else as given), without a "\\?\" prefix, in upper case.
std::wstring comparable_path(std::wstring_view path);

// FNV-1a (64 bits) over the UTF-16 code units: a fixed-length stand-in for a long path.
std::uint64_t path_hash(std::wstring_view text) noexcept;

} // namespace orva
