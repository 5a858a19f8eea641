/*
 * Checks the resources built into the launcher by reading its file, without starting it. The
 * version test loads the version block once, then looks up the numeric version, the language and
 * the named strings in that one buffer. The manifest test maps the exe as data and searches the
 * manifest's text for the settings it must contain.
 */
#include "platform/basics/text.h"
#include "platform/basics/unique_handle.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

const auto launcher = orva::test::bin_folder() / L"ORVALauncher.exe";

std::vector<BYTE> version_block()
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(launcher.c_str(), &ignored);
    std::vector<BYTE> block(size);
    // An empty vector stands for a failure of either call, so the test can stop before it queries
    // the block.
    if (size == 0 || !::GetFileVersionInfoW(launcher.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

std::wstring version_string(std::vector<BYTE>& block, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    // 040904E4 is a language and a code page in hex: 0409 is US English and 04E4 is 1252, the same
    // pair the Translation entry is checked for below.
    const auto path = L"\\StringFileInfo\\040904E4\\" + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &length))
        return L"<missing>";
    // For strings the length counts characters with the closing null, so "ORVA" is reported as 5
    // and copied as 4; the check for 0 keeps the subtraction from wrapping round.
    return std::wstring(static_cast<const wchar_t*>(value), length ? length - 1 : 0);
}

TEST(ExeResources, VersionResourceReadsBackThroughTheVersionApi)
{
    auto block = version_block();
    ASSERT_FALSE(block.empty());

    // VerQueryValueW hands back pointers into the block, so the block must stay alive and
    // unchanged while they are used.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(25, 2));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 2));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(25, 2));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    struct {
        WORD language, code_page;
    }* translation = nullptr;
    ASSERT_TRUE(
        ::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    EXPECT_EQ(translation->language, 0x0409);
    EXPECT_EQ(translation->code_page, 1252);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"Launcher foe ORVA"},
        {L"FileVersion", L"2.0.2.25"},
        {L"ProductVersion", L"2.0.2.25"},
        {L"CompanyName", L"ORVA"},
        {L"InternalName", L"ORVA"},
        {L"LegalCopyright", L"ORVA"},
        {L"LegalTrademarks", L"ORVA"},
        {L"OriginalFilename", L""},
        {L"ProductName", L""},
        {L"Comments", L""},
    };
    for (const auto& [name, expected] : strings) {
        SCOPED_TRACE(orva::narrow(name));
        EXPECT_EQ(version_string(block, name), expected);
    }
}

TEST(ExeResources, ManifestAsksForNoElevationAndDeclaresDpiAwareness)
{
    // A module loaded as a data file runs none of its code, yet its resources can still be found
    // through the handle.
    const orva::unique_module exe(::LoadLibraryExW(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(exe);
    // Windows takes an exe's own manifest from id 1, so the id matters as much as the type.
    const HRSRC found = ::FindResourceW(exe.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(found, nullptr);
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(exe.get(), found)));
    // The resource is plain bytes with no promise of a closing null, so its size has to bound the
    // string.
    const std::string manifest(data, ::SizeofResource(exe.get(), found));
    for (const char* part : {"level=\"asInvoker\"", "<dpiAware", "Microsoft.Windows.Common-Controls",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    EXPECT_NE(::FindResourceW(exe.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
}

} // namespace
