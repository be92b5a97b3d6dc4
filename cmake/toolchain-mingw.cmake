# The part of the MinGW-w64 cross build that both targets share. The target's toolchain file
# sets CMAKE_SYSTEM_PROCESSOR, MARTSETUP_TRIPLE and MARTSETUP_WINNT, then includes this file.
set(CMAKE_SYSTEM_NAME Windows)
# The win32 thread model: the posix one links winpthreads, which imports functions XP lacks.
set(CMAKE_C_COMPILER ${MARTSETUP_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MARTSETUP_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${MARTSETUP_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MARTSETUP_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=${MARTSETUP_WINNT} -DWINVER=${MARTSETUP_WINNT} -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=${MARTSETUP_WINNT} -DWINVER=${MARTSETUP_WINNT} -DUNICODE -D_UNICODE")
# One self-contained executable: libgcc, libstdc++ and the MinGW runtime linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
