# Installing teskd and the common library for the suite's other daemons:
#   P/sbin/teskd
#   P/include/korvi/<layer>/*.h       public headers, as the code includes them
#                                      ("lib/core/thread.h" with -IP/include/korvi)
#   P/lib/libkorvi_<layer>.a           one static library per layer
#   P/lib/pkgconfig/korvi.pc           pkg-config --cflags --libs korvi
#   P/lib/cmake/korvi/                 find_package(korvi): target korvi::korvi
# The library is korvi_ctx and every layer below it; the daemon's own library
# (korvi_teskd), tests, benchmarks and stand-in programs are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORVI_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/korvi)
set(KORVI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvi)

# Headers that exist for the tree's own sources, not for daemons:
# - pal/pal_inet_dump.h: C++ only, the seam through which tests and the fuzz
#   target play the kernel's answers to the gateway dump.
# - lib/core/wire.h: C++ only, the checked byte cursor the codecs share.
# - lib/if/if_index.h: C++ only, the interface tables' private indexes.
# - lib/policy/route_map_args.h: C++ only, the route-map clause words that
#   the commands and the configuration calls share.
# - lib/policy/rule_index.h: C++ only, the compiled form prefix and access
#   lists match through.
# - lib/kernel/kernel_route_msg.h: C++ only, the route request pieces that
#   single routes and route entries share.
# - lib/kernel/kernel_scope.h: C++ only, fib scopes and /proc file access of
#   the kernel units.
set(KORVI_PRIVATE_HEADERS pal/pal_inet_dump.h lib/core/wire.h lib/if/if_index.h
                          lib/policy/route_map_args.h lib/policy/rule_index.h
                          lib/kernel/kernel_route_msg.h lib/kernel/kernel_scope.h)

# The version is the one the library reports (lib/core/version.h).
file(READ ${CMAKE_SOURCE_DIR}/lib/core/version.h korvi_version_text)
foreach(part MAJOR MINOR PATCH)
  if(NOT korvi_version_text MATCHES "#define KORVI_VERSION_${part} \"([0-9]+)\"")
    message(FATAL_ERROR "lib/core/version.h: no KORVI_VERSION_${part}")
  endif()
  set(KORVI_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(KORVI_PACKAGE_VERSION ${KORVI_VERSION_MAJOR}.${KORVI_VERSION_MINOR}.${KORVI_VERSION_PATCH})

# The package's libraries: korvi_ctx and what it uses, directly or not, top
# first. Each library may use only those before it in KORVI_LIBS (bottom of
# the stack first), so KORVI_LIBS read backwards is a link order: every
# library comes before the ones it needs.
function(korvi_package_libs out top)
  set(pending ${top})
  set(members "")
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST members)
      continue()
    endif()
    list(APPEND members ${lib})
    list(FIND KORVI_LIBS ${lib} rank)
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      if(dep IN_LIST KORVI_LIBS)
        list(FIND KORVI_LIBS ${dep} dep_rank)
        if(dep_rank GREATER_EQUAL rank)
          message(FATAL_ERROR "${lib} uses ${dep}, which KORVI_LIBS lists after it: "
                              "list the libraries bottom of the stack first")
        endif()
        list(APPEND pending ${dep})
      endif()
    endforeach()
  endwhile()
  set(ordered "")
  foreach(lib IN LISTS KORVI_LIBS)
    if(lib IN_LIST members)
      list(PREPEND ordered ${lib})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()
korvi_package_libs(KORVI_PACKAGE_LIBS korvi_ctx)

# What every daemon links beside the layers: libcrypt, threads, libm and the
# C++ runtime (the libraries are C++ inside; a C daemon links with cc).
set(KORVI_SYSTEM_LIBS_PC "-lcrypt -pthread -lm -lstdc++")
# A library built with sanitizers or fuzzing instrumentation needs their
# runtime in the daemon as well: it links with what the tree's programs link.
set(KORVI_LINK_OPTIONS "")
if(KORVI_SANITIZE)
  list(APPEND KORVI_LINK_OPTIONS -fsanitize=${KORVI_SANITIZE})
