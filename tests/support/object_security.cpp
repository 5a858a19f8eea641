/*
 * Turns a kernel object's DACL and integrity label into plain values that tests can compare and
 * print. security_of asks the system for both lists and passes each through aces_of, which writes
 * out every SID as text. The results own their data, so nothing in them points into the descriptor
 * freed at the end.
 */
#include "tests/support/object_security.h"

#include "platform/basics/error.h"
#include "platform/basics/same_user_security.h"
#include "platform/basics/text.h"

#include <aclapi.h>
#include <sddl.h>

namespace orva::test {
namespace {

std::string sid_text(PSID sid)
{
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return "(unreadable SID)";
    const auto result = orva::narrow(text);
    ::LocalFree(text);
    return result;
}

// Allowed, denied and label ACEs all keep their SID right after the mask.
std::vector<ace_view> aces_of(const ACL* acl)
{
    std::vector<ace_view> aces;
    // A null ACL and an empty one both give an empty list; has_dacl tells them apart for the DACL.
    if (!acl)
        return aces;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(const_cast<ACL*>(acl), i, &ace))
            break;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        aces.push_back({allowed->Header.AceType, allowed->Mask, sid_text(const_cast<DWORD*>(&allowed->SidStart))});
    }
    return aces;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const ace_view& ace)
{
    return out << "{type " << int(ace.type) << ", mask 0x" << std::hex << ace.mask << std::dec << ", " << ace.sid << "}";
}

object_security security_of(HANDLE object)
{
    object_security security;
    ACL* dacl = nullptr;
    ACL* sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    security.failure = ::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, &sacl, &descriptor);
    security.read = security.failure == ERROR_SUCCESS;
    if (!security.read)
        return security;
    security.has_dacl = dacl != nullptr;
    security.dacl = aces_of(dacl);
    // The label is requested separately from audit entries but arrives through the SACL pointer.
    security.label = aces_of(sacl);
    ::LocalFree(descriptor);
    return security;
}

std::string token_user_text()
{
    auto sid = orva::token_user_sid();
    return sid_text(sid.data());
}

std::string label_text(DWORD rid)
{
    return "S-1-16-" + std::to_string(rid);
}

// The DACL is present but holds no entries, which denies access, whereas a null DACL would grant
// it to everyone. The attributes point to the descriptor and that to the ACL, all inside this
// object, so it must stay alive and in place while they are used.
nothing_granted::nothing_granted()
{
    if (!::InitializeAcl(&empty_, sizeof(empty_), ACL_REVISION) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, &empty_, FALSE))
        orva::throw_last_error();
    attributes_ = {sizeof(attributes_), &descriptor_, FALSE};
}

} // namespace orva::test
