#include "launcher/folder_instance.h"

#include "platform/error.h"
#include "platform/text.h"

namespace orva {
namespace {

// The mutex, made or opened. A launcher of another integrity level (started by an elevated
// simulator) may have made it; waiting needs only SYNCHRONIZE.
unique_kernel_handle open_claim(const std::wstring& name)
{
    unique_kernel_handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex && ::GetLastError() == ERROR_ACCESS_DENIED)
        mutex.reset(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
    return mutex;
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
        failure_ = win32_text(::GetLastError());
        return;
    }
    switch (::WaitForSingleObject(mutex_.get(), wait_ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting go: nothing is being started
        result_ = folder_claim::taken;
        return;
    case WAIT_TIMEOUT:
        result_ = folder_claim::busy;
        break;
    default:
        failure_ = win32_text(::GetLastError());
        break;
    }
    mutex_.reset();
}

folder_instance::~folder_instance()
{
    if (result_ == folder_claim::taken)
        ::ReleaseMutex(mutex_.get());
}

} // namespace orva
