// status reads the launcher's log as the file holds it: from its end however long it is, in any
// line end, across the file the launcher turned over, a cut line glued to the next session's first
// one split again, the file's control characters shown escaped, a file it cannot read said so with
// the reason, and a session whose launcher still runs told as running. Files come through a fake of
// the read port, which counts what is read, and through the system's own where Wine shows it.
#include "platform/basics/error.h"
#include "platform/trace/log_format.h"
#include "platform/report/message_box.h"
#include "platform/basics/unique_handle.h"
#include "platform/basics/text.h"
#include "setup/status/last_sessions.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using orva::setup::session_sources;

// A log file made of a head, a line repeated `repeats` times, and a tail: 50 MB without holding it.
struct fake_log {
    std::string head;
    std::string filler;
    size_t repeats = 0;
    std::string tail;
    DWORD error = ERROR_SUCCESS; // every read fails with it

    unsigned long long size() const { return head.size() + filler.size() * repeats + tail.size(); }
    std::string bytes(unsigned long long offset, size_t count) const
    {
        std::string out;
        const unsigned long long middle = filler.size() * repeats, end = std::min(offset + count, size());
        for (unsigned long long at = offset; at < end;) {
            size_t taken = 0;
            if (at < head.size()) {
                taken = static_cast<size_t>(std::min<unsigned long long>(end, head.size()) - at);
                out.append(head, static_cast<size_t>(at), taken);
            } else if (at < head.size() + middle) {
                const size_t in = static_cast<size_t>((at - head.size()) % filler.size());
                taken = static_cast<size_t>(std::min<unsigned long long>(end - at, filler.size() - in));
                out.append(filler, in, taken);
            } else {
                taken = static_cast<size_t>(end - at);
                out.append(tail, static_cast<size_t>(at - head.size() - middle), taken);
            }
            at += taken;
        }
        return out;
    }
};

const std::wstring folder = L"C:\\users\\flyer\\AppData\\Local\\ORVALauncher";

// The folder's two files as `current` and `earlier` (absent when nullptr); `read` counts the bytes read.
session_sources fake_sources(const fake_log* current, const fake_log* earlier, unsigned long long& read,
                             std::optional<orva::setup::running_process> running = std::nullopt)
{
    session_sources sources;
    sources.files.read = [=, &read](const std::wstring& path, unsigned long long offset, size_t count) {
        orva::setup::log_chunk chunk;
        const auto* file = path == folder + L"\\" + orva::log_file_name           ? current
                           : path == folder + L"\\" + orva::earlier_log_file_name ? earlier
                                                                                  : nullptr;
        if (!file || file->error != ERROR_SUCCESS) {
            chunk.error = file ? file->error : ERROR_FILE_NOT_FOUND;
            return chunk;
        }
        chunk.size = file->size();
        chunk.bytes = file->bytes(offset, count);
        read += chunk.bytes.size();
        return chunk;
    };
    sources.process = [running](DWORD) { return running; };
    return sources;
}

std::vector<std::wstring> told(const session_sources& sources, const std::wstring& in = folder)
{
    std::vector<std::wstring> said;
    orva::setup::say_last_sessions(
        in, [&](const std::wstring& line) { said.push_back(line); }, sources);
    return said;
}

std::string lines_text(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += orva::narrow(line) + "\n";
    return text;
}

// A session of process `pid` at 08:41:`second` that started ORVA, its lines ended by `end`.
std::string good_session(unsigned pid, int second, const char* end = "\r\n")
{
    const std::string at = "2026-12-18 08:41:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
    const std::string p = " " + std::to_string(pid) + " ";
    return at + ".100" + p + "started: version 1.4.0, x86 build, folder C:\\ORVA" + end + at + ".200" + p +
           "simulator found: prepar3d.exe (process 32)" + end + at + ".300" + p +
           "Sim = 1 (group 0, event 333, data 1): the simulation runs" + end + at + ".700" + p +
           "add-on started: C:\\ORVA\\ORVA.exe (process 99)" + end + at + ".800" + p +
           "ending: the add-on was started" + end + at + ".900" + p + "exit code 0" + end;
}

// The first line of each session told, from the header's line on.
std::vector<std::wstring> session_heads(const std::vector<std::wstring>& said)
{
    std::vector<std::wstring> heads;
    for (const auto& line : said) {
        if (line.rfind(L"  2026-", 0) == 0)
            heads.push_back(line.substr(2));
    }
    return heads;
}

