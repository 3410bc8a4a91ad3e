# The Windows build: the platform layers and the portable pieces whose libraries exist for mingw-w64, with
# their tests. The shell's Windows web view (WebView2) and the codecs of the ZIP reader have no mingw-w64
# packages here, so the program itself is not built for Windows.
enable_testing()
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Header-only nlohmann-json from the host, without the rest of the host's headers.
set(host_json ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_json})
file(CREATE_LINK /usr/include/nlohmann ${host_json}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${host_json})

set(src ${CMAKE_SOURCE_DIR}/src)
file(GLOB windows_sources CONFIGURE_DEPENDS ${src}/platform/*.cpp ${src}/platform/windows/*.cpp ${src}/json/*.cpp
     ${CMAKE_SOURCE_DIR}/shell/plugins/credentials/windows/*.cpp ${CMAKE_SOURCE_DIR}/shell/core/windows/*.cpp)
foreach(portable IN ITEMS ${CMAKE_SOURCE_DIR}/shell/core/http.cpp ${src}/hardware_info/collect.cpp ${src}/hardware_info/document.cpp
                         ${src}/game/command_line.cpp)
  if(EXISTS ${portable})
    list(APPEND windows_sources ${portable})
  endif()
endforeach()
add_library(skarvelion_windows STATIC ${windows_sources})
target_include_directories(skarvelion_windows PUBLIC ${src} ${CMAKE_SOURCE_DIR}/shell/plugins ${CMAKE_SOURCE_DIR}/shell/include
                           ${CMAKE_SOURCE_DIR}/shell/core)
target_link_libraries(skarvelion_windows PUBLIC nlohmann_json ole32 oleaut32 wbemuuid advapi32 crypt32 winhttp ws2_32)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
add_executable(windows_tests ${windows_tests})
target_link_libraries(windows_tests PRIVATE skarvelion_windows GTest::gtest GTest::gtest_main)
file(GLOB windows_helpers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/helpers/*.cpp)
foreach(helper IN LISTS windows_helpers)
  get_filename_component(name ${helper} NAME_WE)
  add_executable(${name} ${helper})
  add_dependencies(windows_tests ${name})
endforeach()
gtest_discover_tests(windows_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
