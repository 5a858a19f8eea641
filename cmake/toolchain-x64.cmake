set(ORVA_TRIPLET x86_64-w64-mingw32)
set(ORVA_TARGET_CPU AMD64)
set(ORVA_WINE_ARCH x64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
