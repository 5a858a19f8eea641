#pragma once
// The security of a named object that processes of one user share at different levels (a
// launcher started by an elevated simulator, the next one by a normal one; a trace listener in
// an elevated prompt). An object made with default security is its maker's alone: made
// elevated, its DACL grants Administrators and SYSTEM, and a normal process of the same user,
// whose Administrators group is deny-only, gets access denied. (It gets no high label: an object
// made at medium level or above carries none and counts as medium; the DACL is what denies.)
// This one grants `access` to the token's user, whatever the level, and to no one else; its
// integrity label lets processes from `lowest_level` up write to it: medium is what an object
// without a label has anyway, low lets sandboxed processes in too.
#include "platform/basics/unique_handle.h"

#include <windows.h>

#include <vector>

namespace orva {

enum class integrity_level : DWORD {
    low = SECURITY_MANDATORY_LOW_RID,       // as debug-output viewers allow: sandboxed writers too
    medium = SECURITY_MANDATORY_MEDIUM_RID, // a normal process of the user
};

// Owns the descriptor and the SIDs and ACLs it points to; throws orva::error when the user
// cannot be read from the process's token.
class same_user_security {
public:
    same_user_security(DWORD access, integrity_level lowest_level);
    same_user_security(const same_user_security&) = delete;
    same_user_security& operator=(const same_user_security&) = delete;

    // For Create...W; not inheritable.
    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

private:
    std::vector<BYTE> user_;
    std::vector<BYTE> label_;
    std::vector<BYTE> dacl_;
    std::vector<BYTE> sacl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// The user of this process's token (a copy of its SID).
std::vector<BYTE> token_user_sid();

// Creates or opens a named mutex that every process of the user may wait on and release, from
// medium level up; an empty handle when that cannot be done. Never throws.
unique_kernel_handle create_same_user_mutex(const wchar_t* name) noexcept;

} // namespace orva
