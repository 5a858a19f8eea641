#pragma once
// A single-threaded COM apartment for the calling thread, for as long as the object lives:
// MSXML is a COM server.
#include <objbase.h>

namespace orva::setup {

struct com_apartment {
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_apartment() = default;
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;
    ~com_apartment()
    {
        if (SUCCEEDED(hr))
            ::CoUninitialize();
    }
};

} // namespace orva::setup
