// The clipboard history's part the shelf uses: copying a clip again by kind (what is
// written, a clip whose content is gone removed with its line, a refused write kept), a
// dropped text kept, and the one-line summary of a clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/clipboard/ClipboardManager.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"

namespace halvo {
namespace {

using Kind = ClipboardManager::Kind;
using Result = ClipboardManager::CopyAgainResult;

struct ClipFixture : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("clips-" + std::to_string(::getpid()));
  platform::ManualClock clock;
  platform::MemoryPasteboard pasteboard;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  ClipboardManager clipboard{pasteboard, defaults.get(), clock};
  platform::testing::LogLines log;
  ClipFixture() { std::filesystem::create_directories(dir); }
  ~ClipFixture() override { std::filesystem::remove_all(dir); }
  platform::Uuid put(ClipboardManager::Item item) {
    item.id = platform::Uuid::random();
    clipboard.items.modify([&](auto& l) { l.push_back(item); });
    return item.id;
  }
};

TEST_F(ClipFixture, CopyAgainWritesEachKindOrRemovesAClipWhoseContentIsGone) {
  const auto kept = (dir / "kept.txt").string();
  std::ofstream(kept) << "x";
  const auto empty = (dir / "empty.png").string();
  std::ofstream(empty).flush();
  ClipboardManager::Item text, files, goneFiles, noText, emptyImage;
  text.text = "hello";
  files.kind = Kind::file;
  files.filePaths = std::vector<std::string>{(dir / "gone.txt").string(), kept};
  goneFiles.kind = Kind::file;
  goneFiles.filePaths = std::vector<std::string>{(dir / "gone.txt").string()};
  noText.kind = Kind::link;
  emptyImage.kind = Kind::image;
  emptyImage.imageFile = empty;

  EXPECT_EQ(clipboard.copyAgain(put(text)), Result::copied);
  EXPECT_EQ(pasteboard.string(), "hello");
  EXPECT_EQ(clipboard.copyAgain(put(files)), Result::copied);
  EXPECT_EQ(pasteboard.readFileURLs(), (std::vector<std::string>{"file://" + kept})) << "only the file still there";

  struct Gone {
    ClipboardManager::Item clip;
    const char* line;
  };
  const Gone gone[] = {
      {goneFiles, "Halvo clipboard: a file clip could not be copied again (none of its files exist any more); removed "
                  "it from the history"},
      {noText, "Halvo clipboard: a link clip could not be copied again (it has no text); removed it from the history"},
      {emptyImage, "Halvo clipboard: an image clip could not be copied again (its image file is empty); removed it "
                   "from the history"},
  };
  for (const auto& g : gone) {
    const auto id = put(g.clip);
    log.lines.clear();
    EXPECT_EQ(clipboard.copyAgain(id), Result::contentGone);
    EXPECT_EQ(log.lines, (std::vector<std::string>{g.line}));
    for (const auto& i : clipboard.items.peek()) EXPECT_NE(i.id, id);
  }

  const auto stays = put(text);
  pasteboard.setRefusesWrites(true);
  log.lines.clear();
  EXPECT_EQ(clipboard.copyAgain(stays), Result::refused);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Halvo clipboard: a text clip was not copied again (the pasteboard refused the write)"}));
  EXPECT_EQ(clipboard.items.peek().back().id, stays);
  log.lines.clear();
  EXPECT_EQ(clipboard.copyAgain(platform::Uuid::random()), Result::notInHistory);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "Halvo clipboard: a clip was not copied again (it is no longer in the history)"}));
}

TEST_F(ClipFixture, ADroppedTextIsKeptAtTheFrontByItsKind) {
  EXPECT_TRUE(clipboard.keepDroppedText("one"));
  EXPECT_TRUE(clipboard.keepDroppedText("https://example.org/a"));
  EXPECT_TRUE(clipboard.keepDroppedText("#ff8800"));
  EXPECT_TRUE(clipboard.keepDroppedText("one"));
  const auto& list = clipboard.items.peek();
  ASSERT_EQ(list.size(), 3u) << "a repeated text moves up instead of coming twice";
  EXPECT_EQ(list[0].text, "one");
  EXPECT_EQ(list[1].kind, Kind::color);
  EXPECT_EQ(list[2].kind, Kind::link);
  EXPECT_FALSE(clipboard.keepDroppedText(" \n\t"));
  EXPECT_TRUE(log.mention("Halvo clipboard: a dropped text was not kept (it is blank)"));
  EXPECT_TRUE(clipboard.recordText(std::string(ClipboardManager::kTextCharacters + 5, 'a')));
  EXPECT_EQ(clipboard.items.peek()[0].text->size(), ClipboardManager::kTextCharacters);
  defaults->set("clipboard.history.v1", platform::PlistValue(false));
  EXPECT_FALSE(clipboard.keepDroppedText("two"));
  EXPECT_TRUE(log.mention("Halvo clipboard: a dropped text was not kept (the clipboard history is off in Settings)"));
}

TEST(ClipSummary, OneLinePerKind) {
  using Paths = std::optional<std::vector<std::string>>;
  struct Case {
    Kind kind;
    std::optional<std::string> text;
    Paths paths;
    std::string line;
  };
  const Case cases[] = {
      {Kind::image, "ignored", std::nullopt, "Image"},
      {Kind::file, std::nullopt, std::nullopt, "Files"},
      {Kind::file, std::nullopt, Paths{std::vector<std::string>{}}, "Files"},
      {Kind::file, std::nullopt, Paths{{"/a/report.pdf"}}, "report.pdf"},
      {Kind::file, std::nullopt, Paths{{"/a/report.pdf", "/b/c.txt", "/d"}}, "report.pdf +2"},
      {Kind::text, "  two\nlines\t", std::nullopt, "two lines"},
      {Kind::code, " \n ", std::nullopt, "Text"},
      {Kind::link, std::nullopt, std::nullopt, "Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(clipSummary(c.kind, c.text, c.paths), c.line) << c.line;
}

}  // namespace
}  // namespace halvo
