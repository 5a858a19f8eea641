#include "setup/simulator_places.h"

#include "platform/error.h"

#include <windows.h>
#include <shlobj.h>

#include <system_error>

namespace orva::setup {
namespace {

struct place_row {
    const wchar_t* simulator;
    const wchar_t* app_data_folder;
    const wchar_t* add_on_folder;  // under Documents; nullptr: exe.xml only
};
// Prepar3D v4 and later read add-on packages from Documents; their exe.xml still works, but an
// entry in both would start the launcher twice.
constexpr place_row rows[] = {
    {L"FSX", L"Microsoft\\FSX", nullptr},
    {L"FSX Steam Edition", L"Microsoft\\FSX-SE", nullptr},
    {L"Prepar3D", L"Lockheed Martin\\Prepar3D", nullptr},
    {L"Prepar3D v2", L"Lockheed Martin\\Prepar3D v2", nullptr},
    {L"Prepar3D v3", L"Lockheed Martin\\Prepar3D v3", nullptr},
    {L"Prepar3D v4", L"Lockheed Martin\\Prepar3D v4", L"Prepar3D v4 Add-ons\\ORVA"},
    {L"Prepar3D v5", L"Lockheed Martin\\Prepar3D v5", L"Prepar3D v5 Add-ons\\ORVA"},
    {L"Prepar3D v6", L"Lockheed Martin\\Prepar3D v6", L"Prepar3D v6 Add-ons\\ORVA"},
};

std::filesystem::path known_folder(REFKNOWNFOLDERID id)
{
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    // The shell allocates the string even when it fails.
    struct task_memory {
        PWSTR p;
        ~task_memory() { ::CoTaskMemFree(p); }
    } owner{raw};
    throw_if_failed(hr);
    return raw;
}

} // namespace

user_folders system_user_folders()
{
    return {known_folder(FOLDERID_RoamingAppData), known_folder(FOLDERID_Documents)};
}

std::vector<simulator_place> installed_simulators(const user_folders& folders)
{
    std::vector<simulator_place> found;
    for (const auto& row : rows) {
        const auto app_folder = folders.app_data / row.app_data_folder;
        std::error_code ec;
        if (!std::filesystem::is_directory(app_folder, ec))
            continue;
        found.push_back({row.simulator, app_folder / L"exe.xml",
                         row.add_on_folder ? folders.documents / row.add_on_folder / L"add-on.xml"
                                           : std::filesystem::path()});
    }
    return found;
}

} // namespace orva::setup
