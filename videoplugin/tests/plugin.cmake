# Tests of the logger, the module, the instances and the page messages.
qb_add_gtest(plavex_logger_tests SOURCES tests/logger_test.cpp LIBS plavex_log)

# Through the test host (pepperhost.exe).
qb_add_pytest(plavex_lifecycle ${CMAKE_CURRENT_SOURCE_DIR}/tests/plugin_lifecycle_test.py)
