/*
 * Writes and removes the registry entries through which COM finds this DLL as the server of
 * sim_connect::class_id. register_control creates the class key and then the subkeys below it;
 * unregister_control first compares the registered server path with this DLL's own, then deletes
 * from the inside out. The helpers turn failed registry calls into exceptions, and both entry
 * points turn exceptions into HRESULTs, so that none leaves a noexcept function.
 */
#include "stand_ins/control/registration.h"

#include "connection/sim_connect_description.h"
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"
#include "stand_ins/control/module.h"

#include <string>

namespace orva::stand_in {
namespace {

struct registry_key_traits {
    using pointer = HKEY;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer k) noexcept { ::RegCloseKey(k); }
};
using unique_registry_key = unique_handle<registry_key_traits>;

constexpr wchar_t friendly_name[] = L"ORVA stand-in connection control";
constexpr wchar_t server_key[] = L"InprocServer32";
constexpr wchar_t control_key[] = L"Control";

void check(LSTATUS status)
{
    if (status != ERROR_SUCCESS)
        throw_hresult(HRESULT_FROM_WIN32(static_cast<DWORD>(status)));
}

std::wstring class_key_path()
{
    // A GUID in braces takes 38 characters and a terminating null, 39 in all.
    wchar_t id[40] = {};
    ::StringFromGUID2(sim_connect::class_id, id, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + id;
}

unique_registry_key create_key(HKEY parent, const std::wstring& path)
{
    unique_registry_key key;
    // Opens the key when it already exists, so registering again overwrites the values instead of
    // failing.
    check(::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr));
    return key;
}

void set_text(HKEY key, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and includes the terminating null: "Apartment" has 9 characters, so (9
    // + 1) * 2 = 20 bytes.
    check(::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

// The server path registered under `root`; empty when there is none.
std::wstring registered_server(HKEY root)
{
    // Room for 520 characters. Any failure to read the value, a longer path included, counts as no
    // registration.
    std::wstring value(MAX_PATH * 2, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, (class_key_path() + L"\\" + server_key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                       value.data(), &bytes) != ERROR_SUCCESS)
        return {};
    value.resize(bytes / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

} // namespace

HRESULT register_control(HKEY root) noexcept
try {
    const auto class_key = create_key(root, class_key_path());
    set_text(class_key.get(), nullptr, friendly_name);
    const auto server = create_key(class_key.get(), server_key);
    set_text(server.get(), nullptr, module::path());
    set_text(server.get(), L"ThreadingModel", L"Apartment");
    create_key(class_key.get(), control_key);
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

HRESULT unregister_control(HKEY root) noexcept
try {
    // Another server registered under the same class id is not ours to remove.
    if (::lstrcmpiW(registered_server(root).c_str(), module::path().c_str()) != 0)
        return S_OK;
    unique_registry_key class_key;
    check(::RegOpenKeyExW(root, class_key_path().c_str(), 0, KEY_READ | KEY_WRITE, class_key.put()));
    // RegDeleteKeyW does not remove a key that has subkeys, so both subkeys go before the class
    // key.
    check(::RegDeleteKeyW(class_key.get(), server_key));
    // A registration without a Control key can still be removed; any other failure ends the work
    // here.
    const LSTATUS control_removed = ::RegDeleteKeyW(class_key.get(), control_key);
    if (control_removed != ERROR_FILE_NOT_FOUND)
        check(control_removed);
    // The friendly name is the class key's default value. It is deleted by itself because the key
    // may have to stay.
    check(::RegDeleteValueW(class_key.get(), nullptr));
    // A deleted key lingers until its last handle is closed, so this one is closed first.
    class_key.reset();
    // The class key goes too unless someone else added subkeys to it.
    const LSTATUS class_removed = ::RegDeleteKeyW(root, class_key_path().c_str());
    if (class_removed != ERROR_ACCESS_DENIED)
        check(class_removed);
    return S_OK;
} catch (...) {
    return hresult_from_caught_exception();
}

} // namespace orva::stand_in
