#pragma once
// One launcher per folder and Windows logon: a simulator that starts both an exe.xml and an
// add-on.xml entry, or is started twice, must not make two launchers wait for the same flight.
#include "launcher/launcher_logic.h"
#include "launcher/path_identity.h"
#include "platform/unique_handle.h"

#include <string>
#include <string_view>

namespace orva {

// "Local\ORVALauncher-<16 hex digits>": a kernel object name allows no '\' after the
// namespace, so the folder's identity (volume serial number and file ID) is hashed; every
// path to the folder, through another drive letter or a junction too, gives the same name.
// A folder that cannot be opened is named by its comparable path instead.
std::wstring folder_instance_name(std::wstring_view folder, const file_system_api& files = system_file_system());

// Whether this process is the first launcher of its folder; it stays so while the object lives.
class folder_instance {
public:
    explicit folder_instance(std::wstring_view folder, const file_system_api& files = system_file_system());
    folder_claim result() const noexcept { return result_; }
    // The system's text when the result is unknown.
    const std::wstring& failure() const noexcept { return failure_; }

private:
    unique_kernel_handle mutex_;
    folder_claim result_ = folder_claim::unknown;
    std::wstring failure_;
};

} // namespace orva
