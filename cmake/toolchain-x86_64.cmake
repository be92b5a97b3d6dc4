# MinGW-w64 cross build for 64-bit Windows: the build the tests run under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MARTSETUP_TRIPLE x86_64-w64-mingw32)
# Windows XP x64 / Server 2003: 0x0502, the oldest 64-bit Windows.
set(MARTSETUP_WINNT 0x0502)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
