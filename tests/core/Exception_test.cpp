#include <gtest/gtest.h>
#include "core/Exception.h"
TEST(ExceptionTest, CarriesItsMessage) { EXPECT_EQ(Exception("(T::Op) text.").Message(), "(T::Op) text."); }
