/*
 * Hashes paths and file identities into 64-bit values by feeding their bytes, in a fixed order,
 * through one shared FNV-1a loop.
 */
#include "launcher/path_identity.h"

namespace orva {
namespace {

std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t* bytes, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

constexpr std::uint64_t fnv_offset = 14695981039346656037ull;

} // namespace

std::uint64_t path_hash(std::wstring_view text) noexcept
{
    std::uint64_t hash = fnv_offset;
    for (const wchar_t unit : text) {
        // The low byte goes first, so L'A' (0x0041) is hashed as 0x41, then 0x00.
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)};
        hash = fnv1a(hash, bytes, 2);
    }
    return hash;
}

std::uint64_t identity_hash(const file_identity& identity) noexcept
{
    // Shifting the volume out byte by byte keeps the hash independent of the machine's byte order.
    std::uint8_t volume[8];
    for (int i = 0; i < 8; ++i)
        volume[i] = static_cast<std::uint8_t>(identity.volume >> (8 * i));
    return fnv1a(fnv1a(fnv_offset, volume, sizeof(volume)), identity.id.data(), identity.id.size());
}

} // namespace orva
