/*
 * Builds a security descriptor from two SIDs: the token's user goes into an access list of one
 * entry, the integrity level into a label list of one entry. The descriptor only points to those
 * lists, so the object that owns them must live until the create call has returned. A Win32 step
 * that fails throws with its name, and the mutex function turns that into an empty handle.
 */
#include "platform/basics/same_user_security.h"

#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

namespace orva {
namespace {

void check(BOOL ok, const wchar_t* step)
{
    if (!ok)
        throw_win32(::GetLastError(), step);
}

// A label SID has one sub-authority, the level itself: medium gives S-1-16-8192.
std::vector<BYTE> label_sid(integrity_level level)
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    std::vector<BYTE> sid(::GetSidLengthRequired(1));
    check(::InitializeSid(sid.data(), &authority, 1), L"the integrity label's SID");
    *::GetSidSubAuthority(sid.data(), 0) = static_cast<DWORD>(level);
    return sid;
}

// An ACL sized for one ACE of `ace_size` bytes before its SID.
std::vector<BYTE> acl_for(size_t ace_size, const std::vector<BYTE>& sid)
{
    // The ACE type ends in a DWORD that is already the SID's first four bytes, hence the
    // subtraction: for a 12-byte label SID, 8 + 12 - 4 + 12 = 28 bytes.
    std::vector<BYTE> acl(sizeof(ACL) + ace_size - sizeof(DWORD) + sid.size());
    check(::InitializeAcl(reinterpret_cast<ACL*>(acl.data()), static_cast<DWORD>(acl.size()), ACL_REVISION),
          L"an access control list");
    return acl;
}

} // namespace

std::vector<BYTE> token_user_sid()
{
    unique_kernel_handle token;
    check(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()), L"the process's token");
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    // The call above is expected to fail and only report the size; a size still 0 is a real
    // failure.
    check(size != 0 && ::GetTokenInformation(token.get(), TokenUser, info.data(), size, &size), L"the token's user");
    const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    // The SID lies inside `info`, which ends with this function, so it is copied out.
    std::vector<BYTE> copy(::GetLengthSid(sid));
    check(::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid), L"the token's user");
    return copy;
}

same_user_security::same_user_security(DWORD access, integrity_level lowest_level)
    : user_(token_user_sid()), label_(label_sid(lowest_level)), dacl_(acl_for(sizeof(ACCESS_ALLOWED_ACE), user_)),
      sacl_(acl_for(sizeof(SYSTEM_MANDATORY_LABEL_ACE), label_))
{
    auto* dacl = reinterpret_cast<ACL*>(dacl_.data());
    auto* sacl = reinterpret_cast<ACL*>(sacl_.data());
    check(::AddAccessAllowedAce(dacl, ACL_REVISION, access, user_.data()), L"the user's access");
    check(::AddMandatoryAce(sacl, ACL_REVISION, 0, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, label_.data()),
          L"the integrity label");
    check(::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION), L"a security descriptor");
    check(::SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE), L"a security descriptor");
    check(::SetSecurityDescriptorSacl(&descriptor_, TRUE, sacl, FALSE), L"a security descriptor");
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

unique_kernel_handle create_same_user_mutex(const wchar_t* name) noexcept
try {
    // CreateMutexW would ask for full access, which the access list does not grant, so a second
    // process opening the name would be refused.
    constexpr DWORD access = SYNCHRONIZE | MUTEX_MODIFY_STATE;
    same_user_security security(access | READ_CONTROL, integrity_level::medium);
    return unique_kernel_handle(::CreateMutexExW(security.attributes(), name, 0, access));
} catch (...) {
    return {};
}

} // namespace orva
