#include "launcher/process_scan.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return orva::simulator_running() ? 0 : 1;
}
