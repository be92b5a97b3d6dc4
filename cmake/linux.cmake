# Linux: the simulated store PC, the rehearsal tool and the tests.
find_package(Iconv)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(setup_sim STATIC
  platform/sim/sim_platform.cpp
  platform/sim/sim_registry.cpp
  platform/sim/sim_profile.cpp
  platform/sim/sim_programs.cpp
  platform/sim/sim_program_text.cpp
  platform/sim/sim_files.cpp
  platform/sim/sim_restart.cpp
  platform/sim/sim_fonts.cpp
  platform/sim/sim_shell.cpp
  platform/sim/sim_windows.cpp
  platform/sim/sim_sql.cpp
  platform/sim/sim_sql_engine.cpp
  platform/sim/sim_command_line.cpp
  platform/sim/sim_mutex.cpp
  platform/sim/sim_read.cpp
  platform/sim/sim_trust.cpp
  platform/curl/curl_http.cpp
  ui/headless/headless_host.cpp
  platform/sim/sim_crypto.cpp
)
target_link_libraries(setup_sim PUBLIC setup_core CURL::libcurl)
# Signature checks of the simulated PC.
find_package(OpenSSL REQUIRED)
target_link_libraries(setup_sim PUBLIC OpenSSL::Crypto)
target_compile_options(setup_sim PRIVATE -Wall -Wextra -Wno-unused-parameter)

add_library(rehearse_lib STATIC
  rehearse/script.cpp
  rehearse/rehearsal.cpp
  rehearse/update_server.cpp
  rehearse/exit_status.cpp
  rehearse/release_check.cpp
  rehearse/release_report.cpp
  rehearse/release_main.cpp
  rehearse/sums_writer.cpp
  rehearse/two_worlds.cpp
)
target_link_libraries(rehearse_lib PUBLIC setup_sim PRIVATE PkgConfig::HTTPLIB)

# A folder served as the update server, for the Wine tests and the benchmark.
add_executable(martsetup-serve rehearse/serve_main.cpp)
target_link_libraries(martsetup-serve PRIVATE rehearse_lib)

add_executable(martsetup-rehearse rehearse/main.cpp)
target_link_libraries(martsetup-rehearse PRIVATE rehearse_lib)

# The comparison of a rehearsal with the real program's run under Wine (scripts/two-worlds.sh).
add_executable(martsetup-two-worlds rehearse/two_worlds_main.cpp)
target_link_libraries(martsetup-two-worlds PRIVATE rehearse_lib)

