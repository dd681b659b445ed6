# Test programs of the updater's windows and the Python driver that runs Updater.exe.
add_executable(ui_driver ${CMAKE_CURRENT_LIST_DIR}/ui_driver.cpp)
target_link_options(ui_driver PRIVATE -municode)
target_include_directories(ui_driver PRIVATE ${CMAKE_SOURCE_DIR}/standin/duilib)
target_link_libraries(ui_driver PRIVATE user32)
add_executable(ui_launcher WIN32 ${CMAKE_CURRENT_LIST_DIR}/ui_launcher.cpp)
target_link_options(ui_launcher PRIVATE -municode)

qb_add_pytest(ui_updater_test tests/ui_updater_test.py)
set_tests_properties(ui_updater_test PROPERTIES RESOURCE_LOCK updater_global)
