#pragma once
// A suite of end-to-end tests that share the stand-in control's registration and one listener
// on the debug channel (the channel takes one listener at a time) for all of their runs.
#include "stand_ins/control/misbehaviour.h"
#include "tests/support/debug_listener.h"
#include "tests/support/scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace orva::test {

// The stand-in control's modes for the launchers started while this lives (they inherit it).
class scoped_modes {
public:
    explicit scoped_modes(const wchar_t* modes) { ::SetEnvironmentVariableW(stand_in::modes_variable, modes); }
    ~scoped_modes() { ::SetEnvironmentVariableW(stand_in::modes_variable, nullptr); }
    scoped_modes(const scoped_modes&) = delete;
    scoped_modes& operator=(const scoped_modes&) = delete;
};

class listened_suite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        control_ = new registered_stand_in_control();
        listener_ = new debug_listener();
    }
    static void TearDownTestSuite()
    {
        delete listener_;
        listener_ = nullptr;
        delete control_;
        control_ = nullptr;
    }

    inline static registered_stand_in_control* control_ = nullptr;
    inline static debug_listener* listener_ = nullptr;
};

} // namespace orva::test
