#pragma once
// An environment variable set for this process, and the children it starts meanwhile, while the
// object lives.
#include <windows.h>

#include <string>

namespace orva::test {

class scoped_environment_variable {
public:
    // An empty value leaves the variable unset.
    scoped_environment_variable(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    scoped_environment_variable(const scoped_environment_variable&) = delete;
    scoped_environment_variable& operator=(const scoped_environment_variable&) = delete;
    ~scoped_environment_variable() { ::SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

} // namespace orva::test
