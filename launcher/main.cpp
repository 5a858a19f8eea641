/*
 * Runs the launcher's form, with its trace kept in a log.
 */
#include "launcher/main_form.h"
#include "platform/window/application.h"
#include "platform/trace/trace.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Comes first, because the form's constructor already traces.
    orva::keep_trace_in_log_file();
    orva::run_application([](orva::application& app) { return std::make_unique<orva::main_form>(app); });
}
