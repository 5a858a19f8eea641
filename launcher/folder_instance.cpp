#include "launcher/folder_instance.h"

#include "platform/basics/error.h"
#include "platform/basics/same_user_security.h"
#include "platform/basics/text.h"

namespace orva {
namespace {

// Every launcher of the user, elevated or not, must meet the one claim: with its maker's default
// security a claim made by an elevated launcher grants Administrators and SYSTEM only (its DACL;
// it bears no high label), so a normal launcher would be denied it and both would start ORVA.
// Waiting on it and releasing it is all a launcher does.
constexpr DWORD claim_access = SYNCHRONIZE | MUTEX_MODIFY_STATE;

unique_kernel_handle open_claim(const std::wstring& name)
{
    same_user_security security(claim_access | READ_CONTROL, integrity_level::medium);
    return unique_kernel_handle(::CreateMutexExW(security.attributes(), name.c_str(), 0, claim_access));
}

} // namespace

std::wstring folder_instance_name(std::wstring_view folder, const file_system_api& files)
{
    const auto key = key_of(std::wstring(folder), files);
    return L"Local\\ORVALauncher-" + hexadecimal(key.identity ? identity_hash(*key.identity) : path_hash(key.path), 16);
}

folder_instance::folder_instance(std::wstring_view folder, DWORD wait_ms, const file_system_api& files)
    : folder_instance(named{folder_instance_name(folder, files)}, wait_ms)
{
}

folder_instance::folder_instance(const named& claim, DWORD wait_ms)
{
    mutex_ = open_claim(claim.name);
    if (!mutex_) {
        const DWORD code = ::GetLastError();
        // Made by a process that does not let this one in: another user's, or one that gave it
        // no shared security.
        result_ = code == ERROR_ACCESS_DENIED ? folder_claim::denied : folder_claim::unknown;
        failure_ = win32_text(code);
        return;
    }
    switch (::WaitForSingleObject(mutex_.get(), wait_ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // its holder ended without letting go: nothing is being started
        result_ = folder_claim::taken;
        return;
    case WAIT_TIMEOUT: result_ = folder_claim::busy; break;
    default: failure_ = win32_text(::GetLastError()); break;
    }
    mutex_.reset();
}

folder_instance::~folder_instance()
{
    if (result_ == folder_claim::taken)
        ::ReleaseMutex(mutex_.get());
}

} // namespace orva
