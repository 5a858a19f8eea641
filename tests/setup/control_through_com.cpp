// Asks COM for the connection control as a program without the setup tool's guards does: the
// default DLL search, which looks in the program's own folder first. A test runs it beside a
// planted DLL to show that the plant would load there. Prints COM's answer; exit code 0 once asked,
// 1 when COM could not be started.
#include "platform/basics/connection_class.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

int wmain()
{
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    IUnknown* control = nullptr;
    const HRESULT created = ::CoCreateInstance(orva::connection_control_class_id, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IUnknown, reinterpret_cast<void**>(&control));
    std::printf("CoCreateInstance: 0x%08lx\n", static_cast<unsigned long>(created));
    if (control)
        control->Release();
    ::CoUninitialize();
    return 0;
}
