/*
 * Keeps the DLL's instance handle and a count of what holds it loaded. DllMain stores the handle
 * on process attach, which handle() and path() rely on, and on an unload by FreeLibrary it tells
 * lingering_thread.
 */
#include "stand_ins/control/module.h"

#include "platform/basics/resources.h"
#include "stand_ins/control/lingering_thread.h"

#include <atomic>

namespace orva::stand_in::module {
namespace {

HMODULE this_module = nullptr;
// Atomic, so add_lock and remove_lock can run on different threads without losing a count.
std::atomic<long> locks{0};

} // namespace

HMODULE handle() noexcept
{
    return this_module;
}

std::wstring path()
{
    return module_path(this_module);
}

void add_lock() noexcept
{
    ++locks;
}

void remove_lock() noexcept
{
    --locks;
}

bool in_use() noexcept
{
    return locks.load() != 0;
}

} // namespace orva::stand_in::module

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        orva::stand_in::module::this_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    // No `reserved`: unloaded by FreeLibrary (COM freeing its libraries), not at the process's end.
    if (reason == DLL_PROCESS_DETACH && !reserved)
        orva::stand_in::lingering_thread::module_unloading();
    return TRUE;
}
