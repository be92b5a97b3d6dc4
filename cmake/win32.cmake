# Windows: MartSetup.exe (setup core + Win32 backend + Win32 window host) and the programs
# that test the backend under Wine. Cross-built with cmake/toolchain-i686.cmake or
# cmake/toolchain-x86_64.cmake (see scripts/build-windows.sh).

set(MARTSETUP_VERSION "1.0.0.1" CACHE STRING "Four-part file version of MartSetup.exe")
string(REPLACE "." ";" _martsetup_version_parts "${MARTSETUP_VERSION}")
list(LENGTH _martsetup_version_parts _n)
if(NOT _n EQUAL 4)
  message(FATAL_ERROR "MARTSETUP_VERSION must have four numbers, not '${MARTSETUP_VERSION}'")
endif()
string(REPLACE "." "," MARTSETUP_VERSION_COMMAS "${MARTSETUP_VERSION}")

set(MARTSETUP_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-cast-function-type)

add_library(setup_win32 STATIC
  platform/win32/win32_rules.cpp
  platform/win32/win32_registry.cpp
  platform/win32/win32_registry_native.cpp
  platform/win32/win32_system.cpp
  platform/win32/win32_files.cpp
  platform/win32/win32_programs.cpp
  platform/win32/win32_shell.cpp
  platform/win32/win32_windows.cpp
  platform/win32/win32_http.cpp
  platform/win32/win32_crypto.cpp
  platform/win32/win32_sql.cpp
  platform/win32/win32_mutex.cpp
  platform/odbc/odbc_connection.cpp
)
target_link_libraries(setup_win32 PUBLIC setup_core
  winhttp shell32 ole32 uuid advapi32 version wintrust crypt32 user32 gdi32 odbc32 kernel32)
target_compile_options(setup_win32 PRIVATE ${MARTSETUP_WARNINGS})

