#pragma once
// Where each simulator keeps the current user's launch configuration.
#include <filesystem>
#include <string>
#include <vector>

namespace orva::setup {

// The user's folders that the places hang off; tests give folders of their own.
struct user_folders {
    std::filesystem::path app_data;   // roaming application data
    std::filesystem::path documents;  // the shell's Documents known folder
};
user_folders system_user_folders();

struct simulator_place {
    std::wstring simulator;
    std::filesystem::path exe_xml;    // the simulator's exe.xml
    std::filesystem::path add_on_xml; // empty for simulators that read only exe.xml
};

// The places of the simulators installed for this user: those whose application-data folder exists.
std::vector<simulator_place> installed_simulators(const user_folders& folders);

} // namespace orva::setup
