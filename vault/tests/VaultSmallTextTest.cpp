#include "vault/VaultSmallText.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace halvo;

namespace {

std::string randomText(std::mt19937& random, std::size_t size) {
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random() % 256);
  return out;
}

}  // namespace

// Texts on both sides of the inline limit, copied, moved and assigned over one another in
// every order, must hold exactly what a std::string does through the same steps.
TEST(VaultSmallText, FollowsAStringThroughCopiesMovesAndAssignments) {
  std::mt19937 random(7);
  const std::vector<std::size_t> sizes = {0, 1, 22, 23, 24, 25, 40, 300};
  for (std::size_t a : sizes) {
    for (std::size_t b : sizes) {
      std::string sa = randomText(random, a), sb = randomText(random, b);
      VaultSmallText ta(sa), tb(sb);
      ASSERT_EQ(std::string_view(ta), sa);
      ASSERT_EQ(ta == tb, sa == sb);

      VaultSmallText copy(ta);
      copy = tb;
      EXPECT_EQ(std::string_view(copy), sb);
      EXPECT_EQ(std::string_view(tb), sb);
      copy = copy;
      EXPECT_EQ(std::string_view(copy), sb);

      VaultSmallText moved(std::move(copy));
      EXPECT_EQ(std::string_view(moved), sb);
      EXPECT_TRUE(copy.empty());
      moved = std::move(ta);
      EXPECT_EQ(std::string_view(moved), sa);
      EXPECT_TRUE(ta.empty());
      ta = moved;  // a moved-from text is usable again
      EXPECT_EQ(ta.str(), sa);
      EXPECT_EQ(ta, moved);
    }
  }
  std::string zeros("a\0b", 3);
  EXPECT_EQ(VaultSmallText(zeros).size(), 3u);
  EXPECT_FALSE(VaultSmallText("a") == VaultSmallText(zeros));
}
