// Win32 failures keep their code: closing an owned handle leaves the last error as it was, and a
// thrown failure carries the system's code with its text.
#include "platform/basics/error.h"
#include "platform/basics/unique_handle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD earlier_error = ERROR_DISK_FULL;

// A kind's own close, made to fail: NULL counts as a held handle here, and every closer refuses it
// with an error of its own.
template <typename Traits>
struct null_is_held : Traits {
    using pointer = typename Traits::pointer;
    static pointer invalid() noexcept { return reinterpret_cast<pointer>(static_cast<INT_PTR>(-2)); }
};

template <typename Traits>
DWORD last_error_after_failing_close()
{
    orva::unique_handle<null_is_held<Traits>> held(nullptr);
    ::SetLastError(earlier_error);
    held.reset();
    return ::GetLastError();
}

TEST(Win32Errors, ClosingAnOwnedHandleKeepsTheLastError)
{
    EXPECT_EQ(last_error_after_failing_close<orva::null_handle_traits>(), earlier_error) << "CloseHandle";
    EXPECT_EQ(last_error_after_failing_close<orva::window_traits>(), earlier_error) << "DestroyWindow";
    EXPECT_EQ(last_error_after_failing_close<orva::module_traits>(), earlier_error) << "FreeLibrary";
    EXPECT_EQ(last_error_after_failing_close<orva::mapped_view_traits>(), earlier_error) << "UnmapViewOfFile";

    // A close that succeeds: the file is let go, and the error read after it is still the earlier one.
    wchar_t folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(::GetTempFileNameW(folder, L"orv", 0, file), 0u);
    const auto open_alone = [&] {
        return orva::unique_file_handle(
            ::CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    auto held = open_alone();
    ASSERT_TRUE(held);
    ::SetLastError(earlier_error);
    held.reset();
    EXPECT_EQ(::GetLastError(), earlier_error);
    EXPECT_TRUE(open_alone()) << "the file is still held";
    ::DeleteFileW(file);
}

TEST(Win32Errors, AThrownFailureCarriesTheSystemsCodeAndItsContext)
{
    struct failure_case {
        DWORD code;
        HRESULT carried;
        std::wstring reason;
    };
    const failure_case cases[] = {
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED, orva::hresult_text(E_ACCESSDENIED)},
        {ERROR_DISK_FULL, HRESULT_FROM_WIN32(ERROR_DISK_FULL), orva::hresult_text(HRESULT_FROM_WIN32(ERROR_DISK_FULL))},
        // A call that failed without a code is still a failure, never "completed successfully".
        {ERROR_SUCCESS, E_FAIL, L"it failed, and the system gave no reason"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            orva::throw_win32(c.code, L"writing C:\\x.xml");
        } catch (const orva::error& e) {
            EXPECT_EQ(e.code(), c.carried);
            EXPECT_EQ(e.text(), L"writing C:\\x.xml: " + c.reason);
        }
        try {
            ::SetLastError(c.code);
            orva::throw_last_error();
        } catch (const orva::error& e) {
            EXPECT_EQ(e.code(), c.carried);
            EXPECT_EQ(e.text(), c.reason);
        }
    }
}

} // namespace
