#pragma once
// What another process's memory is made of, read from outside: its address space walked region
// by region (image, mapped, private), how much of each is in its working set where the system
// says so, its threads and its modules. The memory row weighs the launcher against a bare host;
// these parts say where a difference lies.
#include <windows.h>

#include <set>
#include <string>

namespace orva::bench {

struct memory_part {
    size_t committed_kb = 0;
    size_t resident_kb = 0; // in the working set; 0 when not known
};

struct memory_parts {
    memory_part image;           // the exe and its DLLs
    memory_part mapped;          // sections and mapped files (fonts, locale tables, shared memory)
    memory_part private_;        // heaps, stacks, anything allocated
    bool resident_known = false; // QueryWorkingSetEx answered for this process
    DWORD threads = 0;
    std::set<std::wstring> modules; // base names, lower case
};

// Throws orva::error when the process cannot be read.
memory_parts read_memory_parts(HANDLE process);

// The modules `a` has loaded that `b` has not, as "shell32.dll shlwapi.dll"; "none" when none.
std::wstring modules_only_in(const memory_parts& a, const memory_parts& b);

} // namespace orva::bench
