// A generated corpus beside the hand-made one: a few thousand random well-formed exe.xml files,
// in each encoding the tool edits. For every file: register then unregister gives back every byte
// (less our old entries, each with its line where it stood alone), and what register leaves is that
// file with one entry of ours added where a child of the root stands, as the test reads it against
// the generator's own model of the file (so the other add-ons' entries read the same before and
// after, whatever reader the tool uses). Every file goes through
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

#include "platform/basics/text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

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

// The tool's results are read by the test itself, against the generator's model of the file:
// nothing the tool uses to accept a file judges what it wrote.

bool is_blank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Character data with its entity and character references read; nothing when one is broken.
std::optional<std::wstring> unescaped(std::wstring_view markup)
{
    static const std::pair<std::wstring_view, wchar_t> entities[] = {
        {L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}};
    std::wstring text;
    for (size_t at = 0; at < markup.size(); ++at) {
        if (markup[at] != L'&') {
            text += markup[at];
            continue;
        }
        const auto end = markup.find(L';', at);
        if (end == std::wstring_view::npos)
            return std::nullopt;
        const auto name = markup.substr(at + 1, end - at - 1);
        at = end;
        if (name.size() > 1 && name[0] == L'#') {
            const bool hex = name[1] == L'x';
            const std::wstring digits(name.substr(hex ? 2 : 1));
            wchar_t* stop = nullptr;
            const unsigned long value = std::wcstoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (digits.empty() || *stop != L'\0' || value == 0 || value > 0x10FFFF)
                return std::nullopt;
            if (value >= 0x10000) {
                text += static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
                text += static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
            } else {
                text += static_cast<wchar_t>(value);
            }
            continue;
        }
        const auto known =
            std::find_if(std::begin(entities), std::end(entities), [&](const auto& e) { return e.first == name; });
        if (known == std::end(entities))
            return std::nullopt;
        text += known->second;
    }
    return text;
}

// `chunk` holds blanks and nothing else, or (when `launcher` is given) one entry of ours with
// blanks around it: Launch.Addon with Name ORVA, Disabled and ManualLoad False and Path the
// launcher, in any order, each once. Empty when it does; else what is wrong.
std::string entry_fault(std::wstring_view chunk, const std::wstring* launcher)
{
    const auto whole = orva::narrow(std::wstring(chunk));
    size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < chunk.size() && is_blank(chunk[at]))
            ++at;
    };
    const auto take = [&](std::wstring_view part) {
        if (chunk.substr(at, part.size()) != part)
            return false;
        at += part.size();
        return true;
    };
    skip_blanks();
    if (!launcher)
        return at == chunk.size() ? std::string() : "more than blanks: " + whole;
    if (!take(L"<Launch.Addon>"))
        return "no <Launch.Addon> where it begins: " + whole;
    std::map<std::wstring, std::wstring> children;
    for (skip_blanks(); !take(L"</Launch.Addon>"); skip_blanks()) {
        const auto name_end = chunk.find(L'>', at);
        const auto text_end = name_end == std::wstring_view::npos ? name_end : chunk.find(L'<', name_end);
        if (!take(L"<") || text_end == std::wstring_view::npos)
            return "not a child element of text: " + whole;
        const std::wstring name(chunk.substr(at, name_end - at));
        const auto text = unescaped(chunk.substr(name_end + 1, text_end - name_end - 1));
        at = text_end;
        if (!text || !take(L"</" + name + L">") || !children.emplace(name, *text).second)
            return "a broken or repeated <" + orva::narrow(name) + ">: " + whole;
    }
    skip_blanks();
    if (at != chunk.size())
        return "more than our entry: " + whole;
    const std::map<std::wstring, std::wstring> meant = {
        {L"Name", L"ORVA"}, {L"Disabled", L"False"}, {L"ManualLoad", L"False"}, {L"Path", *launcher}};
    return children == meant ? std::string() : "not our entry for " + orva::narrow(*launcher) + ": " + whole;
}

// Whether an element at `at` in the text without our entries would be a child of the root.
bool child_of_root_at(const generated_exe_xml& file, size_t at)
{
    return at >= file.content_begin && at <= file.content_end &&
           std::none_of(file.root_items.begin(), file.root_items.end(),
                        [&](const auto& item) { return item.first < at && at < item.second; });
}

