#pragma once
// The stand-in's notes on the debug channel, beside the launcher's trace: each mode says there
// that it acted, so that a test can tell a run in which it never did from one that went well.

namespace orva::stand_in {

// Writes "stand-in control: <what>" as one line.
void note(const wchar_t* what) noexcept;

} // namespace orva::stand_in
