#pragma once
// The folder's claim: held only around "does this folder's ORVA run? if not, start it", so that
// two launchers of one folder (a simulator that starts both an exe.xml and an add-on.xml entry,
// or is started again) that get the start signal together start one ORVA, while a launcher
// whose session is dead (its simulator crashed and lingers, its control hangs) keeps nothing
// from the next one.
#include "launcher/launcher_logic.h"
#include "launcher/path_identity.h"
#include "platform/basics/unique_handle.h"

#include <string>
#include <string_view>

namespace orva {

// "Local\ORVALauncher-<16 hex digits>": a kernel object name allows no '\' after the
// namespace, so the folder's identity (volume serial number and file ID) is hashed; every
// path to the folder, through another drive letter or a junction too, gives the same name.
// A folder that cannot be opened is named by its comparable path instead. `Local\` is the
// Windows session's namespace: launchers of other sessions never meet.
std::wstring folder_instance_name(std::wstring_view folder, const file_system_api& files = system_file_system());

// Takes the folder's claim (a named mutex), waiting at most `wait_ms` for another launcher of
// the folder to let go of it (the launcher waits not at all: it tries again on its next tick);
// held while the object lives. One left by a process that ended holding it (abandoned) is free.
// Made with same_user_security: every process of the user may take it, at any level.
class folder_instance {
public:
    explicit folder_instance(std::wstring_view folder, DWORD wait_ms = 0,
                             const file_system_api& files = system_file_system());
    // By the claim's name (folder_instance_name), worked out beforehand: at the start signal
    // only the claim itself is left to do.
    struct named {
        std::wstring name;
    };
    explicit folder_instance(const named& claim, DWORD wait_ms = 0);
    folder_instance(const folder_instance&) = delete;
    folder_instance& operator=(const folder_instance&) = delete;
    ~folder_instance();
    folder_claim result() const noexcept { return result_; }
    // The system's text when the result is unknown or denied.
    const std::wstring& failure() const noexcept { return failure_; }

private:
    unique_kernel_handle mutex_;
    folder_claim result_ = folder_claim::unknown;
    std::wstring failure_;
};

} // namespace orva
