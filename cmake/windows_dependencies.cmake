# What the Windows edition builds with: mingw-w64's zlib and threads, and
# GoogleTest built from Debian's source package. Every program is linked
# statically, so that it needs no DLL beyond the system's own.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
add_link_options(-static)
# Windows 7's API and later; windows.h without its min and max macros,
# which would stand in for std::min and std::max.
add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0601)

set(DELTAUP_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian's googletest package)")
if(NOT EXISTS ${DELTAUP_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${DELTAUP_GOOGLETEST_SOURCE} "
                      "(scripts/deps.sh installs the googletest package)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${DELTAUP_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own warnings are not ours. It names its targets GTest::gtest
# and GTest::gtest_main too.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()
