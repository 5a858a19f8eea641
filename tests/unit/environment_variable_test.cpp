// A test's environment variable is its own only while it lives: afterwards the variable is as the
// test found it, set to its earlier value (an empty one included) or unset.
#include "tests/support/environment_variable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orva::test::environment_value;
using orva::test::scoped_environment_variable;

constexpr wchar_t name[] = L"ORVA_TEST_SCOPED_VARIABLE";

// Unsetting a variable that is not set reports a failure; either way it ends as wanted, which the
// read-back checks.
void set_to(const std::optional<std::wstring>& value)
{
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    ASSERT_EQ(environment_value(name), value);
}

TEST(ScopedEnvironmentVariable, LeavesTheVariableAsItFoundIt)
{
    struct variable_case {
        const char* label;
        std::optional<std::wstring> earlier;
        std::wstring during;
    };
    const std::wstring long_value(300, L'x'); // longer than a first guess at the buffer
    const variable_case cases[] = {
        {"unset, then set", std::nullopt, L"during"}, {"unset, then left unset", std::nullopt, L""},
        {"set, then set anew", L"before", L"during"}, {"set, then unset", L"before", L""},
        {"set empty, then set", L"", L"during"},      {"long, then set", long_value, L"during"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        set_to(c.earlier);
        {
            const scoped_environment_variable scoped(name, c.during);
            EXPECT_EQ(environment_value(name), c.during.empty() ? std::nullopt : std::optional<std::wstring>(c.during));
        }
        EXPECT_EQ(environment_value(name), c.earlier);
    }
    set_to(std::nullopt);
}

TEST(ScopedEnvironmentVariable, NestedScopesUndoInTurn)
{
    set_to(L"outside");
    {
        const scoped_environment_variable outer(name, L"outer");
        {
            const scoped_environment_variable inner(name, L"inner");
            EXPECT_EQ(environment_value(name), std::optional<std::wstring>(L"inner"));
        }
        EXPECT_EQ(environment_value(name), std::optional<std::wstring>(L"outer"));
    }
    EXPECT_EQ(environment_value(name), std::optional<std::wstring>(L"outside"));
    set_to(std::nullopt);
}

} // namespace
