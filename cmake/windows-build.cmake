# The Windows build: the native side without the shell's Windows web view (WebView2, which cannot be built
# here), and so without the program itself, with the window-less test suites. The libraries that Debian has
# no mingw-w64 packages of come from scripts/windows-deps: SKARVELION_WINDOWS_DEPS lists their folders.
enable_testing()
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

set(SKARVELION_WINDOWS_DEPS "" CACHE STRING "Install folders of the libraries built by scripts/windows-deps")
set(SKARVELION_HOST_BINARY_DIR "" CACHE PATH "The host build, whose test fixtures the Windows tests read")
list(APPEND CMAKE_FIND_ROOT_PATH ${SKARVELION_WINDOWS_DEPS})

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(Threads REQUIRED)

# An imported target for one static library of the folders above, under the name the Linux build gives it.
function(skarvelion_windows_library target header)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINES" ${ARGN})
  string(MAKE_C_IDENTIFIER ${target} id)
  find_path(${id}_INCLUDE_DIR ${header} REQUIRED)
  set(libraries)
  foreach(lib IN LISTS ARG_LIBS)
    find_library(${id}_${lib}_LIBRARY NAMES lib${lib}.a REQUIRED)
    list(APPEND libraries ${${id}_${lib}_LIBRARY})
  endforeach()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR}
                        INTERFACE_LINK_LIBRARIES "${libraries}" INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()
skarvelion_windows_library(PkgConfig::LZMA lzma.h LIBS lzma DEFINES LZMA_API_STATIC)
skarvelion_windows_library(PkgConfig::ZSTD zstd.h LIBS zstd)
skarvelion_windows_library(PkgConfig::LIBDEFLATE libdeflate.h LIBS deflate)
skarvelion_windows_library(PkgConfig::BROTLI brotli/decode.h LIBS brotlidec-static brotlienc-static brotlicommon-static)
skarvelion_windows_library(PkgConfig::SODIUM sodium.h LIBS sodium DEFINES SODIUM_STATIC)
skarvelion_windows_library(PkgConfig::HTTPLIB httplib.h)  # tests' local servers
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)

# Header-only nlohmann-json from the host, without the rest of the host's headers.
set(host_json ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_json})
file(CREATE_LINK /usr/include/nlohmann ${host_json}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${host_json})

find_path(ASIO_INCLUDE_DIR asio.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(host_asio ${CMAKE_BINARY_DIR}/host-asio)
file(MAKE_DIRECTORY ${host_asio})
file(CREATE_LINK ${ASIO_INCLUDE_DIR}/asio ${host_asio}/asio SYMBOLIC)
file(CREATE_LINK ${ASIO_INCLUDE_DIR}/asio.hpp ${host_asio}/asio.hpp SYMBOLIC)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${host_asio})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(asio INTERFACE Threads::Threads ws2_32 mswsock)

add_subdirectory(${CMAKE_SOURCE_DIR}/src/zip ${CMAKE_BINARY_DIR}/zip)

