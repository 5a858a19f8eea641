#include "setup/status/control_check.h"

#include "platform/basics/com_ptr.h"
#include "platform/basics/connection_class.h"
#include "platform/basics/error.h"
#include "platform/report/message_box.h"
#include "platform/basics/unique_handle.h"
#include "setup/status/dependency_check.h"

#include <windows.h>
#include <objbase.h>

#include <cwctype>

namespace orva::setup {
namespace {

constexpr wchar_t prefix[] = L"connection control: ";
constexpr wchar_t reinstall[] = L"run the add-on maker's installer again";

struct registration {
    const wchar_t* whose;
    std::wstring server;          // as registered, quotes taken off
    std::wstring threading_model; // empty when not given
};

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

std::optional<registration> registration_under(HKEY root, const wchar_t* whose)
{
    const auto server_key = L"Software\\Classes\\CLSID\\" + class_text() + L"\\InprocServer32";
    const auto server = text_value(root, server_key, nullptr);
    if (!server)
        return std::nullopt;
    return registration{whose, unquoted(*server), text_value(root, server_key, L"ThreadingModel").value_or(L"")};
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

void say_registration(const registration& counted, bool also_for_machine, const report& say)
{
    say(prefix + std::wstring(L"class ") + class_text() + L" registered for " + counted.whose +
        (also_for_machine ? L" (which counts) and for the machine" : L"") + L" (" + view_text() + L")");
}

std::optional<image_file> say_server_file(const std::wstring& path, const report& say)
{
    if (is_bare_name(path)) {
        say(prefix + std::wstring(L"server ") + path + L": not in the launcher's folder nor in the system folder");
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

// The loader's own reason for refusing the file (COM may report a vaguer one); ERROR_SUCCESS when
// the loader takes it.
DWORD loader_reason(const std::wstring& path)
{
    const unique_module module(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    return module ? ERROR_SUCCESS : ::GetLastError();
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

// True when COM hands out the class's factory in this process: the control's DLL and every DLL it
// needs are loaded. No instance is made, so none of the control's own start-up runs.
bool say_load(const std::wstring& path, const std::optional<image_file>& image, const report& say)
{
    // The file found where the launcher would find it, loaded first: COM, loading a server
    // registered by a bare name, then gets this module for that name.
    const unique_module found_first(
        is_bare_name(path) ? nullptr : ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    com_ptr<IClassFactory> factory;
    const HRESULT hr = ::CoGetClassObject(connection_control_class_id, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                          factory.put_void());
    if (SUCCEEDED(hr)) {
        say(prefix + std::wstring(L"loads in this ") + bitness(own_machine) + L" process, as in the " +
            bitness(own_machine) + L" launcher");
        return true;
    }
    const auto shown = with_final_period(hresult_text(hr));
    const DWORD reason = image ? loader_reason(path) : ERROR_SUCCESS;
    const auto system_reason = reason == ERROR_SUCCESS ? shown : with_final_period(win32_text(reason));
    auto what_to_do = advice(hr, reason, path, image);
    what_to_do[0] = ::towupper(what_to_do[0]);
    say(prefix + std::wstring(L"cannot be loaded: ") + system_reason +
        (system_reason == shown ? L"" : L" (the launcher's error box says \"" + shown + L"\")") + L" " + what_to_do +
        L".");
    return false;
}

} // namespace

outcome check_connection_control(const report& say, control_facts* facts,
                                 const std::optional<std::wstring>& launcher_folder)
{
    const auto for_user = registration_under(HKEY_CURRENT_USER, L"this user");
    const auto for_machine = registration_under(HKEY_LOCAL_MACHINE, L"the machine");
    if (!for_user && !for_machine) {
        say(prefix + std::wstring(L"not registered, neither for this user nor for the machine (class ") + class_text() +
            L", " + view_text() + L"); the launcher's error box says \"" +
            with_final_period(hresult_text(REGDB_E_CLASSNOTREG)) + L"\" Install the control: " + reinstall + L".");
        return outcome::failed;
    }
    // A user's registration hides the machine's, as in the merged view COM reads.
    const auto& counted = for_user ? *for_user : *for_machine;
    say_registration(counted, for_user && for_machine, say);
    const auto path = located(counted.server, launcher_folder);
    const auto image = say_server_file(path, say);
    say_threading_model(counted.threading_model, say);
    const bool loads = say_load(path, image, say);
    if (facts) {
        facts->loads = loads;
        if (image)
            facts->machine = image->machine;
    }
    return loads ? outcome::done : outcome::failed;
}

} // namespace orva::setup