# The example update server: examples/update-server/ made into the served tree (its archives
# made by the host's 7-Zip) in the build folder.
file(GLOB_RECURSE UPDATE_SERVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/examples/update-server/*)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/update-server.stamp
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-update-server.sh
    ${CMAKE_CURRENT_SOURCE_DIR}/examples/update-server ${CMAKE_CURRENT_BINARY_DIR}/update-server
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/update-server.stamp
  DEPENDS ${UPDATE_SERVER_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-update-server.sh
  COMMENT "Example update server")
# Its checksum lists, signed with a test key pair made here for the tests (never committed):
# test-keys/sums-key.pem (private), test-keys/sums-public.txt (the TrustedSumsKey line).
set(MARTSETUP_TEST_KEYS ${CMAKE_CURRENT_BINARY_DIR}/test-keys)
add_custom_command(OUTPUT ${MARTSETUP_TEST_KEYS}/sums-key.pem ${MARTSETUP_TEST_KEYS}/sums-public.txt
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-sums-key.sh ${MARTSETUP_TEST_KEYS}
  COMMENT "Test key pair of the checksum lists")
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/update-server-sums.stamp
  COMMAND $<TARGET_FILE:martsetup-rehearse> --write-sums ${CMAKE_CURRENT_BINARY_DIR}/update-server --sign-key ${MARTSETUP_TEST_KEYS}/sums-key.pem > /dev/null
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/update-server-sums.stamp
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/update-server.stamp ${MARTSETUP_TEST_KEYS}/sums-key.pem martsetup-rehearse
  COMMENT "Checksum lists of the example update server")
add_custom_target(update-server ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/update-server.stamp ${CMAKE_CURRENT_BINARY_DIR}/update-server-sums.stamp)

# The setup's download path as one process, for the download benchmark (scripts/bench-download.sh).
add_executable(martsetup-fetch-bench bench/download_bench.cpp)
target_link_libraries(martsetup-fetch-bench PRIVATE setup_sim)

# The download tests' HTTP server as a program, for the tests under Wine.
add_executable(http-fixture tests/support/http_fixture_main.cpp tests/support/http_fixture.cpp)
target_include_directories(http-fixture PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(http-fixture PRIVATE pthread)

enable_testing()
find_package(GTest REQUIRED)
file(GLOB SETUP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
add_executable(setup_tests ${SETUP_TESTS} tests/support/machine_builder.cpp tests/support/setup_harness.cpp
  tests/support/http_fixture.cpp
  ui/win32/host_rules.cpp ui/win32/tests/host_rules_test.cpp)
target_include_directories(setup_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(setup_tests PRIVATE rehearse_lib GTest::gtest GTest::gtest_main)
target_compile_definitions(setup_tests PRIVATE
  SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  REHEARSE_EXE="$<TARGET_FILE:martsetup-rehearse>"
  UPDATE_SERVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/update-server"
  TEST_KEYS_DIR="${MARTSETUP_TEST_KEYS}")
add_dependencies(setup_tests update-server)
# The HTTPS tests' throwaway certificates, made in the build folder (never committed).
set(MARTSETUP_TEST_CERTS ${CMAKE_CURRENT_BINARY_DIR}/test-certs)
add_custom_command(OUTPUT ${MARTSETUP_TEST_CERTS}/server.pem
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-test-certs.sh ${MARTSETUP_TEST_CERTS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/make-test-certs.sh
  COMMENT "Test certificates")
add_custom_target(test-certs ALL DEPENDS ${MARTSETUP_TEST_CERTS}/server.pem)
add_dependencies(setup_tests test-certs)
target_compile_definitions(setup_tests PRIVATE TEST_CERTS_DIR="${MARTSETUP_TEST_CERTS}")
include(GoogleTest)
gtest_discover_tests(setup_tests DISCOVERY_TIMEOUT 60)

# Benchmarks (bench/run.sh runs them).
add_executable(martsetup-profile-bench bench/profile_bench.cpp)
target_link_libraries(martsetup-profile-bench PRIVATE setup_sim)

# The SQL client (the same source as the Windows build's) over unixODBC, and the TDS test
# server it is tested against. The tests register FreeTDS as the driver "SQL Server".
find_package(ODBC REQUIRED)
add_library(setup_odbc STATIC platform/odbc/odbc_connection.cpp)
target_link_libraries(setup_odbc PUBLIC setup_core ODBC::ODBC)
target_compile_options(setup_odbc PRIVATE -Wall -Wextra -Wno-unused-parameter)
find_file(TDSODBC_DRIVER libtdsodbc.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc /usr/lib64 /usr/lib
  NO_DEFAULT_PATH REQUIRED)
# Windows logins are checked through GSSAPI (MIT Kerberos).
pkg_check_modules(GSSAPI REQUIRED IMPORTED_TARGET krb5-gssapi)
add_library(tds_server STATIC tests/support/tds_server.cpp tests/support/tds_gss.cpp)
target_include_directories(tds_server PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(tds_server PUBLIC setup_core Threads::Threads PkgConfig::GSSAPI)
target_link_libraries(setup_tests PRIVATE setup_odbc tds_server)
# FreeTDS registered as "SQL Server" for unixODBC, found through ODBCSYSINI.
set(MARTSETUP_ODBC_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/odbc)
file(WRITE ${MARTSETUP_ODBC_CONFIG}/odbcinst.ini "[SQL Server]\nDescription=FreeTDS\nDriver=${TDSODBC_DRIVER}\n")
file(WRITE ${MARTSETUP_ODBC_CONFIG}/odbc.ini "")
target_compile_definitions(setup_tests PRIVATE ODBC_CONFIG_DIR="${MARTSETUP_ODBC_CONFIG}")
# The same server as a program, for the Wine run of the Windows build's SQL client.
add_executable(tds-fixture tests/support/tds_fixture_main.cpp)
target_link_libraries(tds-fixture PRIVATE tds_server)
# The host's front of the engine a stand-in installed in a Wine prefix (the whole install under
# Wine).
add_library(sql_front STATIC tests/support/sql_front.cpp)
target_link_libraries(sql_front PUBLIC tds_server setup_sim)
add_executable(sql-front tests/support/sql_front_main.cpp)
target_link_libraries(sql-front PRIVATE sql_front)
target_link_libraries(setup_tests PRIVATE sql_front)
