// A generated corpus beside the hand-made one: a few thousand random well-formed exe.xml files,
// in each encoding the tool edits. For every file: register then unregister gives back every byte
// (less our old entries, each with its line where it stood alone), every result is well-formed for
// MSXML, and the other add-ons' entries read the same before and after. Every file goes through
// the edit the commands write; every 25th also through the commands themselves, as a simulator's
// exe.xml in a user profile of the test's own (writing files is what takes the time under Wine).
//
// Each file comes from its own seed, printed with any failure; ORVA_CORPUS_SEED sets the first
// seed, ORVA_CORPUS_COUNT how many files each encoding gets.
#include "tests/setup/exe_xml_generator.h"

#include "setup/commands/com_apartment.h"
#include "setup/xml_edit/exe_xml_edit.h"
#include "setup/commands/setup_commands.h"
#include "setup/xml_edit/xml_check.h"

#include "platform/text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>

namespace orva::test {
// Test names say the encoding; so do failure messages.
static void PrintTo(const encoding_row& row, std::ostream* out)
{
    *out << row.name;
}
} // namespace orva::test

namespace {

namespace fs = std::filesystem;
using orva::setup::outcome;
using orva::test::addon_entry;
using orva::test::encoding_row;
using orva::test::generated_exe_xml;

// The same seeds on every run, so that CI is repeatable; set ORVA_CORPUS_SEED to explore others.
constexpr std::uint64_t default_seed = 20261216;
// Per encoding, so that each arch's run stays well under a minute on a busy machine: x86 runs
// under qemu, several times slower, and gets the first sixth of x64's files.
#ifdef _WIN64
constexpr size_t default_count = 600;
#else
constexpr size_t default_count = 100;
#endif
constexpr size_t failures_shown = 3;
constexpr size_t through_commands_every = 25;

std::optional<std::string> environment(const wchar_t* name)
{
    wchar_t value[512];
    const DWORD size = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    if (size == 0 || size >= std::size(value))
        return std::nullopt;
    return orva::narrow(value);
}

std::uint64_t environment_number(const wchar_t* name, std::uint64_t otherwise)
{
    const auto text = environment(name);
    return text ? std::stoull(*text, nullptr, 0) : otherwise;
}

// The bytes as text a log can show: line breaks kept, everything else outside ASCII as \xNN.
std::string shown(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n' || (b >= 0x20 && b < 0x7F)) {
            text += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            text += escape;
        }
    }
    return text;
}

size_t first_difference(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return at;
}

std::wstring trimmed(const std::wstring& text)
{
    const wchar_t* blanks = L" \t\r\n";
    const auto begin = text.find_first_not_of(blanks);
    return begin == std::wstring::npos ? std::wstring() : text.substr(begin, text.find_last_not_of(blanks) + 1 - begin);
}

bool named_ours(const orva::setup::launch_entry& entry)
{
    return trimmed(entry.name) == L"ORVA";
}

std::string shown(const std::vector<addon_entry>& entries)
{
    std::string text;
    for (const auto& e : entries)
        text += "[" + orva::narrow(e.name) + " | " + orva::narrow(e.path) + "] ";
    return text.empty() ? "(none)" : text;
}

// What MSXML reads in a file: our entries under the root, the others there, and those in groups.
struct reading {
    bool well_formed = false;
    std::string reason;
    std::vector<orva::setup::launch_entry> ours;
    std::vector<addon_entry> others, grouped;
};

// Groups are looked for only where the generator wrote some: each look is a parse.
reading read_by_msxml(const std::string& bytes, bool with_groups = true)
{
    reading r;
    const auto root = orva::setup::check_xml(bytes, L"Launch.Addon");
    r.well_formed = root.well_formed;
    r.reason = orva::narrow(root.reason);
    for (const auto& entry : root.entries) {
        if (named_ours(entry))
            r.ours.push_back(entry);
        else
            r.others.push_back({entry.name, entry.path});
    }
    if (!with_groups)
        return r;
    for (const auto& entry : orva::setup::check_xml(bytes, L"Group/Launch.Addon").entries)
        r.grouped.push_back({entry.name, entry.path});
    return r;
}

std::string full_path(const std::wstring& path)
{
    wchar_t full[MAX_PATH];
    const DWORD size = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return orva::narrow(size > 0 && size < MAX_PATH ? std::wstring(full, size) : path);
}

