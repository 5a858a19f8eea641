/*
 * Works out which simulators the user has and where their files lie. The user's folders come
 * first, then a fixed table is matched against them, and finally places whose exe.xml is one and
 * the same file are marked. A missing roaming folder is thrown, while trouble with Documents is
 * carried along as text, since simulators that read only exe.xml can do without it.
 */
#include "setup/commands/simulator_places.h"

#include "platform/basics/error.h"
#include "setup/file_safety/folder_listing.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

namespace orva::setup {
namespace {

// app_data_folder is relative to the roaming folder and also serves as the sign that the simulator
// is installed.
struct place_row {
    const wchar_t* simulator;
    const wchar_t* app_data_folder;
    const wchar_t* add_on_folder; // under Documents; nullptr: exe.xml only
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

// The folder's path; throws when the shell has none.
std::filesystem::path known_folder(REFKNOWNFOLDERID id, DWORD flags = 0)
{
    PWSTR raw = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, flags, nullptr, &raw);
    // The shell allocates the string even when it fails.
    struct task_memory {
        PWSTR p;
        ~task_memory() { ::CoTaskMemFree(p); }
    } owner{raw};
    // Thrown only once `owner` holds the string, so it is freed on this way out too. On success
    // the returned path is built from `raw` before `owner` frees it.
    throw_if_failed(hr);
    return raw;
}

} // namespace

user_folders system_user_folders()
{
    user_folders folders{known_folder(FOLDERID_RoamingAppData), {}, {}};
    try {
        // Without the flag, a Documents folder that is absent or out of reach would fail here;
        // with it the path is still known, and documents_problem can judge it.
        folders.documents = known_folder(FOLDERID_Documents, KF_FLAG_DONT_VERIFY);
    } catch (...) {
        folders.documents_unknown = L"Documents cannot be found: " + describe_exception(std::current_exception());
    }
    return folders;
}

// Nothing means that Documents can be used, or can be created.
std::optional<std::wstring> documents_problem(const user_folders& folders)
{
    if (!folders.documents_unknown.empty())
        return folders.documents_unknown;
    const auto& documents = folders.documents;
    const DWORD attributes = ::GetFileAttributesW(documents.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // When the path exists but is a file, the call succeeded and left no error to read, so the
    // code is chosen here.
    DWORD code = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY;
    // Only the last folder missing is no problem: with C:\Users\me present and its Documents
    // absent, the result is nothing. With the parent gone as well, the code becomes "path not
    // found".
    if (code == ERROR_FILE_NOT_FOUND) {
        const DWORD parent = ::GetFileAttributesW(documents.parent_path().c_str());
        if (parent != INVALID_FILE_ATTRIBUTES && (parent & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt; // made with the add-on's folder
        code = ERROR_PATH_NOT_FOUND;
    }
    return L"Documents (" + documents.wstring() + L") cannot be reached: " + win32_text(code);
}

std::vector<simulator_place> installed_simulators(const user_folders& folders)
{
    std::vector<simulator_place> found;
    for (const auto& row : rows) {
        const auto app_folder = folders.app_data / row.app_data_folder;
        // The folder decides, not exe.xml, which may not exist yet.
        if (!is_folder(app_folder))
            continue;
        found.push_back(
            {row.simulator, app_folder / L"exe.xml",
             row.add_on_folder ? folders.documents / row.add_on_folder / L"add-on.xml" : std::filesystem::path()});
    }
    return found;
}

void mark_shared_exe_xml(std::vector<simulator_place>& places, const file_system_api& files)
{
    // Holds one key for each distinct file, with the first simulator that uses it. If three places
    // share a file, the second and third both name the first, whose own mark stays empty so that
    // its step does the work.
    std::vector<std::pair<file_key, std::wstring>> seen;
    for (auto& place : places) {
        auto key = key_of(place.exe_xml.wstring(), files);
        const auto same = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return same_file(s.first, key); });
        if (same != seen.end())
            place.exe_xml_same_as = same->second;
        else
            seen.emplace_back(std::move(key), place.simulator);
    }
}

} // namespace orva::setup