endif()
if(KORVI_FUZZ)
  list(APPEND KORVI_LINK_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# libcrypt is found by full path for the build; the installed package names it
# by its link name, so that it holds wherever the prefix is copied to.
get_target_property(korvi_pal_links korvi_pal INTERFACE_LINK_LIBRARIES)
list(FIND korvi_pal_links "${CRYPT_LIBRARY}" korvi_crypt_at)
if(korvi_crypt_at GREATER -1)
  list(REMOVE_AT korvi_pal_links ${korvi_crypt_at})
  list(INSERT korvi_pal_links ${korvi_crypt_at} "$<BUILD_INTERFACE:${CRYPT_LIBRARY}>"
       "$<INSTALL_INTERFACE:crypt>")
  set_target_properties(korvi_pal PROPERTIES INTERFACE_LINK_LIBRARIES "${korvi_pal_links}")
endif()

# korvi::korvi: the include folder and the libraries top first, then the
# system libraries.
add_library(korvi_package INTERFACE)
set_target_properties(korvi_package PROPERTIES EXPORT_NAME korvi)
target_include_directories(korvi_package INTERFACE $<INSTALL_INTERFACE:${KORVI_INSTALL_INCLUDEDIR}>)
target_link_libraries(korvi_package INTERFACE ${KORVI_PACKAGE_LIBS} crypt Threads::Threads m stdc++)
target_link_options(korvi_package INTERFACE ${KORVI_LINK_OPTIONS})
# The headers check formats at compile time in C++ (consteval): a C++ daemon
# compiles with C++20 at least. C daemons are not affected.
target_compile_features(korvi_package INTERFACE cxx_std_20)

if(TARGET teskd)
  install(TARGETS teskd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/teskd/teskd.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  # The unit names the daemon where the prefix given at install time puts
  # it ("cmake --install --prefix P" included), so it is written then.
  install(CODE "
    set(KORVI_SBINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/teskd.service\")
    message(STATUS \"Installing: \${dest}\")
    configure_file(\"${CMAKE_SOURCE_DIR}/teskd/teskd.service\" \"\${dest}\" @ONLY)
  ")
endif()
install(TARGETS ${KORVI_PACKAGE_LIBS} korvi_package EXPORT korviTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT korviTargets NAMESPACE korvi:: DESTINATION ${KORVI_INSTALL_CMAKEDIR})

# The public headers of each packaged library's folder, one folder per layer.
function(korvi_install_headers)
  foreach(lib IN LISTS KORVI_PACKAGE_LIBS)
    get_target_property(srcs ${lib} SOURCES)
    list(GET srcs 0 first)
    get_filename_component(dir ${first} DIRECTORY)
    file(RELATIVE_PATH reldir ${CMAKE_SOURCE_DIR} ${dir})
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    foreach(h IN LISTS headers)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
      if(NOT rel IN_LIST KORVI_PRIVATE_HEADERS)
        install(FILES ${h} DESTINATION ${KORVI_INSTALL_INCLUDEDIR}/${reldir})
      endif()
    endforeach()
  endforeach()
endfunction()
korvi_install_headers()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korviConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/korviConfig.cmake
                              INSTALL_DESTINATION ${KORVI_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/korviConfigVersion.cmake
                                 VERSION ${KORVI_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/korviConfig.cmake ${CMAKE_BINARY_DIR}/korviConfigVersion.cmake
        DESTINATION ${KORVI_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the file itself, so that the prefix given to
# "cmake --install --prefix" (or a DESTDIR tree once unpacked) holds.
file(RELATIVE_PATH KORVI_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KORVI_PC_PREFIX ${KORVI_PC_PREFIX})
list(TRANSFORM KORVI_PACKAGE_LIBS PREPEND -l OUTPUT_VARIABLE KORVI_PC_LIBS)
string(JOIN " " KORVI_PC_LIBS ${KORVI_PC_LIBS} ${KORVI_SYSTEM_LIBS_PC} ${KORVI_LINK_OPTIONS})
configure_file(${CMAKE_CURRENT_LIST_DIR}/korvi.pc.in ${CMAKE_BINARY_DIR}/korvi.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/korvi.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
