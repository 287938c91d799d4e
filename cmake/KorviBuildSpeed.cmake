# Build speed. Most of a build's compile time went into the test programs:
# each test file parsed the gtest headers on its own and optimised its gtest
# expansions, twice over under the sanitizers. So the tests of one folder form
# one program (tests/CMakeLists.txt), and here:
# - test code compiles at -O0, against one shared precompiled header, in
#   unity batches; the code under test keeps the build's optimisation;
# - ccache launches the compilers when it is installed.
#
# Include this file before the first target; call korvi_speed_test() on each
# test program.
#
# A unity batch is one translation unit: two test files of one batch may not
# both define a helper of one name at file scope (anonymous namespaces
# included). Rename one helper, or list a file in KORVI_UNITY_ALONE below.
# Batches are cut from the sorted file list of each folder, so a new file can
# bring two old ones together. -DKORVI_UNITY=OFF compiles file by file (handy
# while editing one test; slower for a whole build).
#
# The libraries stay file by file: their compile time is code generation more
# than headers, and tests replace a library unit at link time (the platform
# allocator in tests/fm), which needs one object per unit in the archives.

option(KORVI_UNITY "Compile the tests in unity batches" ON)
set(KORVI_UNITY_BATCH 8 CACHE STRING "Test files per unity batch")

# Test files, relative to the repository root, that stay out of unity
# batches: each defines a file-scope helper under a name that another file of
# its folder uses too.
set(KORVI_UNITY_ALONE
    tests/cli/host_test.cpp
    tests/cli/omu_client_test.cpp
    tests/cli/omu_savecmd_test.cpp
    tests/cli/show_server_test.cpp
    tests/core/list_test.cpp
    tests/core/table_test.cpp
    tests/e2e/install_test.cpp
    tests/e2e/teskd_end_to_end_test.cpp
    tests/e2e/teskd_kill_test.cpp
    tests/e2e/teskd_mgmt_test.cpp
    tests/e2e/teskd_process_test.cpp
    tests/pal/pal_socket_test.cpp
    tests/teskd/pal_tesk_test.cpp)

# Headers of the tests' precompiled header: the test framework and the
# standard and system headers most test files use. Only headers from outside
# the project: a project header here would hide a missing #include in a test.
set(KORVI_TEST_PCH_HEADERS
    <gtest/gtest.h>
    <algorithm>
    <cerrno>
    <cstdint>
    <cstdio>
    <cstdlib>
    <cstring>
    <fstream>
    <functional>
    <sstream>
    <string>
    <vector>
    <fcntl.h>
    <signal.h>
    <sys/socket.h>
    <sys/stat.h>
    <sys/un.h>
    <sys/wait.h>
    <unistd.h>)

# ccache pays when one tree is rebuilt or one machine builds again; a fresh
# machine starts with an empty cache. It may use precompiled headers only when
# told so. A launcher given on the command line wins.
find_program(KORVI_CCACHE ccache)
mark_as_advanced(KORVI_CCACHE)
if(KORVI_CCACHE)
  foreach(lang C CXX)
    if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
          ${KORVI_CCACHE})
    endif()
  endforeach()
endif()

# The test programs reuse one precompiled header, built once by a target of
# its own. Reuse needs the same compile flags everywhere: the same usage
# requirements (korvi_test_support) and options.
function(korvi_speed_test_flags target)
  # The tests' own code needs no optimisation, and -O0 compiles it several
  # times faster (most of all under the sanitizers). The code under test lives
  # in the libraries, built as configured.
  target_compile_options(${target} PRIVATE -O0)
  target_link_libraries(${target} PRIVATE korvi_test_support)
endfunction()

function(korvi_speed_test target)
  if(NOT TARGET korvi_test_pch)
    set(src ${CMAKE_BINARY_DIR}/korvi_test_pch.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the tests' precompiled header.\n")
    add_library(korvi_test_pch OBJECT ${src})
    korvi_speed_test_flags(korvi_test_pch)
    target_precompile_headers(korvi_test_pch PRIVATE ${KORVI_TEST_PCH_HEADERS})
  endif()
  korvi_speed_test_flags(${target})
  target_precompile_headers(${target} REUSE_FROM korvi_test_pch)
  if(KORVI_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${KORVI_UNITY_BATCH})
    foreach(src IN LISTS KORVI_UNITY_ALONE)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()
