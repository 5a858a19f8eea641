#pragma once
// For whom the tool works. Every file it reads or changes is the profile's of the account it runs
// as; an installer run as administrator may run it as another account than the user who flies,
// or elevated, or as the system's own account (a deferred installer action, a deployment tool).
// register, unregister and status say whose files they touch, and say first when the account is
// not the one signed in to this session, is one of the system's own, or runs elevated.
#include "setup/commands/setup_commands.h"

#include <optional>
#include <string>
#include <string_view>

namespace orva::setup {

// The questions asked of the system, replaceable in tests. Each answers nothing when it cannot tell.
struct user_api {
    std::optional<std::wstring> (*process_user)() = nullptr; // this process token's user, "DOMAIN\name"
    std::optional<bool> (*elevated)() = nullptr;             // whether that token is elevated
    // The user signed in to this process's session, "DOMAIN\name"; an empty name when nobody is.
    std::optional<std::wstring> (*session_user)() = nullptr;
    // The security identifier of this process token's user, "S-1-5-18" for the system's account.
    std::optional<std::wstring> (*process_sid)() = nullptr;
};
const user_api& system_users();

// The lines for `command` ("register", "unregister", "status"): what is wrong with the account
// first, then whose files the command changes or reads.
void say_whose_files(std::wstring_view command, const report& say, const user_api& users = system_users());

} // namespace orva::setup
