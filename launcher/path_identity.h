#pragma once
// The launcher's fixed-length stand-ins for a file's identity or path (platform/basics/file_identity.h),
// which name its per-folder claim.
#include "platform/basics/file_identity.h"

#include <cstdint>
#include <string_view>

namespace orva {

// FNV-1a (64 bits) over the UTF-16 code units: a fixed-length stand-in for a long path.
std::uint64_t path_hash(std::wstring_view text) noexcept;

// FNV-1a (64 bits) over the identity's bytes.
std::uint64_t identity_hash(const file_identity& identity) noexcept;

} // namespace orva
