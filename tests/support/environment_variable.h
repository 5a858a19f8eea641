#pragma once
// An environment variable set for this process, and the children it starts meanwhile, while the
// object lives; then it is as it was before, set to its earlier value or unset.
#include <windows.h>

#include <optional>
#include <string>

namespace orva::test {

// The variable's value, or nothing when it is not set (an empty value is a value).
inline std::optional<std::wstring> environment_value(const wchar_t* name)
{
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return std::nullopt;
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n); // n counts the terminating null when the buffer was short
    }
}

class scoped_environment_variable {
public:
    // An empty value leaves the variable unset.
    scoped_environment_variable(const wchar_t* name, const std::wstring& value)
        : name_(name), earlier_(environment_value(name))
    {
        ::SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }
    scoped_environment_variable(const scoped_environment_variable&) = delete;
    scoped_environment_variable& operator=(const scoped_environment_variable&) = delete;
    ~scoped_environment_variable() { ::SetEnvironmentVariableW(name_.c_str(), earlier_ ? earlier_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> earlier_;
};

} // namespace orva::test
