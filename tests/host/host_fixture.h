#pragma once
// An STA with a plain parent window and the fake control registered under the real class id.
#include "connection/sim_connect_description.h"
#include "platform/basics/unique_handle.h"
#include "tests/host/fake_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orva::test {

class host_fixture : public ::testing::Test {
protected:
    static constexpr RECT place = {32, 16, 64, 48};

    void SetUp() override;
    void TearDown() override;

    std::vector<std::uint8_t> design_state() const;

    // The fake reads the script whenever it acts: set it before creating the control.
    fake_script script;
    fake_record record;
    unique_window parent;

private:
    std::optional<fake_registration> registration_;
    bool ole_initialized_ = false;
};

} // namespace orva::test
