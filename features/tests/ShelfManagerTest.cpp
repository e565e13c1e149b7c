// The shelf: files kept newest first and once each up to its 40, the files it wrote itself
// deleted when they leave, and what a drop on a shelf tile or the notch is taken as (files,
// a picture that decodes, a link written as a .webloc, a text for the clipboard history)
// or refused with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

const char* kOnePixelPNG = "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6364f8cf500f00038601805a347d6b0000000049454e44ae426082";

struct ShelfFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("shelf-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ShelfManager shelf{dir, clock};
  ClipboardManager clipboard{pasteboard, defaults.get(), clock};
  platform::testing::LogLines log;

  ShelfFixture() { std::filesystem::create_directories(dir / "in"); }
  ~ShelfFixture() override { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name) {
    const auto p = dir / "in" / name;
    std::ofstream(p) << name;
    return p.string();
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& i : shelf.items.peek()) out.push_back(i.path);
    return out;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ShelfFixture, KeepsTheFilesThatExistNewestFirstOnceEachUpToItsLimit) {
  const auto a = file("a.txt"), b = file("b.txt");
  const auto gone = (dir / "in" / "gone.txt").string();
  EXPECT_TRUE(shelf.add({gone}).empty());
  EXPECT_TRUE(log.mention("Halvo shelf: a file was not shelved (gone.txt is no longer where it was dropped from)"));
  EXPECT_EQ(shelf.add({a, gone, b}).size(), 2u);
  EXPECT_EQ(paths(), (std::vector<std::string>{b, a}));
  const auto firstID = shelf.items.peek()[1].id;
  clock.advance(std::chrono::seconds(5));
  const auto again = shelf.add({a});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(paths(), (std::vector<std::string>{a, b})) << "dropped again: it moves to the front";
  EXPECT_EQ(shelf.items.peek()[0].id, firstID) << "and keeps its id";
  EXPECT_EQ(shelf.items.peek()[0].addedAt, clock.wallNow());

  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (std::size_t i = 0; i < ShelfManager::maxItems; ++i) shelf.add({file("f" + std::to_string(i))});
#pragma GCC diagnostic pop
  EXPECT_EQ(shelf.items.peek().size(), ShelfManager::maxItems);
  EXPECT_EQ(shelf.items.peek().front().path, (dir / "in" / "f39").string());
  EXPECT_TRUE(log.mention("Halvo shelf: let go of 1 file past the 40 the shelf holds (\u2039b.txt\u203a)"));
  EXPECT_TRUE(std::filesystem::exists(b)) << "a file the shelf did not write stays where it is";
}

TEST_F(ShelfFixture, APictureThatDecodesIsWrittenIntoItsFolderAndDeletedWhenItLeaves) {
  ShelfDrop drop;
  drop.png = *platform::fromHex(kOnePixelPNG);
  drop.types = {"public.png"};
  ASSERT_TRUE(ShelfManager::takeDrop(drop, shelf, clipboard));
  ASSERT_EQ(shelf.items.peek().size(), 1u);
  const auto item = shelf.items.peek().front();
  EXPECT_TRUE(shelf.owns(item.path));
  EXPECT_TRUE(std::filesystem::path(item.path).filename().string().starts_with("Image "));
  EXPECT_EQ(std::filesystem::path(item.path).extension(), ".png");
  EXPECT_TRUE(shelf.thumbnails.peek().contains(item.id)) << "a picture's thumbnail is made";
  ASSERT_TRUE(ShelfManager::takeDrop(drop, shelf, clipboard));
  EXPECT_NE(shelf.items.peek().front().path, item.path) << "a second picture in the same second gets a free name";
  shelf.remove(item.id);
  EXPECT_FALSE(std::filesystem::exists(item.path));
  EXPECT_FALSE(shelf.thumbnails.peek().contains(item.id));
}

