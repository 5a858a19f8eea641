/*
 * Checks the string functions behind the add-on's path, titles, error sentences, numbers and trace
 * lines. Each test passes fixed input and compares the whole result, so changing a format means
 * changing the literals here too. The tests share no state and need no order.
 */
#include "launcher/addon_launch.h"
#include "platform/window/application.h"
#include "platform/basics/error.h"
#include "platform/report/message_box.h"
#include "platform/basics/text.h"
#include "platform/trace/trace.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(TextRules, AddOnPathIsTheLaunchersFolderPlusORVA)
{
    // The drive-relative "C:ORVALauncher.exe" has no backslash, so the colon must end the folder
    // part too; a bare file name has no folder to keep.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Sim Tools\\Add On\\ORVALauncher.exe", L"C:\\Sim Tools\\Add On\\ORVA.exe"},
        {L"C:\\ORVALauncher.exe", L"C:\\ORVA.exe"},
        {L"C:ORVALauncher.exe", L"C:ORVA.exe"},
        {L"\\\\server\\share\\Ünïcødé\\ORVALauncher.exe", L"\\\\server\\share\\Ünïcødé\\ORVA.exe"},
        {L"ORVALauncher.exe", L"ORVA.exe"},
    };
    for (const auto& [exe, expected] : cases) {
        SCOPED_TRACE(orva::narrow(exe));
        EXPECT_EQ(orva::addon_path(exe), expected);
    }
}

TEST(TextRules, TitleIsTheExeNameWithoutExtension)
{
    EXPECT_EQ(orva::title_from_path(L"C:\\Program Files\\ORVA\\ORVALauncher.exe"), L"ORVALauncher");
    // Only the last dot of the file name starts the extension; the dot in the folder "a.b" must
    // not count.
    EXPECT_EQ(orva::title_from_path(L"C:\\a.b\\my.launcher.exe"), L"my.launcher");
    EXPECT_EQ(orva::title_from_path(L"C:\\x\\noext"), L"noext");
}

TEST(TextRules, ErrorTextsEndWithOnePeriod)
{
    EXPECT_EQ(orva::with_final_period(L"Class not registered"), L"Class not registered.");
    EXPECT_EQ(orva::with_final_period(L"Done."), L"Done.");
    EXPECT_EQ(orva::with_final_period(L"Line break\r\n"), L"Line break.");
    EXPECT_EQ(orva::with_final_period(L""), L"");
    EXPECT_EQ(orva::hresult_text(REGDB_E_CLASSNOTREG), L"Class not registered");
}

TEST(TextRules, DecimalsAsToWstringWritesThem)
{
    // LLONG_MIN has no positive counterpart in long long, so plain negation would overflow.
    for (const long long value : {0LL, 7LL, -7LL, 10LL, 4294967295LL, LLONG_MAX, LLONG_MIN}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(orva::decimal(value), std::to_wstring(value));
    }
}

TEST(TextRules, HexadecimalsHaveAtLeastTheDigitsAskedFor)
{
    struct hex_case {
        unsigned long long value;
        int min_digits;
        const wchar_t* expected;
    };
    // min_digits pads but never cuts: 0x7 with 2 gives "07", while 0xABC with 2 keeps all three
    // digits.
    const hex_case cases[] = {
        {0, 1, L"0"},
        {0x242, 1, L"242"},
        {0x7, 2, L"07"},
        {0x80004005, 8, L"80004005"},
        {0xABC, 2, L"ABC"},
        {ULLONG_MAX, 16, L"FFFFFFFFFFFFFFFF"},
        {0x1, 16, L"0000000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(orva::hexadecimal(c.value, c.min_digits), c.expected);
    }
}

TEST(TextRules, ATraceLineIsOneLineWithThePrefix)
{
    EXPECT_EQ(orva::trace_line(L"Open(\"2\", 0) returned true"), L"ORVALauncher: Open(\"2\", 0) returned true\n");
    // CR and LF each become a space, hence the two between the words.
    EXPECT_EQ(orva::trace_line(L"error box: first\r\nsecond"), L"ORVALauncher: error box: first  second\n");
    // A text from a control may hold anything: the line must stay one whole line.
    const std::wstring from_control(L"Sim\0ulator\a\x1B[2J\x85\u2028end\tok", 23);
    // The explicit length of 23 carries the text past its embedded NUL.
    EXPECT_EQ(orva::trace_line(from_control), L"ORVALauncher: Sim\\x00ulator\\x07\\x1B[2J\\x85\\u2028end ok\n");
}

} // namespace
