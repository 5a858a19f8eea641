// Which file a path leads to, as the setup tool judges it: one identity rule with the launcher (a
// file ID of all zeros is no identity; the final path decides), and a final path of any length or
// volume, through fakes of the two system calls.
#include "platform/basics/file_identity.h"
#include "setup/commands/simulator_places.h"
#include "setup/file_safety/file_links.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

using orva::setup::simulator_place;

// A file system whose answers a test sets: each path's file ID (zeros, as some shares give) and
// final path.
struct fake_file {
    std::uint8_t id;
    std::wstring final_path;
};
std::map<std::wstring, fake_file> fake_files;

std::optional<orva::file_identity> fake_identity(const std::wstring& path)
{
    const auto found = fake_files.find(path);
    if (found == fake_files.end())
        return std::nullopt;
    return orva::file_identity{0x1234ABCD, {found->second.id}};
}

std::optional<std::wstring> fake_final_path(const std::wstring& path)
{
    const auto found = fake_files.find(path);
    return found == fake_files.end() ? std::nullopt : std::optional<std::wstring>(found->second.final_path);
}

TEST(SharedExeXml, OneFileIsJudgedAsTheLauncherJudgesIt)
{
    struct identity_case {
        const char* name;
        fake_file fsx, p3d;
        bool one_file;
    };
    const identity_case cases[] = {
        // A share that answers file index 0 for every file: two lists, not one.
        {"zero IDs, two final paths",
         {0, L"\\\\?\\UNC\\nas\\home\\FSX\\exe.xml"},
         {0, L"\\\\?\\UNC\\nas\\home\\P3D\\exe.xml"},
         false},
        {"zero IDs, one final path (a link)",
         {0, L"\\\\?\\UNC\\nas\\home\\FSX\\exe.xml"},
         {0, L"\\\\?\\UNC\\NAS\\home\\fsx\\EXE.XML"},
         true},
        {"one ID, two final paths (a hard link)", {7, L"C:\\A\\exe.xml"}, {7, L"C:\\B\\exe.xml"}, true},
        {"two IDs", {7, L"C:\\A\\exe.xml"}, {8, L"C:\\B\\exe.xml"}, false},
    };
    const orva::file_system_api files{&fake_identity, &fake_final_path};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_files = {{L"C:\\FSX\\exe.xml", c.fsx}, {L"C:\\P3D\\exe.xml", c.p3d}};
        std::vector<simulator_place> places{{L"FSX", L"C:\\FSX\\exe.xml", {}, {}},
                                            {L"Prepar3D v4", L"C:\\P3D\\exe.xml", {}, {}}};
        orva::setup::mark_shared_exe_xml(places, files);
        EXPECT_EQ(places[0].exe_xml_same_as, L"");
        EXPECT_EQ(places[1].exe_xml_same_as, c.one_file ? L"FSX" : L"");
    }
}

// GetFinalPathNameByHandleW as a test sets it: the answer for each flags, and how it asks for a
// larger buffer when the one given is too small.
struct fake_answer {
    DWORD flags;
    std::wstring path; // empty: fails with `error`
    DWORD error;
};
std::vector<fake_answer> fake_answers;
bool asks_by_error = false; // "More data available" instead of the size it needs
std::vector<DWORD> sizes_given;

DWORD WINAPI fake_final_path_call(HANDLE, LPWSTR buffer, DWORD size, DWORD flags)
{
    sizes_given.push_back(size);
    const auto answer =
        std::find_if(fake_answers.begin(), fake_answers.end(), [&](const fake_answer& a) { return a.flags == flags; });
    if (answer == fake_answers.end() || answer->path.empty()) {
        ::SetLastError(answer == fake_answers.end() ? ERROR_INVALID_PARAMETER : answer->error);
        return 0;
    }
    const auto length = static_cast<DWORD>(answer->path.size());
    if (length >= size) {
        if (!asks_by_error)
            return length + 1;
        ::SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    std::memcpy(buffer, answer->path.c_str(), (length + 1) * sizeof(wchar_t));
    return length;
}

constexpr DWORD normalized_dos = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;

std::wstring long_path(size_t length)
{
    std::wstring path = L"\\\\?\\C:\\";
    while (path.size() + 20 < length)
        path += L"folder-" + std::to_wstring(path.size() % 10) + L"\\";
    path += std::wstring(length - path.size() - 4, L'x') + L".xml";
    return path;
}

TEST(FinalPath, TheBufferGrowsForAnyLength)
{
    for (const bool by_error : {false, true}) {
        for (const size_t length : {261u, 600u, 32000u}) {
            SCOPED_TRACE((by_error ? "asks by ERROR_MORE_DATA, " : "asks by size, ") + std::to_string(length));
            asks_by_error = by_error;
            fake_answers = {{normalized_dos, long_path(length), 0}};
            const auto answer = orva::final_path_name(nullptr, normalized_dos, &fake_final_path_call);
            EXPECT_EQ(answer.error, DWORD(ERROR_SUCCESS));
            EXPECT_TRUE(answer.path == fake_answers.front().path) << "got " << answer.path.size() << " characters";
        }
    }
    asks_by_error = false;
}

TEST(FinalPath, EveryVolumeAndLengthGivesAPathThatWorksOrTheFirstCallsCode)
{
    const std::wstring volume = L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\Sims\\exe.xml";
    const auto deep = long_path(300);
    struct path_case {
        const char* name;
        std::vector<fake_answer> answers;
        std::wstring expected; // empty: fails
        DWORD error;
    };
    const path_case cases[] = {
        {"a drive letter", {{normalized_dos, L"\\\\?\\C:\\Sims\\exe.xml", 0}}, L"C:\\Sims\\exe.xml", 0},
        {"a share", {{normalized_dos, L"\\\\?\\UNC\\nas\\home\\exe.xml", 0}}, L"\\\\nas\\home\\exe.xml", 0},
        {"too long without \\\\?\\", {{normalized_dos, deep, 0}}, deep, 0},
        {"a volume without a drive letter",
         {{normalized_dos, L"", ERROR_PATH_NOT_FOUND}, {FILE_NAME_NORMALIZED | VOLUME_NAME_GUID, volume, 0}},
         volume,
         0},
        {"no normalized name",
         {{normalized_dos, L"", ERROR_INVALID_FUNCTION}, {FILE_NAME_OPENED | VOLUME_NAME_DOS, L"\\\\?\\D:\\exe.xml", 0}},
         L"D:\\exe.xml",
         0},
        {"nothing works: the first call's code",
         {{normalized_dos, L"", ERROR_PATH_NOT_FOUND},
          {FILE_NAME_NORMALIZED | VOLUME_NAME_GUID, L"", ERROR_ACCESS_DENIED}},
         L"",
         ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_answers = c.answers;
        const auto found = orva::setup::final_path_of(nullptr, &fake_final_path_call);
        EXPECT_EQ(found.path.value_or(L"").wstring(), c.expected);
        EXPECT_EQ(found.error, c.error);
    }
}

} // namespace
