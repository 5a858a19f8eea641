#include "bench/addon_spotter.h"

#include "platform/unique_handle.h"
#include "stand_ins/protocol/qpc_clock.h"

#include <windows.h>
#include <tlhelp32.h>

namespace orva::bench {
namespace {

bool addon_listed() noexcept
{
    const unique_file_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (::lstrcmpiW(entry.szExeFile, L"ORVA.exe") == 0)
            return true;
    }
    return false;
}

} // namespace

addon_spotter::addon_spotter() : thread_([this] { watch(); }) {}

addon_spotter::~addon_spotter()
{
    stop();
}

long long addon_spotter::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    return seen_us_;
}

void addon_spotter::watch() noexcept
{
    while (!stopping_) {
        if (addon_listed()) {
            seen_us_ = stand_in::qpc_microseconds();
            return;
        }
        ::Sleep(1);
    }
}

} // namespace orva::bench
