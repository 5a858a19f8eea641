// The log file on a real file system: its lines' form, its bound across thousands of sessions,
// two launchers writing at once, and a folder that cannot be written given up for the session.
#include "platform/trace/log_file.h"
#include "platform/trace/log_format.h"
#include "platform/basics/text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orva::test::temp_folder;

orva::trace_entry entry(std::wstring text)
{
    orva::trace_entry e{{}, std::move(text)};
    ::GetLocalTime(&e.local_time);
    return e;
}

std::vector<std::string> lines_in(const fs::path& file)
{
    std::vector<std::string> lines;
    if (!fs::exists(file))
        return lines;
    std::istringstream in(orva::test::read_file(file));
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "not a whole line: " << line;
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(LogFormat, ALineReadsBackAsWrittenAndAnythingElseIsNoLine)
{
    const orva::log_record written{
        {2026, 12, 4, 17, 9, 5, 7, 42}, 4242, L"started: version 1.2, folder C:\\Jeux \u00e9t\u00e9"};
    const std::string line = orva::log_line(written);
    EXPECT_EQ(line, "2026-12-17 09:05:07.042 4242 started: version 1.2, folder C:\\Jeux \xc3\xa9t\xc3\xa9\r\n");
    const auto read = orva::parse_log_line(std::string_view(line).substr(0, line.size() - 2));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pid, 4242u);
    EXPECT_EQ(read->text, written.text);
    EXPECT_EQ(read->local_time.wMilliseconds, 42);
    EXPECT_EQ(read->local_time.wDay, 17);
    for (const char* other : {"", "2026-12-17 09:05:07.042 4242", "2026-12-17 09:05:07 4242 text",
                              "2026-12-17 09:05:07.042 42x2 text", "half a line from a full disk"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(orva::parse_log_line(other));
    }
}

TEST(LogFile, HundredsOfSessionsStayWithinTheBoundAndKeepTheLatest)
{
    temp_folder folder(L"log-bound");
    const fs::path log_folder = folder / L"ORVALauncher";
    // A small bound, so that a few hundred sessions turn the file over as often as years would.
    constexpr unsigned bound = 8 * 1024;
    constexpr int sessions = 200;
    for (int session = 0; session < sessions; ++session) {
        orva::log_file log(log_folder.wstring(), bound); // each session its own, as each launcher
        std::vector<orva::trace_entry> batch;
        for (int i = 0; i < 12; ++i)
            batch.push_back(entry(L"session " + orva::decimal(session) + L" line " + orva::decimal(i) +
                                  L": about as long as the launcher's own lines, C:\\Games\\Simulator"));
        ASSERT_TRUE(log.append(batch));
    }
    const auto current = log_folder / orva::log_file_name;
    const auto earlier = log_folder / orva::earlier_log_file_name;
    EXPECT_LE(fs::file_size(current), bound);
    EXPECT_GT(fs::file_size(earlier), bound / 2) << "the earlier file was not kept";
    EXPECT_LE(fs::file_size(earlier), bound);
    EXPECT_EQ(std::distance(fs::directory_iterator(log_folder), fs::directory_iterator()), 2);
    const auto lines = lines_in(current);
    ASSERT_FALSE(lines.empty());
    const auto last = orva::parse_log_line(lines.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text.substr(0, 21), L"session 199 line 11: ");
}

TEST(LogFile, TwoLaunchersAtOnceLeaveWholeLinesAndLoseNone)
{
    temp_folder folder(L"log-two");
    const fs::path log_folder = folder / L"ORVALauncher";
    constexpr unsigned bound = 40 * 1024; // one rotation on the way; both files hold every line
    constexpr int lines_each = 400;
    auto write = [&](const wchar_t* who) {
        orva::log_file log(log_folder.wstring(), bound);
        for (int i = 0; i < lines_each; ++i)
            EXPECT_TRUE(log.append({entry(std::wstring(who) + L" " + orva::decimal(i) + L" padding padding padding")}));
    };
    std::thread first(write, L"first");
    std::thread second(write, L"second");
    first.join();
    second.join();
    std::set<std::wstring> seen;
    for (const auto* name : {orva::earlier_log_file_name, orva::log_file_name}) {
        const auto file = log_folder / name;
        EXPECT_LE(fs::file_size(file), bound);
        for (const auto& text : lines_in(file)) {
            const auto read = orva::parse_log_line(text);
            ASSERT_TRUE(read) << "a broken line: " << text;
            seen.insert(read->text);
        }
    }
    EXPECT_EQ(seen.size(), 2u * lines_each);
}

TEST(LogFile, AFolderThatCannotBeWrittenIsGivenUpForTheSession)
{
    temp_folder folder(L"log-given-up");
    // Each place is put right after the first try: the session still does not try again. (Under
    // Wine run as root a read-only file is written all the same; a folder in the file's place is not.)
    struct place {
        const char* what;
        fs::path folder;
        fs::path in_the_way; // made before, removed after the first try
        bool as_folder;
    };
    const place places[] = {
        {"a file where the folder goes", folder / L"taken", folder / L"taken", false},
        {"a folder where the file goes", folder / L"blocked", folder / L"blocked" / orva::log_file_name, true},
        {"a path too long", folder / std::wstring(300, L'x'), {}, false},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        if (p.as_folder)
            fs::create_directories(p.in_the_way);
        else if (!p.in_the_way.empty())
            std::ofstream(p.in_the_way) << "x";
        orva::log_file log(p.folder.wstring());
        EXPECT_FALSE(log.append({entry(L"first")}));
        if (!p.in_the_way.empty())
            fs::remove(p.in_the_way);
        EXPECT_FALSE(log.append({entry(L"second")})) << "tried again in the same session";
        EXPECT_FALSE(fs::exists(p.folder / orva::log_file_name));
    }
}

} // namespace
