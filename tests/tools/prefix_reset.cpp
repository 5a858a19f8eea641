// Brings the test prefix back to the state every test run starts from, whatever a run that was
// ended half-way left in it: drive letters of folder aliases inside the temporary folder
// (tests/support/drive_alias.h), test volumes mounted there (tests/setup/unix_side.h) and the
// connection control's class registration (machine and user). Says what it removed; exit code 1 when something could not be removed. CTest runs it
// before every other test (the fixture clean_prefix).
#include "tests/setup/unix_side.h"
#include "tests/support/drive_alias.h"
#include "tests/support/scenario.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

// prefix_reset [folder]: the test volumes it unmounts are those inside `folder` (by default the
// temporary folder), so that its own test leaves the volumes of tests running meanwhile alone.
int wmain(int argc, wchar_t** argv)
{
    try {
        const auto temp = std::filesystem::temp_directory_path();
        for (const wchar_t letter : orva::test::remove_drive_aliases_inside(temp))
            std::printf("prefix reset: removed the drive %c: that an alias left behind\n", static_cast<char>(letter));
        if (const int mounts = orva::test::remove_test_mounts_inside(argc > 1 ? argv[1] : temp))
            std::printf("prefix reset: unmounted %d test volume(s) left behind\n", mounts);
        if (orva::test::remove_control_registrations())
            std::printf("prefix reset: removed the connection control's class registration\n");
        return 0;
    } catch (const std::exception& e) {
        std::printf("prefix reset: %s\n", e.what());
        return 1;
    }
}
