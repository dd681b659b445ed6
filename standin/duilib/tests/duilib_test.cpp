/*
 * Passes whenever it compiles with UIlib.h included; it checks nothing at run time.
 */
#include <gtest/gtest.h>
#include "UIlib.h"
TEST(Dui, Builds) { SUCCEED(); }
