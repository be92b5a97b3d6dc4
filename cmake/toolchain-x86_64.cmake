# MinGW-w64 cross build for 64-bit Windows: the build the tests run under 64-bit Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MARTSETUP_TRIPLE x86_64-w64-mingw32)
# The win32 thread model: the posix one links winpthreads, which imports functions XP lacks.
set(CMAKE_C_COMPILER ${MARTSETUP_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MARTSETUP_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${MARTSETUP_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MARTSETUP_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Windows XP x64 / Server 2003: 0x0502, the oldest 64-bit Windows.
set(MARTSETUP_WINNT 0x0502)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=${MARTSETUP_WINNT} -DWINVER=${MARTSETUP_WINNT} -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=${MARTSETUP_WINNT} -DWINVER=${MARTSETUP_WINNT} -DUNICODE -D_UNICODE")
# One self-contained executable: libgcc, libstdc++ and the MinGW runtime linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
