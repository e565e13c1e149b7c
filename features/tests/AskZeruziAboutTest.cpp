// Files handed to Zeruzi: which can be read, how their bytes are decoded, how their text is
// trimmed and cut, and the store they join.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/assistant/AskZeruziAbout.hpp"
#include "platform/Log.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

struct ZeruziFiles : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("zeruzi-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::string> lines;
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  ZeruziFiles() {
    fs::create_directories(dir);
    platform::Log::setStderr(false);
  }
  ~ZeruziFiles() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    platform::Log::setStderr(true);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST(AskZeruziAboutDecode, MarksPickTheEncodingAndACutCharacterIsDropped) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"plain UTF-8", "h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"UTF-8 mark", "\xEF\xBB\xBFhi", "hi"},
      {"UTF-16 BE mark", "\xFE\xFF\x00h\x00i"s, "hi"},
      {"UTF-16 LE mark", "\xFF\xFEh\x00i\x00"s, "hi"},
      {"UTF-32 LE mark (before UTF-16 LE)", "\xFF\xFE\x00\x00h\x00\x00\x00i\x00\x00\x00"s, "hi"},
      {"UTF-32 BE mark", "\x00\x00\xFE\xFF\x00\x00\x00h"s, "h"},
      {"UTF-8 cut in a character", "ab\xE2\x82", "ab"},
      {"UTF-16 with an odd last byte", "\xFE\xFF\x00h\x00"s, "h"},
      {"not UTF-8 and no mark: Latin-1", "caf\xE9 cr\xE8me", "caf\xC3\xA9 cr\xC3\xA8me"},
      {"a mark and bytes that do not decode", "\xFE\xFF\xDC\x00\xDC\x00\xDC\x00\xDC\x00\xDC\x00"s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AskZeruziAbout::decodeText(c.bytes), c.text) << c.what;
}

