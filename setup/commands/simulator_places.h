#pragma once
// Where each simulator keeps the current user's launch configuration.
#include "platform/basics/file_identity.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orva::setup {

// The user's folders that the places hang off; tests give folders of their own.
struct user_folders {
    std::filesystem::path app_data;  // roaming application data
    std::filesystem::path documents; // the shell's Documents known folder
    std::wstring documents_unknown;  // why the shell named no Documents folder; empty when it did
};
// Documents is taken as the shell names it, reachable or not: a folder on a share or a drive
// that is offline costs only the simulators that keep their add-ons there.
user_folders system_user_folders();

// Why the Documents folder cannot be used now ("Documents (M:\Documents) cannot be reached: …");
// nothing when it can (it exists, or its parent does and it can be made).
std::optional<std::wstring> documents_problem(const user_folders& folders);

struct simulator_place {
    std::wstring simulator;
    std::filesystem::path exe_xml;    // the simulator's exe.xml
    std::filesystem::path add_on_xml; // empty for simulators that read only exe.xml
    std::wstring exe_xml_same_as;     // the simulator found earlier whose exe.xml is the same file
};

// The places of the simulators installed for this user: those whose application-data folder exists.
std::vector<simulator_place> installed_simulators(const user_folders& folders);

// Simulators whose exe.xml is one file (a link to another's, or a linked folder) share one list:
// each after the first is marked with the first's name. One file as the launcher judges it: by
// identity, or by final path where a file ID is all zeros (some network shares give that).
void mark_shared_exe_xml(std::vector<simulator_place>& places, const file_system_api& files = system_file_system());

} // namespace orva::setup
