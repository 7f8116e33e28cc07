# What a Windows build needs beyond the Linux one. Included by the top-level CMakeLists.txt when
# the target is Windows (the mingw-w64 toolchain files in cmake/toolchains/).

# Windows resources (icon, glyphs, version information, manifest) are compiled by windres.
enable_language(RC)

# The programs link statically: an .exe imports system DLLs only, never the compiler's runtime
# (libstdc++, libgcc, libwinpthread).
add_link_options(-static)

# GCC 12's -Wrestrict misreads std::string's inlined copies at -O3 (GCC bug 105329); the
# Linux build keeps the warning.
add_compile_options(-Wno-restrict)

# The two header-only libraries come from the build machine's /usr/include. Only their own
# folders are put on the include path (never /usr/include itself, whose C library headers would
# shadow mingw-w64's).
set(omra_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${omra_host_headers})
foreach(dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${omra_host_headers}/${dir} SYMBOLIC)
endforeach()
add_library(omra_host_headers INTERFACE)
target_include_directories(omra_host_headers SYSTEM INTERFACE ${omra_host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS omra_host_headers)
add_library(CLI11::CLI11 ALIAS omra_host_headers)

# No Qt and no Google Benchmark on Windows.
set(OMRA_WITH_QT OFF CACHE BOOL "" FORCE)

# GoogleTest is built from Debian's source package for the target.
set(OMRA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Windows builds)")
macro(omra_windows_gtest)
  if(NOT EXISTS ${OMRA_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "${OMRA_GTEST_SOURCE_DIR}: no GoogleTest sources; run scripts/install-deps")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Built with its own warning settings, not the project's -Werror.
  get_directory_property(omra_saved_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${OMRA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${omra_saved_options}")
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endmacro()

# The private Wine prefix the tests run in (made by scripts/wine-prefix) and their settings.
set(OMRA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the Windows tests")
set(OMRA_WINDOWS_TEST_ENVIRONMENT
    "WINEPREFIX=${OMRA_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
