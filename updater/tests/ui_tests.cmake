# Test programs of the updater's windows and the Python driver that runs Updater.exe.
add_executable(ui_driver ${CMAKE_CURRENT_LIST_DIR}/ui_driver.cpp)
target_link_options(ui_driver PRIVATE -municode)
target_include_directories(ui_driver PRIVATE ${CMAKE_SOURCE_DIR}/standin/duilib)
target_link_libraries(ui_driver PRIVATE user32)
add_executable(ui_launcher WIN32 ${CMAKE_CURRENT_LIST_DIR}/ui_launcher.cpp)
target_link_options(ui_launcher PRIVATE -municode)

qb_add_pytest(ui_updater_test tests/ui_updater_test.py)
set_tests_properties(ui_updater_test PROPERTIES RESOURCE_LOCK updater_global)

# In-process window tests; the program carries the skin archive like Updater.exe.
qb_add_gtest(ui_window_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.rc LIBS updater_ui)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/skin/skin.zip)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.rc APPEND PROPERTY INCLUDE_DIRECTORIES
  ${CMAKE_CURRENT_BINARY_DIR}/skin)
target_include_directories(ui_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/standin/duilib)
add_dependencies(ui_window_tests updater_skin)
# The library must lie beside the test program.
add_custom_command(TARGET ui_window_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:DuiLib> $<TARGET_FILE_DIR:ui_window_tests>)
