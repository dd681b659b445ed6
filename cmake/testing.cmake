# Test programs are x86_64 Windows executables that ctest runs through wine64
# (CMAKE_CROSSCOMPILING_EMULATOR); scripts/test provides WINEPREFIX and DISPLAY.
add_library(qb_gtest STATIC IMPORTED GLOBAL)
set_target_properties(qb_gtest PROPERTIES
  IMPORTED_LOCATION "${QB_GOOGLETEST_PREFIX}/lib/libgtest.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QB_GOOGLETEST_PREFIX}/include")
add_library(qb_gmock STATIC IMPORTED GLOBAL)
set_target_properties(qb_gmock PROPERTIES
  IMPORTED_LOCATION "${QB_GOOGLETEST_PREFIX}/lib/libgmock.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QB_GOOGLETEST_PREFIX}/include")
add_library(qb_gtest_main STATIC IMPORTED GLOBAL)
set_target_properties(qb_gtest_main PROPERTIES
  IMPORTED_LOCATION "${QB_GOOGLETEST_PREFIX}/lib/libgtest_main.a")
target_link_libraries(qb_gtest_main INTERFACE qb_gtest)

include(GoogleTest)

# qb_add_gtest(NAME SOURCES... [LIBS libs...] [NO_MAIN] [LOCK name]): one test program;
# every test case in it becomes a ctest test. LOCK: a ctest resource lock for programs
# that use names shared across the desktop.
function(qb_add_gtest name)
  cmake_parse_arguments(T "NO_MAIN" "LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qb_gmock qb_gtest)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE qb_gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE QB_BIN_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT 300)
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# qb_add_pytest(NAME SCRIPT): a Python test driver on the Linux side (for tests
# that need a local server or several Windows programs).
function(qb_add_pytest name script)
  add_test(NAME ${name} COMMAND python3 -m unittest -v ${script}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "QB_BIN_DIR=${CMAKE_BINARY_DIR};QB_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/testing;PYTHONDONTWRITEBYTECODE=1")
endfunction()
