// The log file on a real file system, through a stand-in that fails where a test says: its lines'
// form, its bound across thousands of sessions, two launchers writing at once, what one failed
// append costs, and a folder that cannot be written given up for the session.
#include "platform/end/end_guard.h"
#include "platform/trace/log_file.h"
#include "platform/trace/log_format.h"
#include "platform/basics/mutex_turn.h"
#include "platform/basics/text.h"
#include "platform/trace/trace_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// The system's file system with faults put in: the lock is the test's own, so that no other
// program's launcher meets it.
struct faulty_files {
    DWORD open_error = 0;       // each open fails with it
    DWORD rename_error = 0;     // each rotation fails with it
    std::optional<size_t> room; // what the disk still takes; a write past it is cut short
    // Runs once, inside the first rotation: after the file was closed, before the rename.
    std::function<void()> during_rotation;
    std::wstring lock_name =
        L"Local\\ORVALauncher-test-log-" + orva::decimal(::GetCurrentProcessId()) + L"-" + orva::decimal(++made);

    orva::log_file_system files()
    {
        const auto& system = orva::system_log_file_system();
        return {[this] { return orva::unique_kernel_handle(::CreateMutexW(nullptr, FALSE, lock_name.c_str())); },
                system.make_folder,
                [this, system](const std::wstring& path, orva::unique_file_handle& file) {
                    return open_error ? open_error : system.open(path, file);
                },
                [this, system](const std::wstring& from, const std::wstring& to) {
                    if (auto step = std::exchange(during_rotation, {}))
                        step();
                    return rename_error ? rename_error : system.replace(from, to);
                },
                [this, system](HANDLE file, std::string_view bytes, DWORD& written) -> DWORD {
                    if (!room || bytes.size() <= *room) {
                        if (room)
                            *room -= bytes.size();
                        return system.append(file, bytes, written);
                    }
                    const DWORD code = system.append(file, bytes.substr(0, *room), written);
                    room = 0;
                    return code ? code : ERROR_DISK_FULL;
                }};
    }

    static inline std::atomic<int> made{0};
};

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

enum class cut_lines { fail, skipped };

// The texts of both files' lines, in order; a line that does not parse fails the test, unless
// cut lines are skipped.
std::vector<std::wstring> texts_in(const fs::path& log_folder, cut_lines cut = cut_lines::fail)
{
    std::vector<std::wstring> texts;
    for (const auto* name : {orva::earlier_log_file_name, orva::log_file_name}) {
        for (const auto& text : lines_in(log_folder / name)) {
            const auto read = orva::parse_log_line(text);
            EXPECT_TRUE(read || cut == cut_lines::skipped) << "a broken line: " << text;
            if (read)
                texts.push_back(read->text);
        }
    }
    return texts;
}

// Another launcher's turn at the log: a thread of its own holds the lock until the end of the scope.
class lock_holder {
public:
    explicit lock_holder(const std::wstring& name)
        : thread_([this, name] {
              const orva::unique_kernel_handle lock(::CreateMutexW(nullptr, FALSE, name.c_str()));
              const orva::mutex_turn turn(lock.get(), INFINITE);
              ::SetEvent(held_.get());
              ::WaitForSingleObject(release_.get(), INFINITE);
          })
    {
        ::WaitForSingleObject(held_.get(), INFINITE);
    }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;
    ~lock_holder()
    {
        ::SetEvent(release_.get());
        thread_.join();
    }

private:
    orva::unique_kernel_handle held_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    orva::unique_kernel_handle release_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread_;
};

