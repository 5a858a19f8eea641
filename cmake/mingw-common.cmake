# Shared part of the MinGW-w64 toolchains: target Windows, prefer the POSIX thread model
# (std::thread, std::mutex), and find nothing from the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ORVA_TARGET_CPU})

foreach(lang C CXX)
    if(lang STREQUAL "C")
        set(tool gcc)
    else()
        set(tool g++)
    endif()
    find_program(ORVA_${lang}_COMPILER NAMES ${ORVA_TRIPLET}-${tool}-posix ${ORVA_TRIPLET}-${tool} REQUIRED)
    set(CMAKE_${lang}_COMPILER ${ORVA_${lang}_COMPILER})
endforeach()
set(CMAKE_RC_COMPILER ${ORVA_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test and helper exes run through Wine with this build tree's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;${ORVA_WINE_ARCH})
