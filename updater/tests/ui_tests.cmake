# Test programs of the updater's windows and the Python driver that runs Updater.exe.
add_executable(ui_driver ${CMAKE_CURRENT_LIST_DIR}/ui_driver.cpp)
target_link_options(ui_driver PRIVATE -municode)
target_include_directories(ui_driver PRIVATE ${CMAKE_SOURCE_DIR}/standin/duilib)
target_link_libraries(ui_driver PRIVATE qb_common user32)
add_executable(ui_launcher WIN32 ${CMAKE_CURRENT_LIST_DIR}/ui_launcher.cpp)
target_link_options(ui_launcher PRIVATE -municode)
target_link_libraries(ui_launcher PRIVATE qb_common)

qb_add_pytest(ui_updater_test tests/ui_updater_test.py)
# A forced update takes any window of the client's class "taveno" as its owner, and the
# launcher's tests show such windows (their stand-in client): the launcher's lock too.
set_tests_properties(ui_updater_test PROPERTIES RESOURCE_LOCK "updater_global;launcher_global")

# In-process window tests; the program carries the skin archive like Updater.exe.
# They create windows of the updater's classes, which the Updater.exe tests look for by
# class: both take the updater's lock.
add_executable(ui_window_tests ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.rc)
target_link_libraries(ui_window_tests PRIVATE updater_ui qb_gmock qb_gtest qb_gtest_main)
gtest_discover_tests(ui_window_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 RESOURCE_LOCK updater_global)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/skin/skin.zip ${CMAKE_CURRENT_BINARY_DIR}/skin/Updater.ico)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.rc APPEND PROPERTY INCLUDE_DIRECTORIES
  ${CMAKE_CURRENT_BINARY_DIR}/skin)
target_include_directories(ui_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/standin/duilib)
add_dependencies(ui_window_tests updater_skin)
# The library must lie beside the test program.
add_custom_command(TARGET ui_window_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:DuiLib> $<TARGET_FILE_DIR:ui_window_tests>)