// The second launcher comes to the file while the first turns it over: with the turns, it waits
// and appends to the new file; without them it would turn the file over too, and the first's
// rename would then put the new file over the one just turned over, and every line in it is lost.
TEST(LogFile, TwoLaunchersAtOnceLeaveWholeLinesAndLoseNone)
{
    temp_folder folder(L"log-two");
    const fs::path log_folder = folder / L"ORVALauncher";
    constexpr unsigned bound = 20 * 1024; // one rotation on the way; both files hold every line
    constexpr int lines_each = 200;
    constexpr DWORD long_wait = 60000; // no turn is given up while the test runs, however slow
    faulty_files files;
    orva::log_file first(log_folder.wstring(), bound, files.files(), long_wait);
    orva::log_file second(log_folder.wstring(), bound, files.files(), long_wait);
    orva::log_file third(log_folder.wstring(), bound, files.files(), long_wait);
    auto text = [](const wchar_t* who, int i) {
        return std::wstring(who) + L" " + orva::decimal(i) + L" padding padding padding";
    };
    std::thread during;
    const orva::unique_kernel_handle appended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    files.during_rotation = [&] {
        during = std::thread([&] {
            EXPECT_TRUE(third.append({entry(L"during the rotation")}));
            ::SetEvent(appended.get());
        });
        // Long enough for an append that does not wait for its turn to be done.
        ::WaitForSingleObject(appended.get(), 2000);
    };
    auto write = [&](orva::log_file& log, const wchar_t* who) {
        for (int i = 0; i < lines_each; ++i)
            EXPECT_TRUE(log.append({entry(text(who, i))}));
    };
    std::thread one(write, std::ref(first), L"first");
    std::thread two(write, std::ref(second), L"second");
    one.join();
    two.join();
    during.join();
    ASSERT_FALSE(files.during_rotation) << "the files were never turned over";
    for (const auto* name : {orva::earlier_log_file_name, orva::log_file_name})
        EXPECT_LE(fs::file_size(log_folder / name), bound);
    const auto texts = texts_in(log_folder);
    const std::set<std::wstring> seen(texts.begin(), texts.end());
    EXPECT_EQ(seen.size(), 2u * lines_each + 1);
    EXPECT_EQ(texts.size(), seen.size()) << "a line was written twice";
}

// Each failure costs the batch it met and no more: the next batch is written, the log never given
// up. (A cut line is kept apart: the next file's first line still parses.)
TEST(LogFile, AFileHeldOrADiskFullCostsThatBatchAlone)
{
    struct fault {
        const char* what;
        DWORD open_error;
        std::optional<size_t> room;
    };
    const fault faults[] = {
        {"a viewer that opened the file without write sharing", ERROR_SHARING_VIOLATION, {}},
        {"a scanner that locked it", ERROR_LOCK_VIOLATION, {}},
        {"a file being deleted", ERROR_ACCESS_DENIED, {}},
        {"a disk full before the batch", 0, 0},
        {"a disk full in the middle of a line", 0, 30},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        temp_folder folder(L"log-passing");
        const fs::path log_folder = folder / L"ORVALauncher";
        faulty_files files;
        orva::log_file log(log_folder.wstring(), orva::log_bound_bytes, files.files());
        ASSERT_TRUE(log.append({entry(L"before")}));
        files.open_error = f.open_error;
        files.room = f.room;
        EXPECT_FALSE(log.append({entry(L"lost"), entry(L"lost too")}));
        EXPECT_FALSE(log.given_up());
        files.open_error = 0;
        files.room.reset();
        EXPECT_TRUE(log.append({entry(L"after")}));
        const auto texts = texts_in(log_folder, cut_lines::skipped);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.front(), L"before");
        EXPECT_EQ(texts.back(), L"after");
    }
}

// A full disk cut the last session's batch inside a line; the next session's first line must not
// be glued to it, or a reader takes the cut session for the newest and misses the whole one.
TEST(LogFile, ALineCutShortByAFullDiskIsNeverGluedToTheNextSessionsFirst)
{
    temp_folder folder(L"log-cut");
    const fs::path log_folder = folder / L"ORVALauncher";
    {
        faulty_files files;
        files.room = 40; // the first line whole, the second cut after a few bytes
        orva::log_file full(log_folder.wstring(), orva::log_bound_bytes, files.files());
        EXPECT_FALSE(full.append({entry(L"one"), entry(L"started: simulator prepar3d.exe (process 32)")}));
    }
    orva::log_file next(log_folder.wstring());
    ASSERT_TRUE(next.append({entry(L"started: the next session")}));
    std::vector<std::wstring> whole;
    for (const auto& text : lines_in(log_folder / orva::log_file_name)) {
        if (const auto read = orva::parse_log_line(text))
            whole.push_back(read->text);
    }
    const std::vector<std::wstring> expected = {L"one", L"started: the next session"};
    EXPECT_EQ(whole, expected);
}

