#include "launcher/main_form.h"
#include "platform/application.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    orva::run_application(
        [](orva::application& app) { return std::make_unique<orva::main_form>(app); });
}