# The window helper's Win32 host and program entry; MartSetup.exe is built once both exist.
set(_martsetup_entry ${CMAKE_CURRENT_SOURCE_DIR}/program/main_win32.cpp)
set(_martsetup_host ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/win32_host.cpp)
if(EXISTS ${_martsetup_entry} AND EXISTS ${_martsetup_host})
  file(GLOB _martsetup_ui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/*.cpp)
  add_library(setup_win32_ui STATIC ${_martsetup_ui})
  target_link_libraries(setup_win32_ui PUBLIC setup_win32 comctl32 gdi32 imm32)
  target_compile_options(setup_win32_ui PRIVATE ${MARTSETUP_WARNINGS})

  add_executable(MartSetup WIN32 ${_martsetup_entry} program/MartSetup.rc)
  target_link_libraries(MartSetup PRIVATE setup_win32_ui)
  # Unicode entry point (wWinMain).
  target_link_options(MartSetup PRIVATE -municode)
  target_compile_options(MartSetup PRIVATE ${MARTSETUP_WARNINGS})
  # The version numbers reach the resource script through a generated header (windres passes
  # -D values through a shell, which loses the quotes of a string).
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/martsetup_version.h CONTENT
    "#define MARTSETUP_VERSION_COMMAS ${MARTSETUP_VERSION_COMMAS}\n#define MARTSETUP_VERSION_TEXT \"${MARTSETUP_VERSION}\"\n")
  set_source_files_properties(program/MartSetup.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/program/MartSetup.manifest;${CMAKE_CURRENT_BINARY_DIR}/generated/martsetup_version.h")
  target_include_directories(MartSetup PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/program ${CMAKE_CURRENT_BINARY_DIR}/generated)
else()
  message(STATUS "MartSetup.exe not built: program/main_win32.cpp or ui/win32/win32_host.cpp is missing")
endif()

# The vendor stand-in: does on real Windows what a simulated program's text says (the whole
# install under Wine against an update server of stand-ins).
set(_standin_core program/standin/standin_core.cpp platform/sim/sim_program_text.cpp platform/sim/sim_profile.cpp
  platform/sim/sim_sql_engine.cpp platform/sim/sim_command_line.cpp
  platform/sim/sim_registry.cpp)
add_executable(vendor_standin program/standin/vendor_standin.cpp ${_standin_core})
target_link_libraries(vendor_standin PRIVATE setup_core advapi32 user32)
target_link_options(vendor_standin PRIVATE -municode)
target_compile_options(vendor_standin PRIVATE ${MARTSETUP_WARNINGS})
# ... and of a control that registers itself (its entry points undecorated on both builds).
add_library(vendor_control SHARED program/standin/vendor_control.cpp ${_standin_core})
set_target_properties(vendor_control PROPERTIES PREFIX "")
target_link_libraries(vendor_control PRIVATE setup_core advapi32)
target_link_options(vendor_control PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
target_compile_options(vendor_control PRIVATE ${MARTSETUP_WARNINGS})

# ---- programs that test the Win32 build under Wine (run by scripts/test-wine.sh) ----
function(martsetup_wine_program name)
  add_executable(${name} ${ARGN})
  target_link_options(${name} PRIVATE -municode)
  target_compile_options(${name} PRIVATE ${MARTSETUP_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

martsetup_wine_program(box_helper tests/wine/box_helper.cpp platform/text.cpp)
target_link_libraries(box_helper PRIVATE user32)
martsetup_wine_program(technician tests/wine/technician.cpp rehearse/script.cpp platform/text.cpp)
target_link_libraries(technician PRIVATE user32 gdi32)
martsetup_wine_program(hold_file tests/wine/hold_file.cpp)
martsetup_wine_program(child_exit tests/wine/child_exit.cpp platform/text.cpp)
martsetup_wine_program(session_victim tests/wine/session_victim.cpp)
martsetup_wine_program(installer_dialog tests/wine/installer_dialog.cpp)
martsetup_wine_program(backend_test tests/wine/backend_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(backend_test PRIVATE setup_win32)
martsetup_wine_program(core_test tests/wine/core_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(core_test PRIVATE setup_win32)
martsetup_wine_program(fetch_test tests/wine/fetch_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(fetch_test PRIVATE setup_win32)
martsetup_wine_program(https_test tests/wine/https_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(https_test PRIVATE setup_win32)
martsetup_wine_program(trust_root tests/wine/trust_root.cpp)
target_link_libraries(trust_root PRIVATE crypt32)
martsetup_wine_program(standin_test tests/wine/standin_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(standin_test PRIVATE setup_win32 version)
martsetup_wine_program(sums_test tests/wine/sums_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(sums_test PRIVATE setup_win32)
target_link_libraries(child_exit PRIVATE shell32)

# The window host against real windows (the window helper's test program).
if(TARGET setup_win32_ui AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/win32/tests/win32_host_test.cpp)
  martsetup_wine_program(win32_host_test ui/win32/tests/win32_host_test.cpp tests/wine/wine_check.cpp)
  target_link_libraries(win32_host_test PRIVATE setup_win32_ui)
endif()

# The database server dialog as a real modal window over the main window.
if(TARGET setup_win32_ui)
  martsetup_wine_program(db_dialog_test tests/wine/db_dialog_test.cpp tests/wine/wine_check.cpp)
  target_link_libraries(db_dialog_test PRIVATE setup_win32_ui)
endif()

# A self-registering library for the control registration test.
add_library(reg_dll SHARED tests/wine/reg_dll.cpp)
set_target_properties(reg_dll PROPERTIES PREFIX "" OUTPUT_NAME reg_test)
target_link_options(reg_dll PRIVATE -static -Wl,--kill-at)
target_link_libraries(reg_dll PRIVATE advapi32)

# The SQL client through odbc32 against the TDS test server on the host (build/tds-fixture).
martsetup_wine_program(odbc_test tests/wine/odbc_test.cpp tests/wine/wine_check.cpp)
target_link_libraries(odbc_test PRIVATE setup_win32)