TEST(LauncherSessions, EveryLineEndAndACutLineGluedToTheNextAreRead)
{
    struct file_case {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> heads; // newest first
    };
    const std::wstring p5 = L"2026-12-18 08:41:05: launcher in C:\\ORVA (process 5), simulator prepar3d.exe";
    const std::wstring p6 = L"2026-12-18 08:41:06: launcher in C:\\ORVA (process 6), simulator prepar3d.exe";
    const std::wstring p312 = L"2026-12-18 08:41:07: launcher in C:\\ORVA (process 312), simulator prepar3d.exe";
    const file_case cases[] = {
        {"CR LF", good_session(5, 5) + good_session(6, 6), {p6, p5}},
        {"LF", good_session(5, 5, "\n") + good_session(6, 6, "\n"), {p6, p5}},
        {"CR alone", good_session(5, 5, "\r") + good_session(6, 6, "\r"), {p6, p5}},
        {"a last line still being written", good_session(5, 5) + "2026-12-18 08:41:09.000 7 started: vers", {p5}},
        // A full disk cut the first session's line short; the next batch began right after it.
        {"a cut line glued to the next session's first",
         good_session(5, 5) + "2026-12-18 08:41:06.100 6 started: version 1.4.0, x86 build, folder C:\\ORVA\r\n202" +
             good_session(312, 7),
         {p312, L"2026-12-18 08:41:06: launcher in C:\\ORVA (process 6), simulator unknown", p5}},
        {"a cut text glued to the next session's first",
         good_session(5, 5).substr(0, 150) + good_session(312, 7),
         {p312, p5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_log log;
        log.tail = c.bytes;
        unsigned long long read = 0;
        EXPECT_EQ(session_heads(told(fake_sources(&log, nullptr, read))), c.heads);
    }
}

TEST(LauncherSessions, TheFilesControlCharactersAreShownEscaped)
{
    const std::string esc(1, '\x1b'), bel(1, '\x07'), nul(1, '\0'), csi("\xc2\x9b"), del(1, '\x7f');
    fake_log log;
    log.tail = "2026-12-18 08:41:05.100 5 started: version 1.4.0, x86 build, folder C:\\OR" + esc + "]0;owned" + bel +
               "VA\r\n2026-12-18 08:41:05.200 5 simulator found: pre" + nul + "par" + esc + "[2J" + bel +
               "d.exe (process 32)\r\n2026-12-18 08:41:05.300 5 ending: " + csi + "31m" + del + "\r\n";
    unsigned long long read = 0;
    const auto said = told(fake_sources(&log, nullptr, read));
    ASSERT_EQ(said.size(), 3u) << lines_text(said);
    EXPECT_EQ(said[1], L"  2026-12-18 08:41:05: launcher in C:\\OR\\x1B]0;owned\\x07VA (process 5), simulator "
                       L"pre\\x00par\\x1B[2J\\x07d.exe");
    EXPECT_EQ(said[2], L"    it ended: \\x9B31m\\x7F.");
    for (const auto& line : said)
        EXPECT_EQ(
            std::count_if(line.begin(), line.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }), 0);
}

// 50 MB: the newest sessions at its end are found by reading a block or two; 50 MB of other lines
// after them cost no more than the read budget, and say that the rest was not read.
TEST(LauncherSessions, ALongLogIsReadFromItsEndWithinABound)
{
    const std::string filler = "2026-12-18 07:00:00.000 4 a line of a launcher whose start went long ago\r\n";
    const size_t repeats = 50 * 1024 * 1024 / filler.size();
    std::string newest;
    for (unsigned pid = 5; pid < 5 + orva::setup::sessions_told + 1; ++pid)
        newest += good_session(pid, static_cast<int>(pid));
    fake_log sessions_at_end{good_session(3, 1), filler, repeats, newest};
    unsigned long long read = 0;
    auto said = told(fake_sources(&sessions_at_end, nullptr, read));
    EXPECT_EQ(session_heads(said).size(), orva::setup::sessions_told) << lines_text(said);
    EXPECT_LE(read, 2 * orva::setup::log_block_bytes);
    EXPECT_EQ(said.back().find(L"not read"), std::wstring::npos) << lines_text(said);

    fake_log sessions_at_start{good_session(5, 5), filler, repeats, {}};
    read = 0;
    said = told(fake_sources(&sessions_at_start, nullptr, read));
    EXPECT_LE(read, orva::setup::log_read_budget + orva::setup::log_block_bytes);
    ASSERT_EQ(said.size(), 1u) << lines_text(said);
    EXPECT_EQ(said[0], L"last sessions of the launcher: none found; the log's lines before its last 4 MB were not "
                       L"read (" +
                           folder + L"\\launcher.log)");
}

TEST(LauncherSessions, SessionsRunOnAcrossTheTurnedOverFile)
{
    const std::string whole = good_session(5, 5);
    const size_t cut = whole.find("2026-12-18 08:41:05.700");
    const fake_log earlier{good_session(3, 3) + good_session(4, 4) + whole.substr(0, cut)};
    const fake_log current{whole.substr(cut) + "2026-12-18 08:41:06.100 6 started: version 1.4.0, x86 build, folder "
                                               "C:\\ORVA\r\n"};
    unsigned long long read = 0;
    // Process 6 runs: the launcher of that id, started before its session.
    const orva::setup::running_process launcher{L"ORVALauncher.exe", {2026, 12, 5, 18, 8, 41, 6, 50}};
    const auto said = told(fake_sources(&current, &earlier, read, launcher));
    const std::vector<std::wstring> expected = {
        L"last sessions of the launcher, newest first (from " + folder + L"\\launcher.log):",
        L"  2026-12-18 08:41:06: launcher in C:\\ORVA (process 6), simulator unknown",
        L"    still running: waiting for the flight (process 6).",
        L"  2026-12-18 08:41:05: launcher in C:\\ORVA (process 5), simulator prepar3d.exe",
        L"    ORVA started 0.4 s after the flight began.",
        L"  2026-12-18 08:41:04: launcher in C:\\ORVA (process 4), simulator prepar3d.exe",
        L"    ORVA started 0.4 s after the flight began.",
        L"  2026-12-18 08:41:03: launcher in C:\\ORVA (process 3), simulator prepar3d.exe",
        L"    ORVA started 0.4 s after the flight began.",
    };
    EXPECT_EQ(said, expected);
}

// A process id is handed out again: the process running under a session's id is its launcher only
// when its program and its start say so.
TEST(LauncherSessions, ARunningLauncherIsKnownByItsNameAndStart)
{
    const SYSTEMTIME session_start{2026, 12, 5, 18, 8, 41, 6, 100};
    struct process_case {
        const char* name;
        orva::setup::running_process process;
        bool is_launcher;
    };
    const process_case cases[] = {
        {"the launcher, started before its first line", {L"ORVALauncher.exe", {2026, 12, 5, 18, 8, 41, 6, 50}}, true},
        {"the name in other case", {L"orvalauncher.EXE", {2026, 12, 5, 18, 8, 41, 5, 900}}, true},
        {"another program under the id", {L"notepad.exe", {2026, 12, 5, 18, 8, 41, 6, 50}}, false},
        {"a later launcher under the id", {L"ORVALauncher.exe", {2026, 12, 5, 18, 9, 2, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orva::setup::is_session_launcher(c.process, session_start), c.is_launcher);
    }
}

TEST(LauncherSessions, ALogThatCannotBeReadSaysWhy)
{
    fake_log held;
    held.error = ERROR_SHARING_VIOLATION;
    const fake_log earlier{good_session(5, 5)};
    unsigned long long read = 0;
    const auto said = told(fake_sources(&held, &earlier, read));
    ASSERT_EQ(said.size(), 4u) << lines_text(said);
    EXPECT_EQ(said[0], L"last sessions of the launcher: " + folder + L"\\launcher.log cannot be read: " +
                           orva::with_final_period(orva::win32_text(ERROR_SHARING_VIOLATION)));
    EXPECT_NE(said[2].find(L"(process 5)"), std::wstring::npos) << lines_text(said);

    // The system's reader, on a file another program holds without sharing.
    orva::test::temp_folder real(L"held log");
    const auto path = real / orva::log_file_name;
    std::ofstream(path, std::ios::binary) << good_session(5, 5);
    const orva::unique_file_handle exclusive(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(exclusive);
    const auto said_real = told(orva::setup::system_session_sources(), real.path().wstring());
    ASSERT_EQ(said_real.size(), 1u) << lines_text(said_real);
    EXPECT_NE(said_real[0].find(L"launcher.log cannot be read: "), std::wstring::npos) << lines_text(said_real);
}

} // namespace