// The promises checked for one file, through the edit and through the commands with the file as
// the user's own exe.xml.
class CorpusFile : public ::testing::Test {
protected:
    orva::setup::com_apartment com;  // MSXML is a COM server, as in the tool's main thread
    orva::test::temp_folder world{L"corpus"};
    orva::setup::user_folders folders{world / L"AppData", world / L"Documents"};
    fs::path exe_xml = folders.app_data / L"Microsoft\\FSX\\exe.xml";
    std::string said;

    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(com.hr);
        fs::create_directories(exe_xml.parent_path());
    }

    outcome run(std::vector<std::wstring> arguments)
    {
        said.clear();
        return orva::setup::run_setup(arguments, folders, (world / L"Tool\\").wstring(),
                                      [this](const std::wstring& line) { said += orva::narrow(line) + "\n"; });
    }
    std::string on_disk() const { return orva::test::read_file(exe_xml); }

    // The generator's own promise: MSXML reads in the file what it meant to write. Implied when the
    // tool's results read as the generator meant, so asked only once something fails.
    static std::string generator_fault(const generated_exe_xml& file)
    {
        const auto before = read_by_msxml(file.bytes, file.has_groups);
        if (!before.well_formed)
            return "generator: the file is not well-formed for MSXML: " + before.reason;
        if (before.ours.size() != file.ours || before.others != file.others || before.grouped != file.grouped)
            return "generator: MSXML reads " + std::to_string(before.ours.size()) + " of ours, others " +
                   shown(before.others) + ", grouped " + shown(before.grouped) + "; meant " +
                   std::to_string(file.ours) + ", " + shown(file.others) + ", " + shown(file.grouped);
        if (file.without_ours == file.bytes)
            return {};
        const auto without = read_by_msxml(file.without_ours, false);
        if (!without.well_formed || !without.ours.empty() || without.others != file.others)
            return "generator: the file without our entries is not what it should be: " + without.reason;
        return {};
    }

    // What register left: well-formed, one enabled entry of ours for the launcher, the others as they were.
    static std::string registered_fault(const generated_exe_xml& file, const std::string& registered)
    {
        const auto after = read_by_msxml(registered, file.has_groups);
        const auto launcher = full_path(file.launcher);
        if (!after.well_formed)
            return "register: the result is not well-formed for MSXML: " + after.reason + "\n" + shown(registered);
        if (after.ours.size() != 1 || orva::narrow(after.ours[0].path) != launcher ||
            after.ours[0].disabled != L"False" || after.ours[0].manual_load != L"False")
            return "register: not exactly one enabled entry of ours for " + launcher + "\n" + shown(registered);
        if (after.others != file.others || after.grouped != file.grouped)
            return "register: other entries changed to " + shown(after.others) + ", grouped " + shown(after.grouped);
        return {};
    }

    static std::string unregistered_fault(const generated_exe_xml& file, const std::string& back)
    {
        if (back == file.without_ours) {
            if (back == file.bytes || read_by_msxml(back, false).well_formed)
                return {};
            return "unregister: the result is not well-formed for MSXML";
        }
        if (!file.bytes_come_back) {
            const auto after = read_by_msxml(back, file.has_groups);
            if (after.well_formed && after.ours.empty() && after.others == file.others && after.grouped == file.grouped)
                return {};
        }
        return "unregister: not every byte given back; first difference at byte " +
               std::to_string(first_difference(back, file.without_ours)) + "; got:\n" + shown(back);
    }

    // The first promise the edit breaks for this file; empty when it keeps them all.
    static std::string edit_fault(const generated_exe_xml& file)
    try {
        using namespace orva::setup;
        const auto launcher = orva::widen(full_path(file.launcher));
        if (!file.bytes_come_back && without_our_entry(file.bytes).changed)
            return "unregister: a file with nothing of ours would change";
        const auto registered = with_our_entry(file.bytes, launcher);
        if (auto fault = registered_fault(file, registered.bytes); !fault.empty())
            return fault;
        return unregistered_fault(file, without_our_entry(registered.bytes).bytes);
    } catch (const orva::setup::not_well_formed& e) {
        return "refused as not well-formed: " + orva::narrow(e.check.reason);
    } catch (const orva::setup::cannot_edit& e) {
        return "refused: " + orva::narrow(e.reason);
    }

    // The same through the commands, with the file on disk and its backups beside it.
    std::string command_fault(const generated_exe_xml& file)
    {
        std::ofstream(exe_xml, std::ios::binary | std::ios::trunc) << file.bytes;
        // An uninstaller's unregister where there is nothing of ours: exit 0, nothing written.
        if (file.ours == 0) {
            if (const auto exit = run({L"unregister"}); exit != outcome::done || on_disk() != file.bytes)
                return "unregister with nothing of ours: exit " + std::to_string(static_cast<int>(exit)) +
                       " or the file changed: " + said;
        }
        if (const auto exit = run({L"register", L"--launcher", file.launcher}); exit != outcome::done)
            return "register: exit " + std::to_string(static_cast<int>(exit)) + ": " + said;
        const auto registered = on_disk();
        if (auto fault = registered_fault(file, registered); !fault.empty())
            return fault;
        if (const auto exit = run({L"register", L"--launcher", file.launcher}); exit != outcome::done || on_disk() != registered)
            return "register again: exit " + std::to_string(static_cast<int>(exit)) + " or the file changed: " + said;
        if (const auto exit = run({L"unregister"}); exit != outcome::done)
            return "unregister: exit " + std::to_string(static_cast<int>(exit)) + ": " + said;
        return unregistered_fault(file, on_disk());
    }
};

