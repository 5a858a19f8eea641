#include "setup/status/control_check.h"

#include "platform/basics/com_ptr.h"
#include "platform/basics/connection_class.h"
#include "platform/basics/error.h"
#include "platform/report/message_box.h"
#include "platform/basics/unique_handle.h"
#include "setup/status/acting_user.h"
#include "setup/status/dependency_check.h"

#include <windows.h>
#include <objbase.h>

#include <cwctype>

namespace orva::setup {
namespace {

constexpr wchar_t prefix[] = L"connection control: ";
constexpr wchar_t reinstall[] = L"run the add-on maker's installer again";

std::wstring class_text()
{
    wchar_t text[40] = {};
    ::StringFromGUID2(connection_control_class_id, text, 40);
    return text;
}

std::wstring view_text()
{
    return own_machine == image_machine::x86 ? L"32-bit registry view" : L"64-bit registry view";
}

// A text value (environment strings expanded); nothing when the key or the value is missing.
std::optional<std::wstring> text_value(HKEY root, const std::wstring& key, const wchar_t* name)
{
    DWORD bytes = 0;
    // REG_EXPAND_SZ passes too, expanded: RRF_RT_REG_EXPAND_SZ alone would need RRF_NOEXPAND.
    const DWORD types = RRF_RT_REG_SZ;
    if (::RegGetValueW(root, key.c_str(), name, types, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, key.c_str(), name, types, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(::wcsnlen(value.c_str(), value.size()));
    return value;
}

std::wstring unquoted(std::wstring path)
{
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    return path;
}

std::optional<control_registration> system_registration(bool for_user)
{
    const HKEY root = for_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const auto server_key = L"Software\\Classes\\CLSID\\" + class_text() + L"\\InprocServer32";
    const auto server = text_value(root, server_key, nullptr);
    if (!server)
        return std::nullopt;
    return control_registration{unquoted(*server), text_value(root, server_key, L"ThreadingModel").value_or(L"")};
}

// COM's own load of an in-process server: LoadLibraryExW of the registered path with the altered
// search path, then its DllGetClassObject. Done here by the full path found, never by a bare name:
// with the DLL search limited to the system folder (this tool's first step), the loader refuses a
// relative name with the altered search path (ERROR_INVALID_PARAMETER), where the launcher, which
// sets no such limit, would find the file.
factory_load system_load(const std::wstring& server)
{
    unique_module module(::LoadLibraryExW(server.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) {
        const DWORD reason = ::GetLastError();
        return {HRESULT_FROM_WIN32(reason), reason};
    }
    using get_class_object = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get =
        reinterpret_cast<get_class_object>(reinterpret_cast<void*>(::GetProcAddress(module.get(), "DllGetClassObject")));
    if (!get)
        return {CO_E_ERRORINDLL, ERROR_SUCCESS};
    HRESULT answer = S_OK;
    {
        com_ptr<IClassFactory> factory;
        answer = get(connection_control_class_id, IID_IClassFactory, factory.put_void());
    }
    // Kept loaded for the tool's life, as COM keeps an in-process server it loaded until the
    // apartment ends: a control's detach code then never runs in the middle of the check.
    module.release();
    return {answer, ERROR_SUCCESS};
}

std::optional<bool> system_elevated()
{
    return system_users().elevated();
}

bool is_bare_name(const std::wstring& server)
{
    return server.find_first_of(L"\\/") == std::wstring::npos;
}

// A bare file name is looked for where the launcher's loader finds it: the launcher's own folder
// (when the launcher is known), then the system folder; never in this tool's folder or the
// current one, which hold whatever was downloaded beside the tool.
std::wstring located(const std::wstring& server, const std::optional<std::wstring>& launcher_folder)
{
    if (!is_bare_name(server))
        return server;
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring folders =
        (launcher_folder ? *launcher_folder + L";" : L"") + (length > 0 && length < MAX_PATH ? system : L"");
    wchar_t found[MAX_PATH] = {};
    return ::SearchPathW(folders.c_str(), server.c_str(), nullptr, MAX_PATH, found, nullptr) ? found : server;
}

bool is_full_path(const std::wstring& path)
{
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool share = path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    return drive || share;
}

// Which registration counts at the level this process runs at, and what the line about it says.
struct counted_registration {
    control_registration registration;
    std::wstring level_note; // after "as in a launcher": which launchers the load stands for
};

std::wstring registered_for(const wchar_t* whose)
{
    return prefix + std::wstring(L"class ") + class_text() + L" registered for " + whose + L" (" + view_text() + L")";
}

// Elevated, COM reads only the machine's registration: a user's DLL is never loaded here.
std::optional<counted_registration> counted_when_elevated(const std::optional<control_registration>& for_user,
                                                          const std::optional<control_registration>& for_machine,
                                                          const report& say)
{
    if (!for_machine) {
        say(registered_for(L"this user only") +
            L"; this tool runs elevated, where COM reads only the "
            L"machine's registration, so it is not loaded here: a launcher started by a simulator run as "
            L"administrator gets \"" +
            with_final_period(hresult_text(REGDB_E_CLASSNOTREG)) +
            L"\", one at the normal level loads it (run status from a normal prompt to check that). Register the "
            L"control for the machine: " +
            reinstall + L" for all users (as administrator).");
        return std::nullopt;
    }
    say(registered_for(L"the machine") +
        L"; this tool runs elevated, where COM reads only the machine's "
        L"registration" +
        (for_user ? L" (this user's, naming " + for_user->server +
                        L", is what a launcher at the normal level loads; not loaded here)"
                  : std::wstring()));
    return counted_registration{*for_machine, for_user ? L" run as administrator" : L""};
}

// COM's rule since Vista: an elevated process reads only the machine's registration (a user's
// could name any DLL for an administrator's process); otherwise a user's hides the machine's.
std::optional<counted_registration> counted(const std::optional<control_registration>& for_user,
                                            const std::optional<control_registration>& for_machine, bool elevated,
                                            const report& say)
{
    if (elevated)
        return counted_when_elevated(for_user, for_machine, say);
    if (!for_user) {
        say(registered_for(L"the machine"));
        return counted_registration{*for_machine, L""};
    }
    say(registered_for(for_machine ? L"this user (which counts) and for the machine" : L"this user only"));
    if (!for_machine)
        say(prefix +
            std::wstring(L"a simulator run as administrator starts a launcher that does not read this "
                         L"user's registration and gets \"") +
            with_final_period(hresult_text(REGDB_E_CLASSNOTREG)) +
            L"\" If the simulator runs as administrator, "
            L"register the control for the machine: " +
            reinstall + L" for all users (as administrator).");
    return counted_registration{*for_user, for_machine
                                               ? L" at the normal level (one run as administrator loads the machine's "
                                                 L"registration, " +
                                                     for_machine->server + L")"
                                               : L" at the normal level (not in one run as administrator)"};
}

std::optional<image_file> say_server_file(const std::wstring& path, const report& say)
{
    if (!is_full_path(path)) {
        say(prefix + std::wstring(L"server ") + path +
            (is_bare_name(path) ? L": not in the launcher's folder nor in the system folder"
                                : L": a relative path, which the launcher would follow from whatever folder it is "
                                  L"started in"));
        return std::nullopt;
    }
    DWORD reason = ERROR_SUCCESS;
    auto image = read_image_file(path, &reason);
    if (!image) {
        say(prefix + std::wstring(L"server ") + path + L": " +
            (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND ? L"no such file"
                                                                              : L"cannot be read: " + win32_text(reason)));
        return std::nullopt;
    }
    say(prefix + std::wstring(L"server ") + path + L": found, " + describe(image->machine) + L", file version " +
        (image->version.empty() ? L"unknown" : image->version));
    return image;
}

void say_threading_model(const std::wstring& model, const report& say)
{
    const bool own_thread = model.empty() ||
                            ::CompareStringOrdinal(model.c_str(), -1, L"Apartment", -1, TRUE) == CSTR_EQUAL ||
                            ::CompareStringOrdinal(model.c_str(), -1, L"Both", -1, TRUE) == CSTR_EQUAL;
    say(prefix + std::wstring(L"threading model ") + (model.empty() ? L"not given (single-threaded)" : model) +
        (own_thread ? L": runs on the launcher's thread" : L": runs on a thread of COM's, reached through marshalling"));
}

bool side_by_side(DWORD reason)
{
    return reason >= ERROR_SXS_SECTION_NOT_FOUND && reason <= ERROR_SXS_MANIFEST_IDENTITY_SAME_BUT_CONTENTS_DIFFERENT;
}

std::wstring advice(HRESULT hr, DWORD reason, const std::wstring& path, const std::optional<image_file>& image)
{
    if (!image)
        return L"the file the registration names is missing or unreadable: " + std::wstring(reinstall);
    if (image->machine == image_machine::not_an_image ||
        (reason == ERROR_BAD_EXE_FORMAT && image->machine == own_machine))
        return L"the file is damaged or not a control: " + std::wstring(reinstall);
    if (image->machine != own_machine)
        return L"the file is a " + describe(image->machine) + L", and a " + bitness(own_machine) +
               L" launcher loads only a " + describe(own_machine) + L": install the maker's " + bitness(own_machine) +
               L" control, or " + reinstall;
    if (reason == ERROR_MOD_NOT_FOUND) {
        const auto missing = missing_dependencies(path);
        return (missing.empty() ? L"a DLL that the control needs is missing"
                                : L"the control needs " + missing + L", not found") +
               L": install what the maker's installer installs with the control (a runtime of the control's age), or " +
               reinstall;
    }
    if (side_by_side(reason))
        return L"a side-by-side configuration error: a runtime named in the control's manifest is missing (Windows' "
               L"Event Viewer, Windows Logs, Application, source SideBySide, names it); install that runtime";
    if (reason == ERROR_DLL_INIT_FAILED)
        return L"the control's own start-up failed: " + std::wstring(reinstall);
    if (reason == ERROR_PROC_NOT_FOUND)
        return L"a DLL that the control needs is of another version: " + std::wstring(reinstall);
    if (reason == ERROR_SUCCESS && hr == CLASS_E_CLASSNOTAVAILABLE)
        return L"the file does not make the control's class, so the registration names another DLL: " +
               std::wstring(reinstall);
    return reinstall;
}

// True when the server hands out the class's factory in this process: the control's DLL and every
// DLL it needs are loaded. No instance is made, so none of the control's own start-up runs.
bool say_load(const std::wstring& path, const std::optional<image_file>& image, const std::wstring& level_note,
              const control_api& api, const report& say)
{
    // A file that is not there (or a name found nowhere) is not handed to the loader: the
    // launcher's COM would not find it either.
    const auto loaded = is_full_path(path) && image
                            ? api.load(path)
                            : factory_load{HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), ERROR_SUCCESS};
    if (SUCCEEDED(loaded.hr)) {
        say(prefix + std::wstring(L"loads in this ") + bitness(own_machine) + L" process, as in a " +
            bitness(own_machine) + L" launcher" + level_note);
        return true;
    }
    const auto shown = with_final_period(hresult_text(loaded.hr));
    const DWORD reason = loaded.loader_error;
    const auto system_reason = reason == ERROR_SUCCESS ? shown : with_final_period(win32_text(reason));
    auto what_to_do = advice(loaded.hr, reason, path, image);
    what_to_do[0] = ::towupper(what_to_do[0]);
    say(prefix + std::wstring(L"cannot be loaded: ") + system_reason +
        (system_reason == shown ? L"" : L" (the launcher's error box says \"" + shown + L"\")") + L" " + what_to_do +
        L".");
    return false;
}

} // namespace

const control_api& system_control_api()
{
    static const control_api api{&system_registration, &system_elevated, &system_load};
    return api;
}

outcome check_connection_control(const report& say, control_facts* facts,
                                 const std::optional<std::wstring>& launcher_folder, const control_api& api)
{
    const auto for_user = api.registration(true);
    const auto for_machine = api.registration(false);
    if (!for_user && !for_machine) {
        say(prefix + std::wstring(L"not registered, neither for this user nor for the machine (class ") + class_text() +
            L", " + view_text() + L"); the launcher's error box says \"" +
            with_final_period(hresult_text(REGDB_E_CLASSNOTREG)) + L"\" Install the control: " + reinstall + L".");
        return outcome::failed;
    }
    const auto chosen = counted(for_user, for_machine, api.elevated().value_or(false), say);
    if (!chosen)
        return outcome::failed;
    const auto path = located(chosen->registration.server, launcher_folder);
    const auto image = say_server_file(path, say);
    say_threading_model(chosen->registration.threading_model, say);
    const bool loads = say_load(path, image, chosen->level_note, api, say);
    if (facts) {
        facts->loads = loads;
        if (image)
            facts->machine = image->machine;
    }
    return loads ? outcome::done : outcome::failed;
}

} // namespace orva::setup
