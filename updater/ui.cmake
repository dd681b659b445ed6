# Sources and tests of the updater's ui library: the two skinned windows and the
# skin archive that Updater.exe carries as a resource.
set(_ui ${CMAKE_CURRENT_LIST_DIR})
add_library(updater_ui STATIC ${_ui}/VornWndBase.cpp ${_ui}/TipsBoxWnd.cpp ${_ui}/UpdaterWnd.cpp)
target_include_directories(updater_ui PUBLIC ${_ui})
target_link_libraries(updater_ui PUBLIC DuiLib updater_download updater_core)

# Pictures and icon are drawn at build time; the archive holds the XML files and pictures.
set(_skin_out ${CMAKE_CURRENT_BINARY_DIR}/skin)
set(_skin_files ${_ui}/skin/UpdaterWnd.xml ${_ui}/skin/UpdaterWnd_en.xml ${_ui}/skin/TipsBoxWnd.xml
  ${_ui}/skin/TipsBoxWnd_en.xml)
add_custom_command(OUTPUT ${_skin_out}/skin.zip ${_skin_out}/Updater.ico
  COMMAND python3 ${_ui}/skin/make_skin.py ${_ui}/skin ${_skin_out}
  DEPENDS ${_ui}/skin/make_skin.py ${_skin_files}
  COMMENT "Drawing and packing the updater skin")
add_custom_target(updater_skin DEPENDS ${_skin_out}/skin.zip ${_skin_out}/Updater.ico)
set_property(SOURCE ${_ui}/res/Updater.rc APPEND PROPERTY OBJECT_DEPENDS
  ${_skin_out}/skin.zip ${_skin_out}/Updater.ico)
set_property(SOURCE ${_ui}/res/Updater.rc APPEND PROPERTY INCLUDE_DIRECTORIES ${_skin_out})

if(QB_WITH_TESTS)
  include(${_ui}/tests/ui_tests.cmake)
endif()