// `after` is `before` (the file without our entries) with what `entry_fault` takes added where a
// child of the root stands; for an empty root, opened (its "/>" become "> … </SimBase.Document>").
std::string placement_fault(const generated_exe_xml& file, const std::wstring& before, const std::wstring& after,
                            const std::wstring* launcher)
{
    if (!file.bytes_come_back) {
        const auto head = before.substr(0, file.content_begin), tail = before.substr(file.content_end);
        const std::wstring end_tag = L"</SimBase.Document>";
        if (after.size() < head.size() + tail.size() + end_tag.size() + 1 || after.compare(0, head.size(), head) != 0 ||
            after.compare(after.size() - tail.size(), tail.size(), tail) != 0)
            return "more changed than the empty root";
        auto opened = std::wstring_view(after).substr(head.size(), after.size() - head.size() - tail.size());
        while (!opened.empty() && is_blank(opened.front()))
            opened.remove_prefix(1);
        if (opened.substr(0, 1) != L">" || opened.size() < 1 + end_tag.size() ||
            opened.substr(opened.size() - end_tag.size()) != end_tag)
            return "the empty root is not opened and closed";
        return entry_fault(opened.substr(1, opened.size() - 1 - end_tag.size()), launcher);
    }
    if (after.size() < before.size())
        return "shorter than the file without our entries";
    size_t prefix = 0, suffix = 0;
    while (prefix < before.size() && before[prefix] == after[prefix])
        ++prefix;
    while (suffix < before.size() && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    if (prefix + suffix < before.size())
        return "more changed than one place";
    // Where text repeats, the addition may be read at several places: one of them must do.
    std::string fault = "not added where a child of the root stands";
    for (size_t at = before.size() - suffix; at <= prefix; ++at) {
        if (!child_of_root_at(file, at))
            continue;
        fault = entry_fault(std::wstring_view(after).substr(at, after.size() - before.size()), launcher);
        if (fault.empty())
            return {};
    }
    return fault;
}

std::string full_path(const std::wstring& path)
{
    wchar_t full[MAX_PATH];
    const DWORD size = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return orva::narrow(size > 0 && size < MAX_PATH ? std::wstring(full, size) : path);
}

// What register left: the file without our entries and one enabled entry of ours for the launcher
// where a child of the root stands; so everything else reads as it did.
std::string registered_fault(const generated_exe_xml& file, const std::string& registered)
try {
    const auto launcher = orva::widen(full_path(file.launcher));
    const auto fault =
        placement_fault(file, file.encoding->decode(file.without_ours), file.encoding->decode(registered), &launcher);
    return fault.empty() ? fault : "register: " + fault + "\n" + shown(registered);
} catch (const std::runtime_error& e) {
    return std::string("register: ") + e.what() + "\n" + shown(registered);
}

// What unregister left: every byte back (less our entries), or for an empty root the end tag
// register gave it and nothing else.
std::string unregistered_fault(const generated_exe_xml& file, const std::string& back)
try {
    if (back == file.without_ours)
        return {};
    if (!file.bytes_come_back &&
        placement_fault(file, file.encoding->decode(file.without_ours), file.encoding->decode(back), nullptr).empty())
        return {};
    return "unregister: not every byte given back; first difference at byte " +
           std::to_string(first_difference(back, file.without_ours)) + "; got:\n" + shown(back);
} catch (const std::runtime_error& e) {
    return std::string("unregister: ") + e.what() + "\n" + shown(back);
}

// The promises checked for one file, through the edit and through the commands with the file as
// the user's own exe.xml.
class CorpusFile : public ::testing::Test {
protected:
    orva::setup::com_apartment com; // MSXML is a COM server, as in the tool's main thread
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
        if (const auto exit = run({L"register", L"--launcher", file.launcher});
            exit != outcome::done || on_disk() != registered)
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
    const char* encoding;            // a row of encoding_rows()
    std::wstring text, without_ours; // without_ours empty: the same as text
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
const wchar_t padded_entry[] =
    L"  <Launch.Addon>\r\n    <Name> ORVA </Name>\r\n    <Path>C:\\Old\\ORVALauncher.exe</Path>\r\n  </Launch.Addon>\r\n";
const wchar_t plain_launcher[] = L"C:\\Program Files\\ORVA\\ORVALauncher.exe";

const found_fault found_faults[] = {
    {"EmptyRoot",
     "Utf8",
     declaration(L"UTF-8") + L"<SimBase.Document Type=\"Launch\" version=\"1,0\"/>\r\n",
     {},
     0,
     plain_launcher,
     false},
    {"PaddedName", "Windows1252", declaration(L"Windows-1252") + root_start + padded_entry + root_end,
     declaration(L"Windows-1252") + root_start + root_end, 1, plain_launcher},
    {"LauncherOutsideWindows1252",
     "Windows1252",
     declaration(L"Windows-1252") + root_start + root_end,
     {},
     0,
     L"C:\\Users\\\u0141ukasz\\ORVA\\ORVALauncher.exe"},
    {"Utf16Le", "Utf16LeBom", declaration(L"UTF-16") + root_start + root_end, {}, 0, plain_launcher},
    {"Utf16Be", "Utf16BeBom", declaration(L"UTF-16") + root_start + root_end, {}, 0, plain_launcher},
};

// The generator's model of a hand-made file whose root holds nothing but our entries: where its
// content begins and ends in the text without them (for an empty root, its "/>").
void model_root(generated_exe_xml& file)
{
    const auto text = file.encoding->decode(file.without_ours);
    const auto tag_end = text.find(L'>', text.find(L"<SimBase.Document"));
    const bool empty = text[tag_end - 1] == L'/';
    file.content_begin = empty ? tag_end - 1 : tag_end + 1;
    file.content_end = empty ? tag_end + 1 : text.rfind(L"</SimBase.Document>");
}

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
        file.encoding = &*row;
        model_root(file);
        EXPECT_EQ(generator_fault(file), "");
        EXPECT_EQ(edit_fault(file), "");
        EXPECT_EQ(command_fault(file), "");
    }
}

} // namespace
