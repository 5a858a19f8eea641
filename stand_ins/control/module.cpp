#include "stand_ins/control/module.h"

#include "platform/resources.h"

#include <atomic>

namespace orva::stand_in::module {
namespace {

HMODULE this_module = nullptr;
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

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        orva::stand_in::module::this_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