TEST_F(ZeruziFiles, WhatCanBeReadAndWhatEachFileGives) {
  EXPECT_TRUE(AskZeruziAbout::canRead("/x/NOTES.MD"));
  EXPECT_TRUE(AskZeruziAbout::canRead("/x/Paper.PDF"));
  EXPECT_FALSE(AskZeruziAbout::canRead("/x/picture.png"));
  EXPECT_FALSE(AskZeruziAbout::canRead("/x/no-extension"));
  // Source code is text to the desktop's type database, though not in the list.
  EXPECT_TRUE(AskZeruziAbout::canRead("/x/main.cpp"));

  const std::string longText(25'000, 'a');
  const auto a = file("NOTES.MD", "  \n# Title\n\n");
  const auto b = file("long.txt", longText);
  const auto c = file("exact.txt", std::string(20'000, 'b'));
  const auto d = file("blank.txt", " \n\t\n ");
  const auto e = file("picture.png", "\x89PNG");
  // Combining marks count with their letter: 20,000 é made of two code points each.
  std::string accents;
  for (int i = 0; i < 20'001; ++i) accents += "e\xCC\x81";
  const auto f = file("accents.txt", accents);
  const auto got = AskZeruziAbout::reading({a, b, c, d, e, f});
  ASSERT_EQ(got.items.size(), 4u);
  EXPECT_EQ(got.items[0].name, "NOTES.MD");
  EXPECT_EQ(got.items[0].text, "# Title");
  EXPECT_FALSE(got.items[0].truncated);
  EXPECT_EQ(got.items[1].text.size(), 20'000u);
  EXPECT_TRUE(got.items[1].truncated);
  EXPECT_EQ(got.items[2].text.size(), 20'000u);
  EXPECT_FALSE(got.items[2].truncated);
  EXPECT_EQ(got.items[3].text.size(), 20'000u * 3);
  EXPECT_TRUE(got.items[3].truncated);
  EXPECT_NE(got.items[1].id, got.items[2].id);
  EXPECT_EQ(got.failed, (std::vector<std::string>{"blank.txt", "picture.png"}));
}

// For the file picker, a document its reader cannot read is read as plain UTF-8 text before
// it counts as unreadable; the drop bay's reading leaves it unreadable.
TEST_F(ZeruziFiles, ThePickersDocumentItsReaderCannotReadIsReadAsPlainText) {
  const auto rtf = file("notes.rtf", "just plain words, no rich text");
  const auto docx = file("letter.docx", "not a zip at all");
  const auto empty = file("empty.odt", "");
  EXPECT_TRUE(AskZeruziAbout::reading({rtf, docx, empty}).items.empty()) << "the drop bay's reading";
  const auto got = AskZeruziAbout::reading({rtf, docx, empty}, AskZeruziAbout::Documents::plainTextAfter);
  ASSERT_EQ(got.items.size(), 2u);
  EXPECT_EQ(got.items[0].text, "just plain words, no rich text");
  EXPECT_EQ(got.items[1].text, "not a zip at all");
  EXPECT_EQ(got.failed, (std::vector<std::string>{"empty.odt"}));
  // The picker reads a web page as what it shows; the drop bay as the text file it is.
  const auto page = file("page.html", "<html><body><p>Hello <b>there</b></p></body></html>");
  const auto picked = AskZeruziAbout::item(page, AskZeruziAbout::Documents::plainTextAfter);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->text.find('<'), std::string::npos) << picked->text;
  EXPECT_NE(picked->text.find("Hello"), std::string::npos);
  const auto dropped = AskZeruziAbout::item(page);
  ASSERT_TRUE(dropped);
  EXPECT_NE(dropped->text.find("<p>"), std::string::npos);
}

// A file whose name gives no kind known here comes to the picker only through its text
// types: it is read as RTF or a web page by its content, else as UTF-8 text, and bytes
// that are no text stay unreadable. The drop bay's reading refuses every such file.
TEST_F(ZeruziFiles, ThePickerReadsAFileOfNoKnownKindByItsContent) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;  // none: unreadable
  };
  const Case cases[] = {
      {"README", "  Read me first.\nThen build.\n", "Read me first.\nThen build."},
      {"notes.zzz", "caf\xC3\xA9 au lait", "caf\xC3\xA9 au lait"},
      {"LETTER", "{\\rtf1\\ansi Dear {\\b Ada}\\par}", "Dear Ada"},
      {"index", "\n<!DOCTYPE html><html><body><p>Hello <b>there</b></p></body></html>", "Hello there"},
      {"photo", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR\xFF\xD8\xFF\xE0"s, std::nullopt},
      {"latin", "caf\xE9 cr\xE8me", std::nullopt},
      {"blank", " \n\t ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = file(c.name, c.bytes);
    const auto picked = AskZeruziAbout::item(path, AskZeruziAbout::Documents::plainTextAfter);
    EXPECT_EQ(picked ? std::optional<std::string>(picked->text) : std::nullopt, c.text) << c.name;
    if (picked) {
      EXPECT_EQ(picked->name, c.name);
    }
    EXPECT_FALSE(AskZeruziAbout::item(path)) << c.name << ": the drop bay's reading";
  }
}

// A web page is read as the text file it is: its markup kept, its first 4,000,000 bytes,
// never refused as a too-big document.
TEST_F(ZeruziFiles, AWebPageIsReadAsPlainTextMarkupAndAll) {
  struct Case {
    const char* name;
    std::string bytes, text;
  };
  const Case cases[] = {
      {"page.html", "<html><body><p>Hello &amp; welcome</p></body></html>\n", "<html><body><p>Hello &amp; welcome</p></body></html>"},
      {"OLD.HTM", "  <b>bold</b> words  ", "<b>bold</b> words"},
  };
  for (const auto& c : cases) {
    const auto got = AskZeruziAbout::item(file(c.name, c.bytes));
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->text, c.text) << c.name;
  }
  const auto big = dir / "huge.html";
  {
    std::ofstream out(big, std::ios::binary);
    out << "<p>";
    out.seekp(static_cast<std::streamoff>(AskZeruziAbout::kDocumentBytes));
    out.put('x');
  }
  const auto item = AskZeruziAbout::item(big.string());
  ASSERT_TRUE(item) << "past the document limit a page is still read, as far as the plain limit";
  EXPECT_TRUE(item->text.starts_with("<p>"));
  EXPECT_TRUE(item->truncated);
  for (const auto& l : lines) EXPECT_EQ(l.find("too big"), std::string::npos) << l;
}

TEST_F(ZeruziFiles, APlainReadStopsAtItsLimitWithoutACutCharacterAndABigDocumentIsLogged) {
  // "é" straddles the 4,000,000-byte limit: the half read is dropped, the rest decodes.
  std::string bytes(AskZeruziAbout::kPlainBytes - 1, 'x');
  bytes += "\xC3\xA9 and more after the limit";
  const auto big = file("big.txt", bytes);
  const auto text = AskZeruziAbout::plainText(big);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), AskZeruziAbout::kPlainBytes - 1);

  const auto doc = dir / "Report \u203Afinal\u2039.docx";
  {
    std::ofstream out(doc, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(AskZeruziAbout::kDocumentBytes));
    out.put('x');
  }
  // The line names who asked: a drop on the notch, or the assistant's file picker.
  for (const auto& [documents, line] :
       {std::pair{AskZeruziAbout::Documents::readerOnly,
                  "Halvo drop bay: \u2039Report >final<.docx\u203A is too big to read as a document (over 32 MB)"},
        std::pair{AskZeruziAbout::Documents::plainTextAfter,
                  "Halvo Zeruzi: \u2039Report >final<.docx\u203A is too big to read as a document (over 32 MB)"}}) {
    EXPECT_EQ(AskZeruziAbout::item(doc.string(), documents), std::nullopt);
    EXPECT_TRUE(logged(line)) << (lines.empty() ? "" : lines.back());
  }
}

TEST_F(ZeruziFiles, ReadingsRunInOrderOffTheMainLoopAndAnswerOnIt) {
  platform::RunLoop loop;
  platform::WorkerPool pool(2);
  platform::SerialQueue reads("test.zeruzi-reads", pool);
  std::vector<std::size_t> answers;
  const auto one = file("one.txt", "one");
  AskZeruziAbout::read({one}, reads, loop, [&](AskZeruziAbout::Reading r) { answers.push_back(r.items.size()); });
  AskZeruziAbout::read({}, reads, loop, [&](AskZeruziAbout::Reading r) { answers.push_back(r.items.size() + 10); });
  EXPECT_TRUE(loop.runUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<std::size_t>{1, 10}));
}

TEST_F(ZeruziFiles, TheStoreReplacesAContextOfTheSameNameAndLogsWhatGaveNoText) {
  CopilotStore store;
  store.addContexts({{"1", "a.md", "old", false}, {"2", "b.md", "b", false}}, {}, "the file picker");
  store.addContexts({{"3", "a.md", "new", false}}, {"x.png", "y.png", "z\u2039.png", "w.png"}, "a drop on the notch");
  ASSERT_EQ(store.contexts.peek().size(), 2u);
  EXPECT_EQ(store.contexts.peek()[0].name, "b.md");
  EXPECT_EQ(store.contexts.peek()[1].text, "new");
  EXPECT_EQ(store.unreadable.peek().size(), 4u);
  EXPECT_TRUE(logged("Halvo Zeruzi: reading 4 file(s) from a drop on the notch failed (no text in \u2039x.png\u203A, "
                     "\u2039y.png\u203A, \u2039z<.png\u203A and 1 more)"));
  store.addContexts({}, {}, "the file picker");
  EXPECT_TRUE(store.unreadable.peek().empty());
}

}  // namespace
}  // namespace halvo
