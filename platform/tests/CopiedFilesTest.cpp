// Files put on the clipboard as a file manager copies them, so a paste in one lands them.
#include <gtest/gtest.h>

#include "platform/FileURL.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo::platform {
namespace {

std::string textOf(const PasteboardItem& item, std::string_view type) {
  const Bytes* d = item.data(type);
  return d ? std::string(d->begin(), d->end()) : std::string("<none>");
}

TEST(CopiedFiles, EachFileIsAURLAndTheFirstCarriesTheCopyListAndThePaths) {
  // The length 8 keeps the zero byte and the b after it; a C string would end at "/tmp/a".
  const auto items = copiedFiles({"/home/ann/a b.pdf", "relative.txt", std::string("/tmp/a\0b", 8), "/tmp/c#1.png"});
  ASSERT_EQ(items.size(), 2u) << "a relative path, and one the system would read shorter, are left out";
  EXPECT_EQ(textOf(items[0], PasteboardType::fileURL), "file:///home/ann/a%20b.pdf");
  // Unescaped, the # would start a URL fragment and cut the name short.
  EXPECT_EQ(textOf(items[1], PasteboardType::fileURL), "file:///tmp/c%231.png");
  EXPECT_EQ(textOf(items[0], kGnomeCopiedFiles), "copy\nfile:///home/ann/a%20b.pdf\nfile:///tmp/c%231.png");
  // The text form holds plain paths, unescaped, one to a line.
  EXPECT_EQ(textOf(items[0], PasteboardType::string), "/home/ann/a b.pdf\n/tmp/c#1.png");
  EXPECT_FALSE(items[1].has(kGnomeCopiedFiles));
  EXPECT_TRUE(copiedFiles({"nowhere"}).empty());
  EXPECT_TRUE(copiedFiles({}).empty());
}

}  // namespace
}  // namespace halvo::platform
