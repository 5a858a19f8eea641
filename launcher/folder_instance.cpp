#include "launcher/folder_instance.h"

#include "platform/error.h"
#include "platform/text.h"

namespace orva {

std::wstring folder_instance_name(std::wstring_view folder, const file_system_api& files)
{
    const auto key = key_of(std::wstring(folder), files);
    return L"Local\\ORVALauncher-" + hexadecimal(key.identity ? identity_hash(*key.identity) : path_hash(key.path), 16);
}

folder_instance::folder_instance(std::wstring_view folder, const file_system_api& files)
{
    const auto name = folder_instance_name(folder, files);
    mutex_.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
    const DWORD code = ::GetLastError();
    if (mutex_ && code != ERROR_ALREADY_EXISTS) {
        result_ = folder_claim::first;
    } else if (code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED) {
        // Access denied: the first launcher runs with other rights (started by an elevated simulator).
        mutex_.reset();
        result_ = folder_claim::another_runs;
    } else {
        failure_ = hresult_text(HRESULT_FROM_WIN32(code));
    }
}

} // namespace orva
