// The Shelf's least drop: files that exist are kept once each, newest last, up to the
// limit; a drop of nothing that exists is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ShelfDrops.hpp"

namespace halvo {
namespace {

TEST(ShelfDrops, KeepsTheFilesThatExistOnceEachUpToTheLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("shelf-drops-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = [&](const std::string& name) {
    const auto p = dir / name;
    std::ofstream(p) << name;
    return p.string();
  };
  ShelfDrops shelf;
  const auto a = file("a.txt"), b = file("b.txt");
  EXPECT_FALSE(shelf.handleDrop({(dir / "gone.txt").string()}));
  EXPECT_FALSE(shelf.handleDrop({}));
  EXPECT_TRUE(shelf.handleDrop({a, (dir / "gone.txt").string(), b}));
  EXPECT_TRUE(shelf.handleDrop({a}));  // dropped again: it moves to the end
  EXPECT_EQ(shelf.files(), (std::vector<std::string>{b, a}));
  for (std::size_t i = 0; i < ShelfDrops::kKeptFiles; ++i) shelf.handleDrop({file("f" + std::to_string(i))});
  EXPECT_EQ(shelf.files().size(), ShelfDrops::kKeptFiles);
  EXPECT_EQ(shelf.files().front(), (dir / "f0").string());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvo
