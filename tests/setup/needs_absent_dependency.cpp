// Stands for a control whose runtime is not installed: it imports from absent_dependency.dll.
extern "C" __declspec(dllimport) int absent_dependency_answer();

extern "C" __declspec(dllexport) int needs_absent_dependency_answer()
{
    return absent_dependency_answer();
}
