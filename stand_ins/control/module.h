#pragma once
// The DLL itself: its handle and path, and what keeps it loaded (live objects and
// IClassFactory::LockServer locks), so DllCanUnloadNow can answer honestly.
#include <windows.h>

#include <string>

namespace orva::stand_in::module {

HMODULE handle() noexcept;
std::wstring path();

void add_lock() noexcept;
void remove_lock() noexcept;
bool in_use() noexcept;

// Held by every object the DLL hands out.
class lock {
public:
    lock() noexcept { add_lock(); }
    lock(const lock&) noexcept { add_lock(); }
    lock& operator=(const lock&) noexcept { return *this; }
    ~lock() { remove_lock(); }
};

} // namespace orva::stand_in::module
