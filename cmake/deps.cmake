# Third-party libraries cross-built by scripts/bootstrap. The bootstrap writes one
# file per target naming each library's install prefix in its cache.
if(DEFINED ENV{QB_CACHE})
  set(_qb_cache "$ENV{QB_CACHE}")
else()
  set(_qb_cache "$ENV{HOME}/.cache/quorbundle")
endif()
set(QB_DEPS_FILE "${_qb_cache}/deps-${QB_TRIPLE}.cmake" CACHE FILEPATH "Dependency prefixes written by scripts/bootstrap")
if(NOT EXISTS "${QB_DEPS_FILE}")
  message(FATAL_ERROR "${QB_DEPS_FILE} is missing: run scripts/bootstrap first")
endif()
include("${QB_DEPS_FILE}")

function(qb_static_lib name prefix lib)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION "${prefix}/lib/${lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include")
endfunction()

qb_static_lib(qb_crypto "${QB_OPENSSL_PREFIX}" libcrypto.a)
target_link_libraries(qb_crypto INTERFACE ws2_32 crypt32 bcrypt advapi32 user32)
qb_static_lib(qb_ssl "${QB_OPENSSL_PREFIX}" libssl.a)
target_link_libraries(qb_ssl INTERFACE qb_crypto)
qb_static_lib(qb_curl "${QB_CURL_PREFIX}" libcurl.a)
target_compile_definitions(qb_curl INTERFACE CURL_STATICLIB)
target_link_libraries(qb_curl INTERFACE qb_ssl ws2_32 crypt32 bcrypt advapi32 user32)

qb_static_lib(qb_tinyxml2 "${QB_TINYXML2_PREFIX}" libtinyxml2.a)

find_library(QB_ZLIB_LIBRARY NAMES libz.a z REQUIRED)
add_library(qb_zlib INTERFACE)
target_link_libraries(qb_zlib INTERFACE "${QB_ZLIB_LIBRARY}")
qb_static_lib(qb_minizip "${QB_MINIZIP_PREFIX}" libminizip.a)
target_link_libraries(qb_minizip INTERFACE qb_zlib)

qb_static_lib(qb_yuv "${QB_LIBYUV_PREFIX}" libyuv.a)

add_library(qb_hidapi STATIC IMPORTED GLOBAL)
set_target_properties(qb_hidapi PROPERTIES
  IMPORTED_LOCATION "${QB_HIDAPI_PREFIX}/lib/libhidapi.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QB_HIDAPI_PREFIX}/include/hidapi")
target_link_libraries(qb_hidapi INTERFACE setupapi hid)

# easylogging++ ships as source; the two files are copied so that /usr/include
# never joins a cross build's include path. Every ELPP_* macro must be the same
# for the library and for its users, hence the interface definitions.
set(_elpp_dir "${CMAKE_BINARY_DIR}/easyloggingpp")
configure_file("${QB_EASYLOGGING_DIR}/easylogging++.h" "${_elpp_dir}/easylogging++.h" COPYONLY)
configure_file("${QB_EASYLOGGING_DIR}/easylogging++.cc" "${_elpp_dir}/easylogging++.cc" COPYONLY)
add_library(qb_easylogging STATIC "${_elpp_dir}/easylogging++.cc")
target_include_directories(qb_easylogging SYSTEM PUBLIC "${_elpp_dir}")
target_compile_definitions(qb_easylogging PUBLIC
  ELPP_THREAD_SAFE ELPP_NO_DEFAULT_LOG_FILE ELPP_DISABLE_DEFAULT_CRASH_HANDLING ELPP_NO_CHECK_MACROS ELPP_WINSOCK2)
target_compile_options(qb_easylogging PRIVATE -w)
target_link_libraries(qb_easylogging PUBLIC ws2_32)
