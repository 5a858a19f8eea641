#include "launcher/folder_instance.h"

#include "launcher/path_identity.h"
#include "platform/error.h"

namespace orva {

std::wstring folder_instance_name(std::wstring_view folder)
{
    auto hash = path_hash(comparable_path(folder));
    std::wstring digits(16, L'0');
    for (auto at = digits.rbegin(); at != digits.rend(); ++at, hash >>= 4)
        *at = L"0123456789ABCDEF"[hash & 0xF];
    return L"Local\\ORVALauncher-" + digits;
}

folder_instance::folder_instance(std::wstring_view folder)
{
    const auto name = folder_instance_name(folder);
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
