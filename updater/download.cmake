# Sources and tests of the updater's download library.
set(_dl ${CMAKE_CURRENT_LIST_DIR})
add_library(updater_download STATIC ${_dl}/HttpDownload.cpp ${_dl}/workThread.cpp ${_dl}/Downloader.cpp
  ${_dl}/zipDownloader.cpp)
target_include_directories(updater_download PUBLIC ${_dl})
target_link_libraries(updater_download PUBLIC updater_core qb_curl qb_common)

if(QB_WITH_TESTS)
  # Console driver that the Python tests copy into a scratch updater folder.
  add_executable(download_probe ${_dl}/tests/download_probe.cpp)
  target_link_options(download_probe PRIVATE -municode)
  target_link_libraries(download_probe PRIVATE updater_download psapi)
  foreach(t download_engine download_tls download_job download_install)
    qb_add_pytest(${t} tests/${t}_test.py)
  endforeach()
endif()