TEST_F(ShelfFixture, ALinkIsKeptAsAWeblocNamedForItsHost) {
  ShelfDrop drop;
  drop.links = {"https://user@example.org:8080/a?b=<c>&d"};
  drop.types = {"public.url"};
  ASSERT_TRUE(ShelfManager::takeDrop(drop, shelf, clipboard));
  ASSERT_TRUE(ShelfManager::takeDrop(drop, shelf, clipboard));
  ASSERT_EQ(shelf.items.peek().size(), 2u);
  EXPECT_EQ(std::filesystem::path(shelf.items.peek()[1].path).filename(), "example.org.webloc");
  EXPECT_EQ(std::filesystem::path(shelf.items.peek()[0].path).filename(), "example.org 2.webloc");
  const auto xml = slurp(shelf.items.peek()[1].path);
  EXPECT_NE(xml.find("<key>URL</key>"), std::string::npos);
  EXPECT_NE(xml.find("<string>https://user@example.org:8080/a?b=&lt;c&gt;&amp;d</string>"), std::string::npos);
  EXPECT_TRUE(clipboard.items.peek().empty());
}

TEST(ShelfLinkName, IsTheHostOrLink) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.org/x", "example.org"}, {"http://a.b:80", "a.b"},      {"ftp://u:p@host.net/", "host.net"},
      {"https://[::1]/", "Link"},               {"mailto:me@example.org", "Link"}, {"https://../", "Link"},
      {"https://ex%2Fample/", "Link"},          {"https:///path", "Link"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(shelfLinkName(url), name) << url;
}

TEST_F(ShelfFixture, RefusedDropsAreNotTakenAndSayWhy) {
  struct Case {
    const char* name;
    ShelfDrop drop;
    const char* line;
  };
  ShelfDrop otherHost;
  otherHost.refusedFiles = {"file://elsewhere/x.txt is a file of another machine"};
  otherHost.types = {"public.file-url"};
  ShelfDrop badPicture;
  badPicture.png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  badPicture.types = {"public.png"};
  ShelfDrop badText;
  badText.text = std::string("\xff\xfe", 2);
  badText.types = {"public.utf8-plain-text"};
  ShelfDrop vanished;
  vanished.files = {(dir / "in" / "vanished.txt").string()};
  const Case cases[] = {
      {"another host's file", otherHost,
       "Halvo shelf: a 1-item drop was not taken (no file, image, link or text among [public.file-url])"},
      {"a picture that does not decode", badPicture,
       "Halvo shelf: a dropped image was not kept (it would not convert to PNG)"},
      {"text that is not UTF-8", badText,
       "Halvo shelf: a 1-item drop was not taken (no file, image, link or text among [public.utf8-plain-text])"},
      {"nothing at all", ShelfDrop{}, "Halvo shelf: a 0-item drop was not taken (no file, image, link or text among [])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.lines.clear();
    EXPECT_FALSE(ShelfManager::takeDrop(c.drop, shelf, clipboard));
    EXPECT_TRUE(log.mention(c.line));
    EXPECT_TRUE(shelf.items.peek().empty());
    EXPECT_TRUE(clipboard.items.peek().empty());
  }
  // A file that is gone by the drop is taken as a drop, its add says why it is missing.
  EXPECT_TRUE(ShelfManager::takeDrop(vanished, shelf, clipboard));
  EXPECT_TRUE(log.mention("vanished.txt is no longer where it was dropped from"));
}

TEST_F(ShelfFixture, TextGoesToTheClipboardHistoryWhileItIsOn) {
  ShelfDrop text;
  text.text = "hello there";
  text.types = {"public.utf8-plain-text"};
  EXPECT_TRUE(ShelfManager::takeDrop(text, shelf, clipboard));
  ASSERT_EQ(clipboard.items.peek().size(), 1u);
  EXPECT_EQ(clipboard.items.peek()[0].text, "hello there");
  EXPECT_TRUE(shelf.items.peek().empty());
  EXPECT_FALSE(shelf.handleDrop(text)) << "the notch itself takes no text";

  // A file's drag also offers its path as text: only the file is taken.
  ShelfDrop fileAndText;
  fileAndText.files = {file("a.txt")};
  fileAndText.text = fileAndText.files[0];
  EXPECT_TRUE(ShelfManager::takeDrop(fileAndText, shelf, clipboard));
  EXPECT_EQ(clipboard.items.peek().size(), 1u);
  EXPECT_EQ(shelf.items.peek().size(), 1u);

  defaults->set("clipboard.history.v1", platform::PlistValue(false));
  log.lines.clear();
  EXPECT_FALSE(ShelfManager::takeDrop(text, shelf, clipboard));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Halvo shelf: a dropped text was not kept (the clipboard history is off in Settings)"}));
  EXPECT_EQ(clipboard.items.peek().size(), 1u);
}

}  // namespace
}  // namespace halvo