# The shell's portable core and its Windows parts (the POSIX ones stay out).
set(shell ${CMAKE_SOURCE_DIR}/shell)
file(GLOB_RECURSE shell_core_sources CONFIGURE_DEPENDS RELATIVE ${shell} ${shell}/core/*.cpp)
list(FILTER shell_core_sources EXCLUDE REGEX "(^|/)posix/")
list(TRANSFORM shell_core_sources PREPEND ${shell}/)
add_library(skarvelion_shell_core STATIC ${shell_core_sources})
target_include_directories(skarvelion_shell_core PUBLIC ${shell}/include PRIVATE ${shell}/core)
target_link_libraries(skarvelion_shell_core PUBLIC nlohmann_json Threads::Threads
                      PRIVATE asio PkgConfig::BROTLI PkgConfig::SODIUM shell32 ole32 winhttp ws2_32)

# The shell's plugins with their Windows parts.
file(GLOB_RECURSE shell_plugin_sources CONFIGURE_DEPENDS RELATIVE ${shell} ${shell}/plugins/*.cpp)
list(FILTER shell_plugin_sources EXCLUDE REGEX "(^|/)linux/")
list(TRANSFORM shell_plugin_sources PREPEND ${shell}/)
add_library(skarvelion_shell_plugins STATIC ${shell_plugin_sources})
target_include_directories(skarvelion_shell_plugins PUBLIC ${shell}/plugins PRIVATE ${shell}/core)
target_link_libraries(skarvelion_shell_plugins PUBLIC skarvelion_shell_core PRIVATE advapi32 crypt32)

# The native modules with their Windows layers (the POSIX ones stay out); everything but the program's entry.
set(src ${CMAKE_SOURCE_DIR}/src)
file(GLOB_RECURSE core_sources CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*.cpp)
list(FILTER core_sources EXCLUDE REGEX "(^|/)(posix|zip)/|^entry\\.cpp$")
list(TRANSFORM core_sources PREPEND ${src}/)
add_library(skarvelion_core STATIC ${core_sources})
target_include_directories(skarvelion_core PUBLIC ${src})
target_compile_definitions(skarvelion_core PUBLIC SKARVELION_API_HOST="${SKARVELION_API_HOST}")
set_property(SOURCE ${src}/main/launcher.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             SKARVELION_UPDATER_PUBKEY="${SKARVELION_UPDATER_PUBKEY}")
target_link_libraries(skarvelion_core PUBLIC skarvelion_zip skarvelion_shell_core skarvelion_shell_plugins
                      nlohmann_json ole32 oleaut32 wbemuuid bcrypt)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The suites that the Linux build runs too, from the same sources; the tests of the Windows layers alone
# live in tests/windows.
set(tests ${CMAKE_SOURCE_DIR}/tests)
file(GLOB windows_tests CONFIGURE_DEPENDS ${tests}/windows/*_test.cpp)
add_executable(windows_tests ${windows_tests}
               ${tests}/zip/zip_reader_test.cpp ${tests}/zip/deflate64_test.cpp
               ${tests}/zip/manifest_test.cpp ${tests}/zip/safe_name_test.cpp
               ${tests}/json/record_reader_test.cpp
               ${tests}/store/store_test.cpp ${tests}/bridge/bridge_test.cpp
               ${tests}/hardware/collect_test.cpp ${tests}/hardware/report_test.cpp ${tests}/hardware/listener_test.cpp
               ${tests}/shell/shell_core_test.cpp ${tests}/shell/assets_test.cpp ${tests}/shell/navigation_test.cpp ${tests}/game/version_test.cpp ${tests}/game/game_test.cpp
               ${tests}/patch/patch_test.cpp ${tests}/patch/download_test.cpp ${tests}/patch/sha256_test.cpp ${tests}/bridge-groups/http_test.cpp
               ${tests}/http/transport_test.cpp)
target_link_libraries(windows_tests PRIVATE skarvelion_core PkgConfig::HTTPLIB PkgConfig::BROTLI ZLIB::ZLIB GTest::gtest GTest::gmock GTest::gtest_main)
target_include_directories(windows_tests PRIVATE ${tests}/support ${tests}/bridge-groups ${tests}/shell ${shell}/core ${shell}/plugins)
target_compile_definitions(windows_tests PRIVATE SKARVELION_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           SKARVELION_BINARY_DIR="${SKARVELION_HOST_BINARY_DIR}")
file(GLOB windows_helpers CONFIGURE_DEPENDS ${tests}/windows/helpers/*.cpp)
foreach(helper IN LISTS windows_helpers)
  get_filename_component(name ${helper} NAME_WE)
  add_executable(${name} ${helper})
  add_dependencies(windows_tests ${name})
endforeach()
target_link_libraries(store_writer PRIVATE skarvelion_shell_plugins)
target_include_directories(store_writer PRIVATE ${tests}/store)

# The updater's flow: its test program and the Windows Installer package that it is offered (built by wixl).
# Installing is a change to the whole prefix, so these tests run one at a time.
add_executable(updater_app ${tests}/updater/updater_app.cpp)
target_link_libraries(updater_app PRIVATE skarvelion_shell_core GTest::gtest)
target_include_directories(updater_app PRIVATE ${tests}/bridge-groups ${tests}/support)
find_program(WIXL wixl NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(package_dir ${CMAKE_BINARY_DIR}/update-package)
file(WRITE ${package_dir}/skarvelion-update-test.txt "Skarvelion Update Test 0.9.0\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/update-package.msi
                   COMMAND ${WIXL} -a x64 -o ${CMAKE_BINARY_DIR}/update-package.msi ${tests}/updater/update_package.wxs
                   WORKING_DIRECTORY ${package_dir} DEPENDS ${tests}/updater/update_package.wxs VERBATIM)
add_custom_target(update_package ALL DEPENDS ${CMAKE_BINARY_DIR}/update-package.msi)
add_executable(windows_updater_tests ${tests}/updater/updater_test.cpp)
target_include_directories(windows_updater_tests PRIVATE ${tests}/support)
target_link_libraries(windows_updater_tests PRIVATE skarvelion_shell_core PkgConfig::HTTPLIB PkgConfig::SODIUM msi
                      GTest::gtest GTest::gtest_main)
add_dependencies(windows_updater_tests updater_app update_package)
gtest_discover_tests(windows_updater_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120 RESOURCE_LOCK system_installer)

gtest_discover_tests(windows_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
