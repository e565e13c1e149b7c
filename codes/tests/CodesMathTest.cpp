#include <gtest/gtest.h>

#include "codes/CodesMath.hpp"

namespace halvo {
namespace {

TEST(CodesMathTest, ShortHashIsTheTailOfFNV1a64) {
  struct Case {
    const char* text;
    const char* hash;
  };
  for (const auto& c : {Case{"", "84222325"}, Case{"a", "8601ec8c"}, Case{"foobar", "f73967e8"},
                        Case{"00112233445566778899aabbccddeeff", "461381c9"}}) {
    EXPECT_EQ(CodesMath::shortHash(c.text), c.hash) << c.text;
  }
}

}  // namespace
}  // namespace halvo
