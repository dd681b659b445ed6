# Tests of the logger, the module, the instances and the page messages.
qb_add_gtest(plavex_logger_tests SOURCES tests/logger_test.cpp LIBS plavex_log)
