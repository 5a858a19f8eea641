/*
 * Puts up real message boxes in a separate process, show_box.exe, and checks what the watching
 * code reads from them and that it closes them. The boxes are answered by a direct call, by a
 * watcher in the background or by the box_watcher tool. The process's exit code then confirms the
 * outcome: IDOK after a pressed button, 0 when there was no box to show.
 */
#include "tests/support/box_watcher.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orva::test {
// Failures name the icon instead of showing its bytes.
void PrintTo(box_icon icon, std::ostream* out)
{
    *out << icon_name(icon);
}
} // namespace orva::test

namespace {

using namespace std::chrono_literals;
using orva::test::box_icon;
using orva::test::child_process;

// Generous: only a guard against hangs on a slow machine.
constexpr auto box_timeout = 30s;
constexpr auto exit_timeout = 30s;

const std::wstring caption = L"ORVALauncher";
const std::wstring not_found = L"P3D/FSX process not found. Application can not run.";

// Caption and texts are put between quotes as they are, so they must not contain a quote
// themselves. Each text adds one --text argument, and an empty list adds none.
child_process show_box(const std::wstring& flags, std::initializer_list<std::wstring> texts,
                       const std::wstring& box_caption = caption)
{
    std::wstring arguments = L"--caption \"" + box_caption + L"\" --flags " + flags;
    for (const auto& text : texts)
        arguments += L" --text \"" + text + L"\"";
    return child_process(orva::test::bin_folder() / L"show_box.exe", arguments);
}

TEST(BoxWatcher, ReadsABoxExactlyAndPressesOk)
{
    struct box_case {
        const wchar_t* flags;
        std::wstring caption;
        std::wstring text;
        box_icon icon;
    };
    // The icon sits in the second hex digit from the right: 1 is error, 2 question, 3 warning and
    // 4 information. So 0x12010 is 0x10000 (foreground) + 0x2000 (task modal) + 0x10 (error).
    const box_case cases[] = {
        // As the launcher shows them: MB_TASKMODAL | MB_SETFOREGROUND, plain and with MB_ICONERROR.
        {L"0x12000", caption, not_found, box_icon::none},
        {L"0x12010", caption, L"Die Verbindung wurde getrennt.\nÜberprüfen Sie — bitte — die Adresse.", box_icon::error},
        {L"0x30", L"Warnung ✓", L"Low disk space", box_icon::warning},
        {L"0x40", caption, L"Connected", box_icon::information},
        {L"0x20", caption, L"Continue?", box_icon::question},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto process = show_box(c.flags, {c.text}, c.caption);
        const auto box = orva::test::answer_box(process.id(), box_timeout);
        ASSERT_TRUE(box.has_value());
        SCOPED_TRACE(orva::test::describe(*box));
        EXPECT_EQ(box->caption, c.caption);
        EXPECT_EQ(box->text, c.text);
        EXPECT_EQ(box->icon, c.icon);
        EXPECT_EQ(box->buttons, std::vector<std::wstring>{L"OK"});
        // The exit code shows from the other side that the box was closed by its OK button, not
        // merely read.
        EXPECT_EQ(process.wait(exit_timeout), std::optional<DWORD>(IDOK));
    }
}

TEST(BoxWatcher, AnswersOnlyTheProcessAskedForAndOnlyWhenTold)
{
    auto process = show_box(L"0x10", {L"Cannot connect"});
    // The box must be up before the next step, or a missing answer there could just mean that it
    // came late.
    ASSERT_TRUE(orva::test::eventually([&] { return orva::test::count_boxes(process.id()) == 1; }, box_timeout));

    // This process shows no box, so the short wait has to run out although another process has one
    // open.
    EXPECT_FALSE(orva::test::answer_box(::GetCurrentProcessId(), 300ms).has_value());
    // The last argument, false, reads the box without pressing OK, so it still counts as open and
    // its process still runs until the second call presses it.
    const auto unanswered = orva::test::answer_box(process.id(), box_timeout, false);
    ASSERT_TRUE(unanswered.has_value());
    EXPECT_EQ(unanswered->text, L"Cannot connect");
    EXPECT_EQ(orva::test::count_boxes(process.id()), 1);
    EXPECT_TRUE(process.running());

    ASSERT_TRUE(orva::test::answer_box(process.id(), box_timeout).has_value());
    EXPECT_EQ(process.wait(exit_timeout), std::optional<DWORD>(IDOK));
    EXPECT_EQ(orva::test::count_boxes(process.id()), 0);
}

TEST(BoxWatcher, BackgroundWatcherAnswersSuccessiveBoxesInOrder)
{
    auto process = show_box(L"0x0", {L"first", L"second"});
    orva::test::box_watcher watcher(process.id());
    // The list is read only after the process has ended, when no further box can come.
    ASSERT_EQ(process.wait(exit_timeout), std::optional<DWORD>(IDOK));
    const auto boxes = watcher.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"first");
    EXPECT_EQ(boxes[1].text, L"second");
}

TEST(BoxWatcher, BackgroundWatcherSeesNoBoxOfAQuietProcess)
{
    auto process = show_box(L"0x0", {});
    orva::test::box_watcher watcher(process.id());
    // Waiting for the end gives the watcher the whole life of the process in which to see a box
    // wrongly.
    ASSERT_EQ(process.wait(exit_timeout), std::optional<DWORD>(0));
    EXPECT_TRUE(watcher.boxes().empty());
}

TEST(BoxWatcher, DescribesABoxOnOneLine)
{
    // Tabs separate the fields and a line end closes the record, so those inside the text must
    // come out escaped; the pair \r\n becomes a single \n.
    const orva::test::seen_box box{L"Über", L"a\tb\r\nc\nd", box_icon::warning, {L"OK"}};
    // The literal is split after \x9C because the b and e that follow are hex digits and would be
    // read as part of the escape.
    EXPECT_EQ(orva::test::describe(box), "caption=\xC3\x9C"
                                         "ber\ttext=a\\tb\\nc\\nd\ticon=warning");
}

TEST(BoxWatcherTool, AnswersABoxOfAProcessFoundByNameAndSavesItsImage)
{
    orva::test::temp_folder folder(L"boxes");
    auto process = show_box(L"0x10", {L"Cannot connect"});
    const auto image = folder / L"box.png";
    // Searching by name takes in the boxes of every show_box.exe then running, not just the one
    // started above.
    child_process tool(orva::test::bin_folder() / L"box_watcher.exe",
                       L"--any-of-exe show_box.exe --timeout-ms 30000 --screenshot \"" + image.wstring() + L"\"");
    EXPECT_EQ(tool.wait(exit_timeout), std::optional<DWORD>(0));
    EXPECT_EQ(process.wait(exit_timeout), std::optional<DWORD>(IDOK));
    // These are the eight bytes that begin a PNG file; they contain \r\n, which the binary read
    // keeps as it is.
    EXPECT_EQ(orva::test::read_file(image).substr(0, 8), "\x89PNG\r\n\x1A\n");

    // The process above has ended by now, so no box comes up and the tool gives up after 300 ms
    // with code 1.
    child_process timed_out(orva::test::bin_folder() / L"box_watcher.exe", L"--any-of-exe show_box.exe --timeout-ms 300");
    EXPECT_EQ(timed_out.wait(exit_timeout), std::optional<DWORD>(1));
}

} // namespace
