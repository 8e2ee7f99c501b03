#include <gtest/gtest.h>
TEST(Direct, Placeholder) {}
