// The document readers Zeruzi uses: PDF pages up to their limits, the text runs of DOCX
// and ODT archives (and archives built to exhaust a reader), RTF, and files that are no
// file to read at all.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "features/assistant/AskZeruziAbout.hpp"
#include "features/assistant/DocumentReaders.hpp"
#include "features/assistant/DocumentText.hpp"
#include "features/tests/TinyPdf.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
namespace doc = documenttext;

constexpr std::string_view kWordHead =
    R"(<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view kWordTail = "</w:body></w:document>";
constexpr std::string_view kOdtHead =
    R"(<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>)";
constexpr std::string_view kOdtTail = "</office:text></office:body></office:document-content>";

struct Documents : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("documents-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::string> lines;
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  Documents() {
    fs::create_directories(dir);
    platform::Log::setStderr(false);
  }
  ~Documents() override {
    std::error_code ec;
    fs::permissions(dir / "locked.txt", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
    platform::Log::setStderr(true);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // A zip archive holding one entry.
  std::string archive(const std::string& name, const std::string& entry, const std::string& bytes) {
    const auto p = (dir / name).string();
    int error = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE), 0);
    EXPECT_EQ(zip_close(z), 0);
    return p;
  }
};

TEST_F(Documents, WordProcessingFilesGiveTheTextOfTheirRuns) {
  const std::string docx = std::string(kWordHead) +
                           "<w:p><w:r><w:t>Quarterly</w:t></w:r><w:r><w:t xml:space=\"preserve\"> plan</w:t></w:r></w:p>"
                           "<w:p><w:r><w:tab/><w:t>Ship &amp; tell</w:t><w:br/><w:t>caf\xC3\xA9</w:t></w:r></w:p>"
                           "<w:p><w:r><w:delText>gone</w:delText><w:instrText>PAGE</w:instrText></w:r></w:p>" +
                           std::string(kWordTail);
  const std::string odt = std::string(kOdtHead) +
                          "<text:h>Title</text:h><text:p>one<text:s text:c=\"3\"/>two<text:tab/>three<text:line-break/>"
                          "<text:span>four</text:span></text:p>" +
                          std::string(kOdtTail);
  struct Case {
    const char* what;
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"docx", archive("plan.docx", "word/document.xml", docx), "Quarterly plan\n\tShip & tell\ncaf\xC3\xA9"},
      {"odt", archive("notes.ODT", "content.xml", odt), "Title\none   two\tthree\nfour"},
      {"rtf",
       file("letter.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\*\\generator Writer;}\\f0 Dear Ann,\\par "
                          "Caf\\'e9 at 9 \\u8212? ok\\line {\\b bold} \\{x\\}}"),
       "Dear Ann,\nCaf\xC3\xA9 at 9 \xE2\x80\x94 ok\nbold {x}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto item = AskZeruziAbout::item(c.path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text, c.text);
    EXPECT_FALSE(item->truncated);
  }
  // An .rtfd is a folder; its text is TXT.rtf inside it.
  fs::create_directories(dir / "memo.rtfd");
  file("memo.rtfd/TXT.rtf", "{\\rtf1 From the folder}");
  ASSERT_TRUE(AskZeruziAbout::item((dir / "memo.rtfd").string()));
  EXPECT_EQ(AskZeruziAbout::item((dir / "memo.rtfd").string())->text, "From the folder");
}

TEST_F(Documents, WhatIsNoDocumentEndsAmongTheFailedNames) {
  const auto bigDocx = (dir / "huge\u203A.docx").string();
  file("huge\u203A.docx", "");
  fs::resize_file(bigDocx, 40'000'000);
  const auto fifo = (dir / "pipe.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto reading = AskZeruziAbout::reading({
      file("old.doc", "\xD0\xCF\x11\xE0 Word 97"),
      file("fake.docx", "not a zip at all"),
      archive("empty.docx", "word/other.xml", "<x/>"),
      file("broken.pdf", "%PDF-1.4 nothing else"),
      file("plain.rtf", "just words, no rtf"),
      bigDocx,
      fifo,
  });
  // The drop bay reads a document only through its reader.
  EXPECT_TRUE(reading.items.empty());
  EXPECT_EQ(reading.failed, (std::vector<std::string>{"old.doc", "fake.docx", "empty.docx", "broken.pdf", "plain.rtf",
                                                      "huge\u203A.docx", "pipe.txt"}));
  // The file picker reads words that are plain UTF-8 under a document's name; binary is not.
  const auto picked = AskZeruziAbout::reading({dir / "old.doc", dir / "fake.docx", dir / "plain.rtf"},
                                              AskZeruziAbout::Documents::plainTextAfter);
  ASSERT_EQ(picked.items.size(), 2u);
  EXPECT_EQ(picked.items[0].name, "fake.docx");
  EXPECT_EQ(picked.items[1].name, "plain.rtf");
  EXPECT_EQ(picked.failed, std::vector<std::string>{"old.doc"});
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo drop bay: \u2039huge>.docx\u203A is too big to read as a document (over 32 MB)"),
            lines.end());
  if (::geteuid() != 0) {  // root reads whatever the rights say
    const auto locked = file("locked.txt", "secret");
    fs::permissions(locked, fs::perms::none);
    EXPECT_FALSE(AskZeruziAbout::item(locked));
  }
}

