// status's check of the connection control, with the control's class registered machine-wide (as
// Wine's COM reads it) to the stand-in control and to files that fail in each of the ways users
// meet: none, a missing file, an image of the other architecture, a damaged one, and a DLL whose
// own dependency is missing.
#include "setup/status/control_check.h"

#include "platform/basics/connection_class.h"
#include "platform/basics/error.h"
#include "platform/basics/text.h"
#include "setup/commands/com_apartment.h"
#include "tests/setup/process_output.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <functional>

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;

std::wstring class_key()
{
    wchar_t id[40] = {};
    ::StringFromGUID2(orva::connection_control_class_id, id, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + id;
}

void set_text(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// The control's class registered for the machine to `server`, as the maker's installer does;
// removed with the object.
class machine_registration {
public:
    explicit machine_registration(const fs::path& server)
    {
        set_text(class_key() + L"\\InprocServer32", nullptr, server.wstring());
        set_text(class_key() + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    }
    ~machine_registration() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, class_key().c_str()); }
};

void write_bytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

template <typename T>
void put(std::string& bytes, size_t at, const T& value)
{
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

template <typename Header>
Header empty_dll_header(WORD magic, decltype(Header::ImageBase) image_base)
{
    Header header{};
    header.Magic = magic;
    header.ImageBase = image_base;
    header.SectionAlignment = 0x1000;
    header.FileAlignment = 0x200;
    header.MajorOperatingSystemVersion = header.MajorSubsystemVersion = 6;
    header.SizeOfImage = 0x1000;
    header.SizeOfHeaders = 0x400;
    header.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    header.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    return header;
}

// The headers of an empty DLL for the other architecture than this program's: enough for the
// loader to see whose it is.
std::string other_architecture_image()
{
    constexpr bool x86 = sizeof(void*) == 4;
    std::string bytes(0x400, '\0');
    IMAGE_DOS_HEADER dos{};
    dos.e_magic = IMAGE_DOS_SIGNATURE;
    dos.e_lfanew = 0x40;
    put(bytes, 0, dos);
    put(bytes, 0x40, DWORD(IMAGE_NT_SIGNATURE));
    IMAGE_FILE_HEADER file{};
    file.Machine = x86 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    file.SizeOfOptionalHeader = x86 ? sizeof(IMAGE_OPTIONAL_HEADER64) : sizeof(IMAGE_OPTIONAL_HEADER32);
    file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL |
                           (x86 ? IMAGE_FILE_LARGE_ADDRESS_AWARE : IMAGE_FILE_32BIT_MACHINE);
    put(bytes, 0x44, file);
    const size_t optional = 0x44 + sizeof(file);
    if (x86)
        put(bytes, optional, empty_dll_header<IMAGE_OPTIONAL_HEADER64>(IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0x180000000ull));
    else
        put(bytes, optional, empty_dll_header<IMAGE_OPTIONAL_HEADER32>(IMAGE_NT_OPTIONAL_HDR32_MAGIC, 0x10000000));
    return bytes;
}

std::wstring system_text(DWORD code)
{
    auto text = orva::win32_text(code);
    return text.back() == L'.' ? text : text + L'.';
}

struct control_case {
    const char* name;
    // Makes the file to register in the case's folder; no registration when it returns nothing.
    std::function<std::optional<fs::path>(const fs::path& folder)> server;
    outcome expected;
    std::vector<std::wstring> said; // parts of the lines, in this order
};

const std::wstring own_image = sizeof(void*) == 4 ? L"32-bit image (x86)" : L"64-bit image (x64)";
const std::wstring other_image = sizeof(void*) == 4 ? L"64-bit image (x64)" : L"32-bit image (x86)";

// Each part is said, in this order, anywhere in what the check said.
template <typename Parts>
void expect_said_in_order(const std::wstring& said, const Parts& parts)
{
    size_t at = 0;
    for (const auto& part : parts) {
        const auto found = said.find(part, at);
        EXPECT_NE(found, std::wstring::npos) << "missing, or out of order: " << orva::narrow(part) << "\nin:\n"
                                             << orva::narrow(said);
        at = found == std::wstring::npos ? at : found;
    }
}

TEST(ControlCheck, SaysWhetherTheLauncherCanLoadTheControlAndWhyNot)
{
    const orva::setup::com_apartment com;
    ASSERT_HRESULT_SUCCEEDED(com.hr);
    const control_case cases[] = {
        {"the stand-in control",
         [](const fs::path&) { return orva::test::bin_folder() / L"stand_in_connection.dll"; },
         outcome::done,
         {L"registered for the machine", L"stand_in_connection.dll: found, " + own_image + L", file version ",
          L"threading model Apartment: runs on the launcher's thread", L"connection control: loads in this "}},
        {"not registered",
         [](const fs::path&) { return std::nullopt; },
         outcome::failed,
         {L"connection control: not registered, neither for this user nor for the machine",
          L"the launcher's error box says \"Class not registered.\""}},
        {"a missing file",
         [](const fs::path& folder) { return folder / L"gone.dll"; },
         outcome::failed,
         {L"registered for the machine", L"gone.dll: no such file", L"connection control: cannot be loaded: ",
          L"The file the registration names is missing"}},
        {"an image of the other architecture",
         [](const fs::path& folder) {
             write_bytes(folder / L"other.dll", other_architecture_image());
             return folder / L"other.dll";
         },
         outcome::failed,
         {L"other.dll: found, " + other_image + L", file version unknown", L"cannot be loaded: ",
          L"The file is a " + other_image}},
        {"a damaged image",
         [](const fs::path& folder) {
             write_bytes(folder / L"damaged.dll", "MZ this was a control once");
             return folder / L"damaged.dll";
         },
         outcome::failed,
         {L"damaged.dll: found, not a program image", L"cannot be loaded: ", L"The file is damaged or not a control"}},
        {"a DLL whose dependency is missing",
         [](const fs::path& folder) {
             return orva::test::copy_from_bin(L"needs_absent_dependency.dll", folder, L"needs_absent_dependency.dll");
         },
         outcome::failed,
         {L"needs_absent_dependency.dll: found, " + own_image, L"cannot be loaded: " + system_text(ERROR_MOD_NOT_FOUND),
          L"The control needs absent_dependency.dll, not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orva::test::temp_folder folder(L"control");
        std::optional<machine_registration> registration;
        if (const auto server = c.server(folder.path()))
            registration.emplace(*server);
        std::wstring said;
        EXPECT_EQ(orva::setup::check_connection_control([&](const std::wstring& line) { said += line + L"\n"; }),
                  c.expected);
        expect_said_in_order(said, c.said);
        // A failure is one line of its own.
        EXPECT_EQ(said.find(L"cannot be loaded") != std::wstring::npos ||
                      said.find(L"not registered") != std::wstring::npos,
                  c.expected == outcome::failed)
            << orva::narrow(said);
    }
}

// Through fakes of the registry, the token and the load: Wine's token always says elevated and its
// COM reads a user's registration at every level, so COM's rule is shown here, as a table of
// {elevated, not} x {registered for the user only, for the machine only, for both}: which
// registration counts, which file is loaded, and what the launchers of each level will meet.
TEST(ControlCheck, FollowsComsRuleForTheLevelItRunsAt)
{
    orva::test::temp_folder folder(L"levels");
    const auto machine_dll = (orva::test::bin_folder() / L"stand_in_connection.dll").wstring();
    const auto user_dll =
        orva::test::copy_from_bin(L"stand_in_connection.dll", folder.path(), L"user_control.dll").wstring();
    const std::wstring bits = sizeof(void*) == 4 ? L"32-bit" : L"64-bit";
    struct level_case {
        const char* name;
        bool elevated, for_user, for_machine;
        std::optional<std::wstring> loaded;
        outcome expected;
        std::vector<std::wstring> said; // parts of the lines, in this order
    };
    const level_case cases[] = {
        {"normal, user only",
         false,
         true,
         false,
         user_dll,
         outcome::done,
         {L"registered for this user only (",
          L"a simulator run as administrator starts a launcher that does not read this user's registration",
          L"register the control for the machine",
          L"loads in this " + bits + L" process, as in a " + bits +
              L" launcher at the normal level (not in one run as administrator)\n"}},
        {"normal, machine only",
         false,
         false,
         true,
         machine_dll,
         outcome::done,
         {L"registered for the machine (", L"as in a " + bits + L" launcher\n"}},
        {"normal, both",
         false,
         true,
         true,
         user_dll,
         outcome::done,
         {L"registered for this user (which counts) and for the machine (",
          L"as in a " + bits +
              L" launcher at the normal level (one run as administrator loads the machine's "
              L"registration, " +
              machine_dll + L")\n"}},
        {"elevated, user only",
         true,
         true,
         false,
         std::nullopt,
         outcome::failed,
         {L"registered for this user only (",
          L"this tool runs elevated, where COM reads only the machine's registration, so it is not loaded here",
          L"Class not registered.", L"Register the control for the machine"}},
        {"elevated, machine only",
         true,
         false,
         true,
         machine_dll,
         outcome::done,
         {L"registered for the machine (", L"this tool runs elevated", L"as in a " + bits + L" launcher\n"}},
        {"elevated, both",
         true,
         true,
         true,
         machine_dll,
         outcome::done,
         {L"registered for the machine (",
          L"this user's, naming " + user_dll + L", is what a launcher at the normal level loads; not loaded here",
          L"as in a " + bits + L" launcher run as administrator\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::wstring> loaded;
        orva::setup::control_api api;
        api.registration = [&](bool for_user) -> std::optional<orva::setup::control_registration> {
            if (for_user ? !c.for_user : !c.for_machine)
                return std::nullopt;
            return orva::setup::control_registration{for_user ? user_dll : machine_dll, L"Apartment"};
        };
        api.elevated = [&] { return std::optional<bool>(c.elevated); };
        api.load = [&](const std::wstring& server) {
            loaded = server;
            return orva::setup::factory_load{};
        };
        std::wstring said;
        EXPECT_EQ(orva::setup::check_connection_control([&](const std::wstring& line) { said += line + L"\n"; },
                                                        nullptr, std::nullopt, api),
                  c.expected);
        EXPECT_EQ(loaded, c.loaded) << orva::narrow(said);
        expect_said_in_order(said, c.said);
    }
}

// A server registered by a bare file name is loaded as COM would load it in the launcher: by the
// full path of the file the launcher's loader finds. Never by the bare name: with this tool's DLL
// search limited to the system folder, the loader refuses a relative name with the altered search
// path, so a load by that name would fail where the launcher's succeeds (or find another file).
TEST(ControlCheck, ABareServerNameIsLoadedByTheFullPathTheLauncherFinds)
{
    const auto launcher_folder = orva::test::bin_folder().wstring();
    struct bare_case {
        const char* name;
        std::wstring server;
        std::optional<std::wstring> loaded;
        outcome expected;
        std::wstring said;
    };
    const bare_case cases[] = {
        {"beside the launcher", L"stand_in_connection.dll",
         (orva::test::bin_folder() / L"stand_in_connection.dll").wstring(), outcome::done,
         L"connection control: loads in this "},
        {"nowhere the launcher looks", L"nowhere_control.dll", std::nullopt, outcome::failed,
         L"nowhere_control.dll: not in the launcher's folder nor in the system folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::wstring> loaded;
        orva::setup::control_api api;
        api.registration = [&](bool for_user) {
            return for_user ? std::nullopt : std::optional<orva::setup::control_registration>({c.server, L"Apartment"});
        };
        api.elevated = [] { return std::optional<bool>(false); };
        api.load = [&](const std::wstring& server) {
            loaded = server;
            return orva::setup::factory_load{};
        };
        std::wstring said;
        EXPECT_EQ(orva::setup::check_connection_control([&](const std::wstring& line) { said += line + L"\n"; },
                                                        nullptr, launcher_folder, api),
                  c.expected);
        ASSERT_EQ(loaded.has_value(), c.loaded.has_value()) << orva::narrow(said);
        if (loaded) {
            EXPECT_EQ(::CompareStringOrdinal(loaded->c_str(), -1, c.loaded->c_str(), -1, TRUE), CSTR_EQUAL)
                << orva::narrow(*loaded);
        }
        EXPECT_NE(said.find(c.said), std::wstring::npos) << orva::narrow(said);
    }
}

// The tool unzipped into Downloads beside a DLL named as the control's server is registered by
// a bare name (no launcher there): the tool loads it neither by its own DLL search nor in its
// check, since no launcher would find it there. The plant is shown to work first: a program in
// that folder that asks COM for the control, with the default DLL search, loads it.
TEST(ControlCheck, ADllPlantedBesideTheToolIsNotLoaded)
{
    orva::test::temp_folder downloads(L"downloads");
    const auto tool = orva::test::copy_from_bin(L"ORVALauncherSetup.exe", downloads.path(), L"ORVALauncherSetup.exe");
    orva::test::copy_from_bin(L"planted_probe.dll", downloads.path(), L"planted_probe.dll");
    const machine_registration registration(L"planted_probe.dll");
    const auto loaded = downloads / L"planted_probe.dll.loaded";
    {
        const auto unguarded =
            orva::test::copy_from_bin(L"control_through_com.exe", downloads.path(), L"control_through_com.exe");
        orva::test::process_with_output asked(downloads, unguarded, L"");
        ASSERT_EQ(asked.process().wait(std::chrono::seconds(10)), std::optional<DWORD>(0)) << asked.output();
        ASSERT_TRUE(fs::exists(loaded)) << "the plant does not load even unguarded, so its absence below shows nothing\n"
                                        << asked.output();
        fs::remove(loaded);
    }

    orva::test::process_with_output run(downloads, tool, L"status");
    ASSERT_TRUE(run.process().wait(std::chrono::seconds(10))) << run.output();
    EXPECT_FALSE(fs::exists(loaded)) << run.output();
    EXPECT_NE(run.output().find("planted_probe.dll: not in the launcher's folder nor in the system folder"), std::string::npos)
        << run.output();
    EXPECT_NE(run.output().find("connection control: cannot be loaded"), std::string::npos) << run.output();
}

} // namespace
