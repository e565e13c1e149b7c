/*
 * Checks that loosely written hex text turns into bytes and that the approvals folder is already
 * on disk when its path is handed back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/SharedHelpers.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

using namespace halvo;

TEST(SharedHelpers, LenientHex) {
  EXPECT_EQ(lenientDataFromHex("<de ad\nbe ef>"), (platform::Bytes{0xde, 0xad, 0xbe, 0xef}));
  // Seven digits make three pairs and the odd last digit is dropped; a lone digit therefore leaves
  // no byte, which answers nullopt and not an empty list.
  EXPECT_EQ(lenientDataFromHex("abcdef1"), (platform::Bytes{0xab, 0xcd, 0xef}));
  EXPECT_EQ(lenientDataFromHex("a"), std::nullopt);
  EXPECT_EQ(lenientDataFromHex("<>"), std::nullopt);
}

TEST(SharedHelpers, FoldersAreMadeOnFirstUse) {
  const auto root = std::filesystem::temp_directory_path() / ("halvo-helpers-" + std::to_string(::getpid()));
  platform::Paths paths(root);
  const auto approvals = approvalsFolder(paths);
  EXPECT_EQ(approvals.filename(), "approvals");
  EXPECT_TRUE(std::filesystem::is_directory(approvals));
  EXPECT_EQ(approvals.parent_path(), paths.applicationSupport());
  std::filesystem::remove_all(root);
}
