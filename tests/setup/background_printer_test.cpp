// The trace command's printer: lines handed over while the console takes none wait, in order, up
// to a bound; past it they are dropped and counted where they went missing.
#include "platform/basics/unique_handle.h"
#include "setup/commands/background_printer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

TEST(BackgroundPrinter, KeepsTheOrderAndCountsWhatDidNotFit)
{
    const orva::unique_kernel_handle console(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const orva::unique_kernel_handle first_taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::wstring> printed;
    {
        orva::setup::background_printer printer(
            [&](const std::wstring& line) {
                ::SetEvent(first_taken.get());
                ::WaitForSingleObject(console.get(), INFINITE);
                printed.push_back(line);
            },
            3);
        printer.post(L"1");
        ASSERT_EQ(::WaitForSingleObject(first_taken.get(), 30000), WAIT_OBJECT_0);
        for (const wchar_t* line : {L"2", L"3", L"4", L"5", L"6"})
            printer.post(line); // 5 and 6 find three waiting
        ::SetEvent(console.get());
        printer.finish();
    }
    EXPECT_EQ(printed, (std::vector<std::wstring>{L"1", L"2", L"3", L"4",
                                                  L"2 line(s) not printed here: the console took none for too long"}));
}

} // namespace
