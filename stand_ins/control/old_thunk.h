#pragma once
// A window procedure reached the way older control libraries reach theirs: through a thunk
// written into read-write data memory that swaps the window handle for the object and jumps
// to a static procedure. Windows runs such thunks for exes that do not opt into permanent DEP
// (NX_COMPAT); in an exe that does, the first message faults. 32-bit x86 code only.
#include <windows.h>

namespace orva::stand_in {

class old_thunk_subclass {
public:
    // Sends the window's messages through a thunk from now on, and sends one through it at once.
    // Throws orva::error when the memory cannot be had; on x64 it changes nothing.
    explicit old_thunk_subclass(HWND window);
    old_thunk_subclass(const old_thunk_subclass&) = delete;
    old_thunk_subclass& operator=(const old_thunk_subclass&) = delete;
    // Puts the window's own procedure back first: the thunk's memory goes with this object.
    ~old_thunk_subclass();

    // How many messages went through the thunk.
    unsigned long messages() const noexcept { return messages_; }

private:
    static LRESULT CALLBACK through_thunk(HWND self, UINT message, WPARAM w, LPARAM l) noexcept;

    HWND window_;
    WNDPROC original_ = nullptr;
    void* thunk_ = nullptr;
    unsigned long messages_ = 0;
};

} // namespace orva::stand_in
