// A drop landing on each of the bay's destinations, from the closed notch and from the
// Shelf's peek: what is taken, what is refused, what is said at once or later and the
// one log line of every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud/CloudStore.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/faces/drop/DropBayDrop.hpp"
#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

// An account with room to keep files; only hold varies, and setting it locks the Cloud.
CloudWire::Me account(bool hold = false) {
  CloudWire::Me me;
  me.uid = "u";
  me.ent.quotaBytes = 50'000'000'000;
  me.hold = hold;
  return me;
}

// Collects whatever a landing says or does in plain vectors that the tests read afterwards. The
// order of the members matters: the log sink writes into lines, the loop uses the clock, and the
// Cloud store uses the loop and the defaults, so each is declared after what it depends on and
// destroyed before it.
struct Landing : ::testing::Test {
  // Process id and test name together give each test its own directory, so tests running side by
  // side do not touch each other's files.
  fs::path dir = fs::temp_directory_path() / ("bay-drop-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::string> lines, now, later, shelfTook;
  std::vector<NotchTab> opened;
  std::vector<std::optional<CloudLockedDrop>> notices;
  std::vector<std::uint8_t> shelfPicture;
  platform::Subscription sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // The last argument hands each path back unchanged, so this step cannot fail in these tests.
  CloudStore cloud{loop, *defaults, [](const fs::path& f) -> platform::Result<fs::path, std::error_code> { return f; }};
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();

  Landing() {
    fs::create_directories(dir);
    platform::Log::setStderr(false);
  }
  ~Landing() override {
    // The overload with an error code is used because a destructor must not throw when the
    // directory cannot be removed.
    std::error_code ec;
    fs::remove_all(dir, ec);
    platform::Log::setStderr(true);
  }
  // Binary mode writes the bytes exactly as given. The stream is a temporary that closes at the
  // end of its statement, so the file is complete before its path is returned.
  std::string file(const std::string& name, const std::string& bytes) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The closed notch's landing: a toast now, a toast later, the Shelf takes what it is given.
  DropBayDrop closedNotch() {
    DropBayDrop d;
    // Remembers only the latest drop and accepts it if it holds a file, a picture or a link. Text
    // is not counted, so a drop of text alone comes back as refused.
    d.shelf = [this](const ShelfDrop& drop) {
      shelfTook = drop.files;
      shelfPicture = drop.png;
      return !drop.files.empty() || !drop.png.empty() || !drop.links.empty();
    };
    d.copilot = copilot;
    d.airdrop = sendViaAirDrop;
    // Calls done before returning, so the outcome of a reading can be checked as soon as land is
    // back, without running the loop.
    d.reader = [](std::vector<std::string> paths, std::function<void(AskZeruziAbout::Reading)> done) {
      done(AskZeruziAbout::reading(paths));
    };
    d.toast = [this](const std::string& t) { now.push_back(t); };
    d.later = [this](const std::string& t) { later.push_back(t); };
    d.open = [this](NotchTab tab) { opened.push_back(tab); };
    d.cloud = &cloud;
    return d;
  }
  // The Shelf peek's: no later (everything through the toast), and the Shelf tab opens.
  DropBayDrop shelfPeek() {
    // Starts from the closed notch's setup so that both differ only in these two members.
    DropBayDrop d = closedNotch();
    d.later = nullptr;
    d.opensShelf = true;
    return d;
  }
  // Looks for the whole line, not a part of it, anywhere in the log; the order of lines is not
  // checked.
  bool logged(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

TEST_F(Landing, SendRefusesAFileLetGoBeforeItOpenedAndSaysNothing) {
  const auto a = file("a.txt", "a");
  // The result is false although a file was there, and the reason goes to the log only, with no
  // toast.
  EXPECT_FALSE(closedNotch().land(DropTarget::send, {}, {a}));
  EXPECT_TRUE(logged("Halvo drop bay: a file was let go on Send before it opened (no friend chosen; it slides back)"));
  EXPECT_TRUE(now.empty());
  EXPECT_TRUE(later.empty());
}

TEST_F(Landing, TheShelfTakesAPictureWithoutAFileAndOnlyThePeekOpensIt) {
  ui::DropPayload picture;
  picture.imagePNG = {0x89, 'P', 'N', 'G'};
  // The picture comes as bytes in the payload while the list of files is empty, which must be
  // enough for the Shelf.
  EXPECT_TRUE(closedNotch().land(DropTarget::shelf, picture, {}));
  EXPECT_EQ(shelfPicture, picture.imagePNG);
  EXPECT_TRUE(opened.empty()) << "the bay folds after its landing; the notch stays as it is";

  const auto a = file("a.txt", "a");
  EXPECT_TRUE(shelfPeek().land(DropTarget::shelf, {}, {a}));
  EXPECT_EQ(shelfTook, std::vector<std::string>{a});
  EXPECT_EQ(opened, std::vector<NotchTab>{NotchTab::shelf});

  // A text alone is nothing the Shelf keeps from the notch.
  ui::DropPayload text;
  text.text = "hello";
  EXPECT_FALSE(closedNotch().land(DropTarget::shelf, text, {}));
  EXPECT_TRUE(logged("Halvo drop bay: the Shelf could not take the drop (nothing in it was a file, a picture or a link)"));
  EXPECT_TRUE(now.empty());
}

TEST_F(Landing, KeepRefusesNoFileAndALockedCloudByItsNoticeOrItsSentence) {
  // The account is applied without a hold first, so the refusal below can only come from the
  // missing file.
  cloud.apply(account());
  EXPECT_FALSE(closedNotch().land(DropTarget::keep, {}, {}));
  EXPECT_EQ(now, std::vector<std::string>{std::string(kKeepNoFileWords)});
  EXPECT_TRUE(logged("Halvo drop bay: Keep in Cloud refused the drop (the drag carried no file)"));

  struct Case {
    const char* what;
    bool noticeHandler;
    std::vector<std::string> saidNow;
  };
  const auto a = file("a.pdf", "%PDF");
  const Case cases[] = {
      {"no notice handler: the on-hold sentence with the file's name", false,
       {"Cloud is on hold for this account after a report, so keeping, getting back and links wait until the developers "
        "have looked. a.pdf stays on this Mac. Nothing was uploaded."}},
      {"a notice handler: its notice, nothing said here", true, {}},
  };
  // Applying the account again with the hold set locks the Cloud for both cases.
  cloud.apply(account(true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    now.clear();
    notices.clear();
    // With a handler, the locked drop is reported through it and the toast stays silent; with an
    // empty function the sentence goes out as a toast. The two must not both happen, or the user
    // would be told twice.
    cloud.postLocked = c.noticeHandler ? std::function<void(const std::optional<CloudLockedDrop>&)>(
                                             [this](const std::optional<CloudLockedDrop>& d) { notices.push_back(d); })
                                       : nullptr;
    EXPECT_FALSE(closedNotch().land(DropTarget::keep, {}, {a}));
    EXPECT_EQ(now, c.saidNow);
    EXPECT_EQ(notices.size(), c.noticeHandler ? 1u : 0u);
    EXPECT_TRUE(later.empty());
    EXPECT_TRUE(cloud.waiting.peek().empty()) << "nothing is kept while locked";
  }
}

TEST_F(Landing, KeepTakesAFileAndSaysAFailureLater) {
  // Before the account's Cloud is known the keep fails after the drop was taken.
  const auto a = file("a.txt", "a");
  // No account has been applied here, unlike in the tests above. The drop counts as taken, so land
  // returns true, and the failure has to arrive through later instead of as a refusal.
  EXPECT_TRUE(closedNotch().land(DropTarget::keep, {}, {a}));
  EXPECT_TRUE(now.empty());
  EXPECT_EQ(later, std::vector<std::string>{"Halvo Cloud isn't answering right now. Your files are safe, and Halvo tries "
                                            "again soon."});
}

TEST_F(Landing, AskZeruziRefusesAPictureAloneAndReadsItBesideAText) {
  const std::string refusal(kZeruziRefusalWords);
  EXPECT_FALSE(closedNotch().land(DropTarget::zeruzi, {}, {}));
  EXPECT_TRUE(logged("Halvo drop bay: Ask Zeruzi refused the drop (the drag carried no file)"));
  const auto png = file("x.png", "\x89PNG");
  // An empty drag and a picture alone get the same words but different log lines, so the log still
  // tells them apart. Neither leaves a context behind.
  EXPECT_FALSE(closedNotch().land(DropTarget::zeruzi, {}, {png}));
  EXPECT_TRUE(logged("Halvo drop bay: Ask Zeruzi refused 1 file(s) (none is text, a PDF or a document)"));
  EXPECT_EQ(now, (std::vector<std::string>{refusal, refusal}));
  EXPECT_TRUE(copilot->contexts.peek().empty());

  const auto md = file("plan.md", "Ship it");
  // One readable file is enough for the drop to be taken. The text of plan.md becomes the only
  // context, and the picture is listed by its bare file name as unreadable.
  EXPECT_TRUE(closedNotch().land(DropTarget::zeruzi, {}, {png, md}));
  ASSERT_EQ(copilot->contexts.peek().size(), 1u);
  EXPECT_EQ(copilot->contexts.peek()[0].text, "Ship it");
  EXPECT_EQ(copilot->unreadable.peek(), std::vector<std::string>{"x.png"});
  EXPECT_EQ(opened, std::vector<NotchTab>{NotchTab::quickAI});

  // White space passes the check, gives no text, and that is said later.
  const auto blank = file("blank.TXT", "  \n\t");
  // The upper-case extension passes the check as well. Since land has already returned true by the
  // usual rule, the missing text is told through later and not through the immediate toast.
  EXPECT_TRUE(closedNotch().land(DropTarget::zeruzi, {}, {blank}));
  EXPECT_EQ(later, std::vector<std::string>{refusal});
  EXPECT_TRUE(logged("Halvo drop bay: nothing to ask Zeruzi about (1 file(s), no text could be pulled from any)"));
  // The single entry is from the drop before; a drop that gave no text opens no tab.
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Landing, AirDropTakesFilesAndSaysLaterThatItIsMissing) {
  const auto a = file("a.txt", "a"), b = file("b.txt", "b");
  // Files being present is enough for true. That the sharing service refuses them is found out
  // afterwards, so it does not turn the landing into a refusal.
  EXPECT_TRUE(closedNotch().land(DropTarget::airdrop, {}, {a, b}));
  EXPECT_TRUE(logged("Halvo drop bay: AirDrop is not available on this Mac (the sharing service refused 2 file(s))"));
  EXPECT_TRUE(now.empty());
  EXPECT_EQ(later, std::vector<std::string>{std::string(kAirDropMissingWords)});

  // From the peek there is no later: the same words go through its toast.
  EXPECT_TRUE(shelfPeek().land(DropTarget::airdrop, {}, {a}));
  EXPECT_EQ(now, std::vector<std::string>{std::string(kAirDropMissingWords)});

  // Cleared so that the next check sees only the words for an empty drag, not those the peek has
  // just shown.
  now.clear();
  EXPECT_FALSE(closedNotch().land(DropTarget::airdrop, {}, {}));
  EXPECT_EQ(now, std::vector<std::string>{std::string(kAirDropNoFileWords)});
  EXPECT_TRUE(logged("Halvo drop bay: AirDrop refused the drop (the drag carried no file)"));
}

}  // namespace
}  // namespace halvo
