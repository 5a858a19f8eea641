set(ORVA_TRIPLET i686-w64-mingw32)
set(ORVA_TARGET_CPU x86)
set(ORVA_WINE_ARCH x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