TEST_F(Documents, AnArchiveThatUnpacksToMuchStopsAtItsBounds) {
  // 64 MB of text paragraphs packed into a small .docx: read until the text is enough.
  std::string paragraph = "<w:p><w:r><w:t>lorem ipsum dolor</w:t></w:r></w:p>";
  std::string body;
  body.reserve(64'000'000);
  body += kWordHead;
  while (body.size() < 64'000'000) body += paragraph;
  body += kWordTail;
  const auto wordy = archive("wordy.docx", "word/document.xml", body);
  EXPECT_LT(fs::file_size(wordy), 2'000'000u);
  const auto item = AskZeruziAbout::item(wordy);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->truncated);
  EXPECT_EQ(item->text.size(), 20'000u);

  // As many empty paragraphs: the XML read stops at its byte limit and nothing is text.
  std::string hollow;
  hollow.reserve(40'000'000);
  hollow += kWordHead;
  while (hollow.size() < 40'000'000) hollow += "<w:p/>";
  hollow += kWordTail;
  EXPECT_FALSE(AskZeruziAbout::item(archive("hollow.docx", "word/document.xml", hollow)));
}

TEST_F(Documents, APdfIsReadPageByPageUpToItsLimits) {
  // 500 pages of about 100 characters: reading stops on the page that passes 20,000.
  const auto wordy = file("wordy.pdf", test::tinyPdf(500, [](int i) {
                            std::string line = "Page ";
                            line += std::to_string(i + 1);
                            line += ' ';
                            line.append(90, 'x');
                            return line;
                          }));
  const auto text = doc::pdf(wordy, AskZeruziAbout::kPdfPages, kCopilotContextChars);
  ASSERT_TRUE(text);
  EXPECT_GT(text->size(), 20'000u);
  EXPECT_LT(text->size(), 20'200u) << "no page after the one that passed the limit";
  EXPECT_NE(text->find("Page 1 "), std::string::npos);
  EXPECT_EQ(text->find("Page 300 "), std::string::npos);
  const auto item = AskZeruziAbout::item(wordy);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->truncated);

  // 500 short pages: only the first 400 are looked at.
  const auto terse = file("terse.PDF", test::tinyPdf(500, [](int i) {
                            std::string line = "p";
                            line += std::to_string(i + 1);
                            return line;
                          }));
  const auto all = doc::pdf(terse, AskZeruziAbout::kPdfPages, kCopilotContextChars);
  ASSERT_TRUE(all);
  EXPECT_NE(all->find("p400\n"), std::string::npos);
  EXPECT_EQ(all->find("p401"), std::string::npos);
}

// Characters of two code points (Devanagari ki: ka and its vowel sign) in a long PDF: the
// reader counts characters, not code points, so it stops on the page that passes 20,000 of
// them, and the item keeps 20,000 characters and says the rest was cut.
TEST_F(Documents, ALongPdfOfManyCodePointCharactersKeepsTwentyThousandCharactersAndIsTruncated) {
  const std::string kaWithSignI =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <61> <0915093F> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const auto path = file("ki.pdf", test::tinyPdf(30, [](int) { return std::string(1'000, 'a'); }, kaWithSignI, 1));
  const auto characters = [](const std::string& utf8) { return platform::characterCount(utf8); };
  // The characters one such page gives (its own line ends and the one after it), then the
  // pages read: up to the one that passes 20,000 characters, and none after it.
  const auto one = doc::pdf(file("ki-one.pdf", test::tinyPdf(1, [](int) { return std::string(1'000, 'a'); }, kaWithSignI, 1)),
                            AskZeruziAbout::kPdfPages, kCopilotContextChars);
  ASSERT_TRUE(one);
  const std::size_t perPage = characters(*one);
  ASSERT_GE(perPage, 1'000u);
  const auto read = doc::pdf(path, AskZeruziAbout::kPdfPages, kCopilotContextChars);
  ASSERT_TRUE(read);
  EXPECT_EQ(characters(*read), (kCopilotContextChars / perPage + 1) * perPage)
      << "no page after the one that passed 20,000 characters";
  const auto item = AskZeruziAbout::item(path);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text.substr(0, 6), "\u0915\u093F") << "the font's map is read";
  EXPECT_EQ(characters(item->text), kCopilotContextChars);
  EXPECT_TRUE(item->truncated);
}

// The readers' module is taken from the first folder that holds one; a folder without it
// is passed over, and a file there that is no module of this build is refused by name.
TEST_F(Documents, TheReadersModuleIsFoundInTheFirstFolderHoldingItOrRefusedWithItsReason) {
  const auto empty = dir / "empty";
  const auto notALibrary = dir / "not-a-library";
  const auto otherLibrary = dir / "other-library";
  for (const auto& d : {empty, notALibrary, otherLibrary}) fs::create_directories(d);
  file("not-a-library/halvo-documents.so", "just words");
  Dl_info zipLibrary{};
  ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, "zip_open"), &zipLibrary), 0);
  fs::copy_file(zipLibrary.dli_fname, otherLibrary / "halvo-documents.so");
  struct Case {
    const char* what;
    std::vector<fs::path> folders;
    std::string error;  // empty: opened
  };
  auto built = doc::readersFolders();
  built.insert(built.begin(), empty);
  const Case cases[] = {
      {"no folder holds it", {empty}, "no halvo-documents.so at " + (empty / "halvo-documents.so").string()},
      {"no library", {notALibrary, empty}, (notALibrary / "halvo-documents.so").string() + " does not open: "},
      {"a library without the readers", {otherLibrary}, (otherLibrary / "halvo-documents.so").string() + " is of another build of Halvo"},
      {"the built module, after a folder without it", built, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto opened = doc::openReaders(c.folders);
    if (!c.error.empty()) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().sentence.substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().sentence;
    const auto text = (*opened)->pdf(file("one.pdf", test::tinyPdf(1, [](int) { return std::string("From the module"); })),
                                     AskZeruziAbout::kPdfPages, kCopilotContextChars);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("From the module"), std::string::npos) << *text;
  }
}

TEST(RtfText, ControlWordsGroupsAndEscapes) {
  struct Case {
    const char* what;
    std::string rtf;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"not rtf", "hello", std::nullopt},
      {"a hidden destination", "{\\rtf1{\\*\\unknown hidden}shown}", "shown"},
      {"a picture", "{\\rtf1 a{\\pict 0123abcd}b}", "ab"},
      {"unicode with two stand-ins", "{\\rtf1\\uc2 \\u233 xyz}", "\xC3\xA9z"},
      {"a surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"Windows-1252 quotes", "{\\rtf1 \\'93hi\\'94}", "\xE2\x80\x9Chi\xE2\x80\x9D"},
      {"an escape cut at the end", "{\\rtf1 a\\'", "a"},
      {"unbalanced closing braces", "{\\rtf1 a}}}b", "ab"},
      {"tab and cell", "{\\rtf1 a\\tab b\\cell c}", "a\tb\tc"},
  };
  for (const auto& c : cases) EXPECT_EQ(doc::rtf(c.rtf), c.text) << c.what;
  // Deep nesting is bounded and still read.
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < 100'000; ++i) deep += '{';
  deep += "x";
  EXPECT_EQ(doc::rtf(deep), "x");
}

// A page's visible text: scripts, styles and the head left out, blocks on lines of their
// own, white space folded, broken markup read as far as it goes.
TEST(DocumentText, HtmlKeepsWhatThePageShows) {
  struct Case {
    const char* name;
    std::string page;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"a page", "<html><head><title>T</title><style>p{}</style></head><body><h1>Plan</h1><p>Ship   the\n deck"
                 "</p><script>alert(1)</script><ul><li>one</li><li>two &amp; three</li></ul></body></html>",
       "Plan\nShip the deck\none\ntwo & three\n"},
      {"unclosed tags", "<p>first<p>second<div>third", "first\nsecond\nthird\n"},
      {"a line break (bare text is a paragraph)", "a<br>b", "a\nb\n"},
      {"only a script", "<script>var x = 1;</script>", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(doc::html(c.page), c.text) << c.name;
}

// A dropped page reaches Zeruzi as the text file it is, markup and all.
TEST(DocumentText, AnHtmlFileIsReadAsTheTextFileItIs) {
  const auto dir = fs::temp_directory_path() / ("halvo-html-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "Notes.HTML") << "<!doctype html><p>Buy <b>milk</b></p>";
  const auto item = AskZeruziAbout::item((dir / "Notes.HTML").string());
  fs::remove_all(dir);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text, "<!doctype html><p>Buy <b>milk</b></p>");
}

}  // namespace
}  // namespace halvo
