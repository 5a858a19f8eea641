// The DLL's exports: the class object, the unload check, and self-registration.
#include "connection/sim_connect_description.h"
#include "stand_ins/control/class_factory.h"
#include "stand_ins/control/module.h"
#include "stand_ins/control/registration.h"

#include <ole2.h>

namespace {

using namespace orva::stand_in;

// The registration root DllInstall's command names: per user unless it says "machine".
bool names_machine(LPCWSTR command)
{
    return command && ::lstrcmpiW(command, L"machine") == 0;
}

bool names_user(LPCWSTR command)
{
    return !command || !*command || ::lstrcmpiW(command, L"user") == 0;
}

} // namespace

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID class_id, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (class_id != orva::sim_connect::class_id)
        return CLASS_E_CLASSNOTAVAILABLE;
    return the_class_factory().QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return module::in_use() ? S_FALSE : S_OK;
}

HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return register_control(HKEY_CURRENT_USER);
}

HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return unregister_control(HKEY_CURRENT_USER);
}

// regsvr32 /n /i:machine registers for every user (which Wine's COM needs);
// plain regsvr32 and /i:user register for the current user only.
HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command)
{
    HKEY root = nullptr;
    if (names_machine(command))
        root = HKEY_LOCAL_MACHINE;
    else if (names_user(command))
        root = HKEY_CURRENT_USER;
    else
        return E_INVALIDARG;
    return install ? register_control(root) : unregister_control(root);
}

} // extern "C"
