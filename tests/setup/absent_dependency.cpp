// A DLL that exists only at link time: whatever imports it cannot be loaded.
extern "C" __declspec(dllexport) int absent_dependency_answer()
{
    return 42;
}
