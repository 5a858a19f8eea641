#pragma once
// The rule the stand-in holds its host to, whatever its mode: the control is never closed,
// unadvised, unsited or released while one of its own calls is still running. A real control
// would crash then, so the stand-in ends the process at once with a code a test can see.
#include <windows.h>

namespace orva::stand_in {

// The host process's exit code when it broke the rule.
inline constexpr UINT broken_rule_exit_code = 0xC0DE0B01;

class call_rules {
public:
    // Marks one call of the host into the control; they may nest (events raised inside).
    class call {
    public:
        explicit call(call_rules& rules) noexcept : rules_(rules) { ++rules_.running_; }
        call(const call&) = delete;
        call& operator=(const call&) = delete;
        ~call() { --rules_.running_; }

    private:
        call_rules& rules_;
    };

    // `what` is about to happen: fine outside the control's calls, fatal inside one.
    void must_be_outside_calls(const wchar_t* what) const noexcept;

private:
    int running_ = 0;
};

// Says why on the debug channel, then ends the process.
[[noreturn]] void fail_hard(const wchar_t* why) noexcept;

} // namespace orva::stand_in
