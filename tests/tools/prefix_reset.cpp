// Brings the test prefix back to the state every test run starts from, whatever a run that was
// ended half-way left in it: drive letters of folder aliases inside the temporary folder
// (tests/support/drive_alias.h), test volumes mounted there (tests/setup/unix_side.h) and the
// connection control's class registration (machine and user); and it starts the run's count of the
// processes tests start. Says what it removed; exit code 1 when something could not be removed.
// CTest runs it before every other test (the fixture clean_prefix).
#include "tests/setup/unix_side.h"
#include "tests/support/drive_alias.h"
#include "tests/support/process.h"
#include "tests/support/scenario.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

// prefix_reset [folder]: the drive aliases and test volumes it removes are those inside `folder`
// (by default the temporary folder), so that its own tests leave the aliases and volumes of tests
// running meanwhile alone.
int wmain(int argc, wchar_t** argv)
{
    try {
        if (argc <= 1) {
            // A run starts: its tests' process starts are counted from here (scripts/process-starts.sh).
            std::error_code ignored;
            std::filesystem::remove_all(orva::test::process_starts_folder(), ignored);
        }
        const std::filesystem::path inside = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
        const auto letters = orva::test::remove_drive_aliases_inside(inside);
        for (const wchar_t letter : letters)
            std::printf("prefix reset: removed the drive %c: that an alias left behind\n", static_cast<char>(letter));
        if (!letters.empty())
            orva::test::wait_until_wines_drive_lists_are_read_anew();
        if (const int mounts = orva::test::remove_test_mounts_inside(inside))
            std::printf("prefix reset: unmounted %d test volume(s) left behind\n", mounts);
        if (orva::test::remove_control_registrations())
            std::printf("prefix reset: removed the connection control's class registration\n");
        return 0;
    } catch (const std::exception& e) {
        std::printf("prefix reset: %s\n", e.what());
        return 1;
    }
}