// Another program holds the earlier file (or this one, without delete sharing): the file cannot
// be turned over, and grows on up to its hard cap; past it a batch is lost; once the hold ends,
// the next batch turns it over.
TEST(LogFile, AFailedRotationKeepsAppendingUpToAHardCap)
{
    temp_folder folder(L"log-held-rotation");
    const fs::path log_folder = folder / L"ORVALauncher";
    constexpr unsigned bound = 4 * 1024;
    faulty_files files;
    files.rename_error = ERROR_SHARING_VIOLATION;
    orva::log_file log(log_folder.wstring(), bound, files.files());
    const auto current = log_folder / orva::log_file_name;
    int written = 0;
    for (int i = 0; i < 400 && log.append({entry(L"line " + orva::decimal(i) + L" of a session that goes on")}); ++i)
        ++written;
    EXPECT_GT(fs::file_size(current), 3 * bound) << "the file stopped growing at its bound";
    EXPECT_LE(fs::file_size(current), orva::log_hard_cap_bounds * bound);
    EXPECT_LT(written, 400) << "the file grew past its hard cap";
    EXPECT_FALSE(log.given_up());
    files.rename_error = 0;
    ASSERT_TRUE(log.append({entry(L"after the hold")}));
    EXPECT_LE(fs::file_size(current), bound);
    EXPECT_TRUE(fs::exists(log_folder / orva::earlier_log_file_name));
}

// The lock's wait is one of the end's: a batch written against a deadline waits for another
// launcher's turn no longer than the deadline allows, and appends all the same.
TEST(LogFile, ALauncherThatHoldsTheLockHoldsABatchNoLongerThanItsDeadline)
{
    temp_folder folder(L"log-deadline");
    const fs::path log_folder = folder / L"ORVALauncher";
    faulty_files files;
    orva::log_file log(log_folder.wstring(), orva::log_bound_bytes, files.files(), 60000);
    {
        const lock_holder other(files.lock_name);
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_TRUE(log.append({entry(L"at the end")}, orva::deadline::in(0)));
        EXPECT_LT(::GetTickCount64() - start, 30000u) << "the batch waited for the lock past its deadline";
    }
    EXPECT_EQ(texts_in(log_folder), std::vector<std::wstring>{L"at the end"});
}

// Another launcher holds the log's lock while this one ends: the end's flush waits out the batch
// that waits for its turn, and the session's last lines are in the file.
TEST(LogFile, TheEndsFlushWaitsOutAnotherLaunchersTurnAtTheLog)
{
    temp_folder folder(L"log-end-flush");
    const fs::path log_folder = folder / L"ORVALauncher";
    faulty_files files;
    // Half the real wait, so that the test leaves the writer ample time; the flush's is the real one.
    orva::log_file log(log_folder.wstring(), orva::log_bound_bytes, files.files(), orva::log_lock_wait_ms / 2);
    const orva::unique_kernel_handle in_the_log(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    orva::trace_writer writer({[](std::wstring_view, DWORD) { return true; },
                               [&](const std::vector<orva::trace_entry>& batch, orva::deadline until) {
                                   ::SetEvent(in_the_log.get());
                                   log.append(batch, until);
                               }},
                              orva::trace_queue_bound, orva::channel_wait_ms, orva::writer_thread::served);
    {
        const lock_holder other(files.lock_name);
        writer.post(entry(L"started: version 2"));
        writer.post(entry(L"exit code 0"));
        // The writer's thread comes to the lines first, as it does while a launcher ends.
        writer.start_own_thread();
        ASSERT_EQ(::WaitForSingleObject(in_the_log.get(), 30000), WAIT_OBJECT_0);
        EXPECT_TRUE(writer.flush(orva::end_trace_flush_ms)) << "the end came while a batch waited for its turn";
    }
    const std::vector<std::wstring> expected = {L"started: version 2", L"exit code 0"};
    EXPECT_EQ(texts_in(log_folder), expected);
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
    };
    const place places[] = {
        {"a file where the folder goes", folder / L"taken", folder / L"taken"},
        {"a path too long", folder / std::wstring(300, L'x'), {}},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        if (!p.in_the_way.empty())
            std::ofstream(p.in_the_way) << "x";
        orva::log_file log(p.folder.wstring());
        EXPECT_FALSE(log.append({entry(L"first")}));
        EXPECT_TRUE(log.given_up());
        if (!p.in_the_way.empty())
            fs::remove(p.in_the_way);
        EXPECT_FALSE(log.append({entry(L"second")})) << "tried again in the same session";
        EXPECT_FALSE(fs::exists(p.folder / orva::log_file_name));
    }
}

} // namespace
