# Frame channel and drawing: the stand-in frame writer and the pixel tests.
add_executable(framewriter tests/framewriter.cpp)
target_link_libraries(framewriter PRIVATE qb_common)

qb_add_gtest(frame_scale_tests SOURCES tests/frame_scale_test.cpp LIBS plavex_pixels)

add_executable(framebench tests/framebench.cpp)
target_link_libraries(framebench PRIVATE plavex_pixels)

qb_add_pytest(plavex_frames_tests tests/test_frames.py)
