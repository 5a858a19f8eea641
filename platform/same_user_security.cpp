/*
 * Builds a security descriptor around the SID in the process token and creates a named mutex with
 * it. The helpers report failure as an empty string or a null pointer, and the mutex is then
 * created with default security.
 */
#include "platform/same_user_security.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace orva {
namespace {

std::wstring current_user_sid()
{
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    const unique_kernel_handle token(raw);
    // This call only asks for the size: it fails for want of a buffer but fills in size, which
    // stays 0 if the query itself went wrong.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    PWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// The caller frees the result with LocalFree, which accepts the null returned on failure.
PSECURITY_DESCRIPTOR same_user_descriptor()
{
    const std::wstring sid = current_user_sid();
    if (sid.empty())
        return nullptr;
    const std::wstring dacl = L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW((dacl + L"S:(ML;;NW;;;LW)").c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr))
        return descriptor;
    // A system without integrity levels does not know the label.
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return descriptor;
    return nullptr;
}

} // namespace

unique_kernel_handle create_same_user_mutex(const wchar_t* name) noexcept
try {
    PSECURITY_DESCRIPTOR descriptor = same_user_descriptor();
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    unique_kernel_handle mutex(::CreateMutexW(descriptor ? &attributes : nullptr, FALSE, name));
    ::LocalFree(descriptor);
    // CreateMutexW asks for full access to a mutex that exists, which may be refused; waiting and
    // releasing need only these two rights.
    if (!mutex)
        mutex.reset(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name));
    return mutex;
} catch (...) {
    return {};
}

} // namespace orva
