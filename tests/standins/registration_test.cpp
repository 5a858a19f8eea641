/*
 * Calls the DLL's own register and unregister exports and checks what they leave under the current
 * user's registry key. The module comes from the machine-wide registration, which must have
 * succeeded first. Reading HKEY_CURRENT_USER directly keeps that machine-wide entry from being
 * mistaken for the per-user one.
 */
#include "connection/sim_connect_description.h"
#include "tests/standins/control_host.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::wstring class_key()
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t id[40] = {};
    ::StringFromGUID2(orva::sim_connect::class_id, id, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + id;
}

// A null name reads the key's default value. A missing value, one that is not REG_SZ and one too
// long for the buffer all give nullopt.
std::optional<std::wstring> text_value(const std::wstring& key, const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD bytes = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

bool key_exists(const std::wstring& key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(opened);
    return true;
}

// Null when the module has no such export, so callers check the result before calling it.
template <typename Function>
Function export_of(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(orva::test::control_module(), name)));
}

TEST(StandInControlRegistration, RegistersPerUserAndRemovesExactlyThat)
{
    using server_function = HRESULT(STDAPICALLTYPE*)();
    const auto register_server = export_of<server_function>("DllRegisterServer");
    const auto unregister_server = export_of<server_function>("DllUnregisterServer");
    ASSERT_NE(register_server, nullptr);
    ASSERT_NE(unregister_server, nullptr);
    const auto key = class_key();
    // The test ends by deleting this whole key, so it must not begin with a registration that was
    // already there.
    ASSERT_FALSE(key_exists(key)) << "the class is already registered for this user";

    ASSERT_EQ(register_server(), S_OK);
    const auto dll = (orva::test::bin_folder() / L"stand_in_connection.dll").wstring();
    // Paths are compared without regard to case; a missing value becomes empty text and fails the
    // comparison.
    EXPECT_EQ(::lstrcmpiW(text_value(key + L"\\InprocServer32", nullptr).value_or(L"").c_str(), dll.c_str()), 0);
    EXPECT_EQ(text_value(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    EXPECT_TRUE(key_exists(key + L"\\Control"));
    EXPECT_TRUE(text_value(key, nullptr).has_value()) << "no friendly name";

    // A subkey someone else added survives unregistration, and so does its parent.
    HKEY other = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\Other").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &other, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(other);
    EXPECT_EQ(unregister_server(), S_OK);
    EXPECT_FALSE(key_exists(key + L"\\InprocServer32"));
    EXPECT_FALSE(key_exists(key + L"\\Control"));
    EXPECT_TRUE(key_exists(key + L"\\Other"));

    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

} // namespace
