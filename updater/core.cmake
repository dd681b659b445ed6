# Sources and tests of the updater's core library.
add_library(updater_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigParser.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/UpdaterLog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vornUtil.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/process_op.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/md5.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CmdLineParser.cpp)
target_include_directories(updater_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(updater_core PUBLIC qb_common qb_tinyxml2 qb_easylogging shell32 advapi32 user32)
# The log's %fbase splits __FILE__ at backslashes only: record the updater's sources
# by their bare names so that log lines name the file, not its build-host path.
target_compile_options(updater_core PUBLIC
  "-fmacro-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/=" "-fmacro-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/tests/=")

# The application object is compiled into Updater.exe itself (it needs the download job).
set(UPDATER_APP_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UpdaterApp.cpp)

if(QB_WITH_TESTS)
  # Test programs live in a folder of their own with the ProductConfig.xml they read.
  set(CORE_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/core_tests)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tests/core_ProductConfig.xml ${CORE_TEST_DIR}/ProductConfig.xml COPYONLY)

  # core_gtest(NAME SOURCES... LIBS... [LOCK name]): like qb_add_gtest, with an optional
  # resource lock for programs that use fixed global names.
  function(core_gtest name)
    cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} qb_gmock qb_gtest)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORE_TEST_DIR})
    set(props TIMEOUT 300)
    if(T_LOCK)
      list(APPEND props RESOURCE_LOCK ${T_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
      PROPERTIES ${props})
  endfunction()

  # Stand-in client: sleeps for the given milliseconds.
  add_executable(core_client ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_client.cpp)
  set_target_properties(core_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORE_TEST_DIR})
  # Holds a named mutex for a while, like a running updater.
  add_executable(core_mutex_holder ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_mutex_holder.cpp)
  set_target_properties(core_mutex_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORE_TEST_DIR})

  # One lock for both programs: the stand-in client's fixed names, and the one updater
  # log file their cases append to, where lines of processes writing at once can be lost.
  core_gtest(core_unit_tests LOCK core_client
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_unit_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_testutil.cpp
    LIBS updater_core)
  core_gtest(core_process_tests LOCK core_client
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_process_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_testutil.cpp
            ${UPDATER_APP_SOURCES}
    LIBS updater_ui updater_download updater_core)
  add_dependencies(core_process_tests core_client)
  # The application object pulls in the window, which imports the skin library.
  add_custom_command(TARGET core_process_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:DuiLib> ${CORE_TEST_DIR})

  qb_add_pytest(core_updater_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/core_updater_test.py)
  set_tests_properties(core_updater_test PROPERTIES RESOURCE_LOCK updater_global)
endif()