class GeneratedCorpus : public CorpusFile, public ::testing::WithParamInterface<encoding_row> {};

TEST_P(GeneratedCorpus, RegisterThenUnregisterGivesEveryByteBack)
{
    const auto& row = GetParam();
    const auto seed = environment_number(L"ORVA_CORPUS_SEED", default_seed);
    const auto count = static_cast<size_t>(environment_number(L"ORVA_CORPUS_COUNT", default_count));
    std::printf("%s: %zu files, seeds %llu to %llu (ORVA_CORPUS_SEED, ORVA_CORPUS_COUNT)\n", row.name, count,
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed + count - 1));
    size_t failures = 0;
    for (size_t i = 0; i < count && failures < failures_shown; ++i) {
        const auto file = orva::test::generate_exe_xml(seed + i, row);
        auto fault = edit_fault(file);
        if (fault.empty() && i % through_commands_every == 0)
            fault = command_fault(file);
        if (fault.empty())
            continue;
        // Only now, to save the parses: whether the generator meant what MSXML reads.
        if (const auto own = generator_fault(file); !own.empty())
            fault = own + "\n(the tool then said: " + fault + ")";
        ++failures;
        ADD_FAILURE() << fault << "\nseed " << seed + i << " (ORVA_CORPUS_SEED=" << seed + i
                      << " ORVA_CORPUS_COUNT=1), " << row.name << ", launcher " << orva::narrow(file.launcher)
                      << "\nrecipe: " << file.recipe << "\nfile:\n"
                      << shown(file.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, GeneratedCorpus, ::testing::ValuesIn(orva::test::encoding_rows()),
                         [](const auto& row) { return std::string(row.param.name); });

// The smallest files of each kind the generator found the tool getting wrong, kept as they were
// found: the generator makes such files only now and then.
struct found_fault {
    const char* name;
    const char* encoding;  // a row of encoding_rows()
    std::wstring text, without_ours;  // without_ours empty: the same as text
    size_t ours;
    std::wstring launcher;
    bool bytes_come_back = true;
};

const wchar_t root_start[] = L"<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n";
const wchar_t root_end[] = L"</SimBase.Document>\r\n";
std::wstring declaration(const wchar_t* encoding)
{
    return L"<?xml version=\"1.0\" encoding=\"" + std::wstring(encoding) + L"\"?>\r\n";
}
const wchar_t padded_entry[] = L"  <Launch.Addon>\r\n    <Name> ORVA </Name>\r\n    <Path>C:\\Old\\ORVALauncher.exe</Path>\r\n  </Launch.Addon>\r\n";
const wchar_t plain_launcher[] = L"C:\\Program Files\\ORVA\\ORVALauncher.exe";

const found_fault found_faults[] = {
    {"EmptyRoot", "Utf8",
     declaration(L"UTF-8") + L"<SimBase.Document Type=\"Launch\" version=\"1,0\"/>\r\n", {}, 0, plain_launcher,
     false},
    {"PaddedName", "Windows1252", declaration(L"Windows-1252") + root_start + padded_entry + root_end,
     declaration(L"Windows-1252") + root_start + root_end, 1, plain_launcher},
    {"LauncherOutsideWindows1252", "Windows1252",
     declaration(L"Windows-1252") + root_start + root_end, {}, 0, L"C:\\Users\\\u0141ukasz\\ORVA\\ORVALauncher.exe"},
    {"Utf16Le", "Utf16LeBom", declaration(L"UTF-16") + root_start + root_end, {}, 0, plain_launcher},
    {"Utf16Be", "Utf16BeBom", declaration(L"UTF-16") + root_start + root_end, {}, 0, plain_launcher},
};

// One test for them all: each test costs a process start under Wine.
TEST_F(CorpusFile, FaultsFoundByTheGeneratorStayFixed)
{
    for (const auto& c : found_faults) {
        SCOPED_TRACE(c.name);
        const auto& rows = orva::test::encoding_rows();
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == std::string(c.encoding); });
        ASSERT_NE(row, rows.end());
        generated_exe_xml file;
        file.bytes = row->encode(c.text);
        file.without_ours = row->encode(c.without_ours.empty() ? c.text : c.without_ours);
        file.ours = c.ours;
        file.launcher = c.launcher;
        file.bytes_come_back = c.bytes_come_back;
        EXPECT_EQ(generator_fault(file), "");
        EXPECT_EQ(edit_fault(file), "");
        EXPECT_EQ(command_fault(file), "");
    }
}

} // namespace
