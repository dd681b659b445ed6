# Update archive reader, applying the pending update, the protocol command and the
# desktop shortcut: a library that quorlaunch and the tests link.
set(_apply_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(launcher_apply STATIC
  ${_apply_dir}/UpdateZipReader.cpp ${_apply_dir}/UpdateZipReader.h
  ${_apply_dir}/PendingUpdate.cpp ${_apply_dir}/PendingUpdate.h
  ${_apply_dir}/ShellIntegration.cpp ${_apply_dir}/ShellIntegration.h)
target_include_directories(launcher_apply PUBLIC ${_apply_dir})
target_link_libraries(launcher_apply PUBLIC launcher_log qb_minizip qb_common ole32 shell32 uuid user32 advapi32)

if(QB_WITH_TESTS)
  # Like qb_add_gtest, with extra ctest properties for every discovered case.
  function(apply_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} qb_gmock qb_gtest qb_gtest_main)
    target_compile_definitions(${name} PRIVATE QB_BIN_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "${name}."
      PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endfunction()

  # Helper program for the tests: runs the pending-update steps from its own folder, or
  # holds a file open.
  add_executable(apply_helper ${_apply_dir}/tests/apply_helper.cpp)
  target_link_options(apply_helper PRIVATE -municode)
  target_link_libraries(apply_helper PRIVATE launcher_apply)

  set(_apply_test_libs launcher_apply qb_zlib)
  apply_add_gtest(apply_reader_tests
    SOURCES ${_apply_dir}/tests/apply_reader_test.cpp ${_apply_dir}/tests/apply_test_zip.cpp
    LIBS ${_apply_test_libs})
  # The header field sweep also runs through zlib.dll, loaded from the build tree (Wine's Z:
  # drive is the Unix root).
  add_dependencies(apply_reader_tests zipextract)
  target_compile_definitions(apply_reader_tests PRIVATE ZIPEXTRACT_DLL="Z:$<TARGET_FILE:zipextract>")
  apply_add_gtest(apply_pending_tests
    SOURCES ${_apply_dir}/tests/apply_pending_test.cpp ${_apply_dir}/tests/apply_test_zip.cpp
    LIBS ${_apply_test_libs})
  # The all-users desktop is shared by every test that makes shortcuts.
  apply_add_gtest(apply_shell_tests
    SOURCES ${_apply_dir}/tests/apply_shell_test.cpp ${_apply_dir}/tests/apply_test_zip.cpp
    LIBS ${_apply_test_libs}
    PROPERTIES RESOURCE_LOCK launcher_desktop)
  foreach(_t apply_pending_tests apply_shell_tests)
    add_dependencies(${_t} apply_helper)
    target_compile_definitions(${_t} PRIVATE APPLY_HELPER_EXE="$<TARGET_FILE_NAME:apply_helper>")
  endforeach()
endif()
