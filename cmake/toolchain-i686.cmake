# MinGW-w64 cross build for 32-bit Windows: the build stores receive (runs on Windows XP SP2 and later).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MARTSETUP_TRIPLE i686-w64-mingw32)
# Windows XP: 0x0501. The headers then hide what XP does not have.
set(MARTSETUP_WINNT 0x0501)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
