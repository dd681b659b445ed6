# The OpenGL ES 2 mode: a test build of the plug-in whose instances keep it on,
# driven through the test host.
add_library(PlavexGLTest SHARED tests/gl_test_plugin.cpp)
set_target_properties(PlavexGLTest PROPERTIES PREFIX "")
target_link_libraries(PlavexGLTest PRIVATE plavex_core qb_ppapi_cpp)
add_dependencies(PlavexGLTest pepperhost framewriter Plavex)
qb_add_pytest(plavex_gl_tests tests/test_gl_mode.py)
