// The assistant's screen drawn offscreen into $HALVO_ARTIFACT_DIR/assistant/: the engine
// states, a question typed and sent with Return, the answer growing as it streams with
// its open, copy and present buttons, the failure, a plan ticked and run with "Do it",
// its results, the clipboard offer, the files and model pills, the engine foot with its
// quotas, the field growing from one line to five, voice mode's mic, badge and language
// note, and which notch's screen opens an answer's widgets.
#include "features/assistant/screens/ZeruziScreen.hpp"

#include <gtest/gtest.h>

#include "features/notes/QuickNotesStore.hpp"
#include "platform/RunLoop.hpp"

#include "features/assistant/screens/ZeruziField.hpp"
#include "kit/FocusIn.hpp"
#include "kit/views/OutcomeBadge.hpp"
#include "features/assistant/screens/tests/AssistantArtifacts.hpp"
#include "features/tests/SpeechFakes.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/HomeGridStore.hpp"
#include "platform/Screens.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

constexpr Size kScreen{540, 460};

// The picture once every row has come in (the foot enters last, at about 0.5 s).
bool restingPNG(test::Harness& screen, const std::string& path) {
  screen.advance(0.8);
  return screen.writePNG(path);
}

struct ZeruziWorld {
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  std::vector<ZeruziAsk> asks;
  ZeruziReply reply;
  std::vector<std::string> executed;
  int probes = 0;
  std::function<void(bool)> answerProbe;

  ZeruziWorld() {
    session->copilot = copilot;
    copilot->probe = [this](std::function<void(bool)> answer) {
      ++probes;
      answerProbe = std::move(answer);
    };
    session->engine = [this](ZeruziAsk a, ZeruziReply r) -> std::function<void()> {
      asks.push_back(std::move(a));
      reply = std::move(r);
      return [] {};
    };
    session->executor = [this](const std::vector<CopilotAction>& actions) {
      std::vector<CopilotActionResult> out;
      for (const auto& a : actions) {
        executed.push_back(a.title);
        out.push_back({platform::Uuid::random(), a, a.kind != CopilotActionKind::event,
                       a.kind == CopilotActionKind::event ? "The calendar is read-only." : "Added to Reminders"});
      }
      return out;
    };
  }
  std::vector<PrompterStore::Script> presented;
  std::vector<std::string> opened, copied, log, urls;
  int picks = 0;
  std::optional<UsageBridge::Limits> usage;
  platform::MemoryPasteboard pasteboard;
  ZeruziScreen screen() {
    ZeruziScreen screen;
    screen.session = session;
    screen.width = kScreen.width - 40;
    auto& d = screen.desk;
    d.clipboard = [this] { return zeruzireading::clipboardText(pasteboard); };
    d.copy = [this](const std::string& t) { copied.push_back(t); };
    d.pickFiles = [this](const std::shared_ptr<CopilotStore>&, auto) { ++picks; };
    d.goCovert = [this] { log.push_back("covert"); };
    d.present = [this](PrompterStore::Script s) {
      log.push_back("present");
      presented.push_back(std::move(s));
    };
    d.openWidget = [this](const std::string& id) { opened.push_back(id); };
    d.closePanel = [this] { log.push_back("close"); };
    d.openURL = [this](const std::string& url) { urls.push_back(url); };
    d.usage = [this] { return usage; };
    return screen;
  }
  View onPlate() { return View(screen()).padding(16).background(Color{0, 0, 0, 1}); }
};

TEST(ZeruziScreen, LooksForTheToolOnceShownAndInvitesAnInstallWithoutIt) {
  ZeruziWorld w;
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.3);
  EXPECT_EQ(w.probes, 1) << "the screen asks whether the tool is here";
  EXPECT_EQ(w.session->watchers, 1);
  EXPECT_TRUE(screen.exists(test::byTextContaining("Looking for Zeruzi Code")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-checking.png")));
  w.answerProbe(false);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Zeruzi runs on your own Zeruzi")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-missing.png")));
  screen.tap(test::byText("Install Zeruzi Code"));
  EXPECT_EQ(w.urls, (std::vector<std::string>{std::string(kZeruziInstallPage)}));
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("install")))) << "the invite stays until the tool is found";
  EXPECT_EQ(w.probes, 1) << "the screen looks again only when shown anew";
  w.answerProbe(true);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("zeruzi.invite"))));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-invite.png")));
}

TEST(ZeruziScreen, ReturnSendsTheQuestionAndTheAnswerGrowsOnScreen) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.session->route.set(ZeruziRoute::ask);
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.3);
  screen.key(Key::returnKey);
  EXPECT_TRUE(w.asks.empty()) << "an empty field sends nothing";
  screen.tap(test::byId(ViewId("zeruzi.field")));
  screen.type("what time is it in Tokyo?");
  screen.key(Key::returnKey);
  ASSERT_EQ(w.asks.size(), 1u);
  EXPECT_EQ(w.asks[0].prompt, "what time is it in Tokyo?");
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Zeruzi is thinking")));
  EXPECT_TRUE(screen.exists(test::byId(ViewId("shimmer-sweep")))) << "the thinking words shimmer";
  EXPECT_TRUE(screen.exists(test::byText("Stop")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-thinking.png")));
  w.reply.chunk("It's nine in the evening");
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("It's nine in the evening")));
  w.reply.chunk(" in Tokyo.");
  w.reply.end(std::nullopt);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("It's nine in the evening in Tokyo.")));
  EXPECT_TRUE(screen.exists(test::byText("what time is it in Tokyo?"))) << "the question line";
  screen.tap(test::byText("Present"));
  ASSERT_EQ(w.presented.size(), 1u);
  EXPECT_EQ(w.presented[0].body, "It's nine in the evening in Tokyo.");
  EXPECT_EQ(w.presented[0].title, "what time is it in Tokyo?");
  EXPECT_EQ(w.log, (std::vector<std::string>{"close", "present"})) << "the notch closes before the strip shows";
}

TEST(ZeruziScreen, AnAnswerOpensTheWidgetsItNamesCopiesAndPresentsUnderAShortTitle) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  const std::string question = "which widgets tell me about rain and my meetings this afternoon, please?";
  w.session->ask(question, false);
  w.reply.chunk("Look at the Weather widget for rain, the Calendar widget for meetings and the Focus timer widget.");
  screen.advance(0.3);
  EXPECT_FALSE(screen.exists(test::byText("Copy"))) << "no buttons while the answer streams";
  w.reply.end(std::nullopt);
  screen.advance(0.3);
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-answer.png")));
  // Three named: the first two in catalogue order get a button.
  const auto opens = screen.findAll(test::byTextContaining("Open "));
  ASSERT_EQ(opens.size(), 2u);
  screen.tap(test::byId(ViewId("open-calendar")));
  screen.tap(test::byId(ViewId("open-weather")));
  EXPECT_EQ(w.opened, (std::vector<std::string>{"calendar", "weather"}));
  EXPECT_FALSE(screen.exists(test::byId(ViewId("open-focus"))));
  screen.tap(test::byText("Copy"));
  screen.advance(0.1);
  EXPECT_EQ(w.copied, (std::vector<std::string>{w.session->answer.peek()}));
  EXPECT_TRUE(screen.exists(test::byText("Copied")));
  screen.advance(ZeruziAnswer::kCopiedHold + 0.1);
  EXPECT_TRUE(screen.exists(test::byText("Copy"))) << "the feedback goes after its hold";
  screen.tap(test::byText("Present"));
  ASSERT_EQ(w.presented.size(), 1u);
  EXPECT_EQ(w.presented[0].title, question.substr(0, ZeruziScreen::kTitleChars));
}

TEST(ZeruziScreen, TheClipboardIsOfferedWhileTheFieldIsEmptyButNeverAConcealedOne) {
  struct Case {
    const char* what;
    platform::PasteboardItem item;
    std::optional<std::string> shown;  // none: no offer
  };
  auto marked = [](std::string_view marker) {
    auto item = platform::PasteboardItem::text("hunter2-password");
    item.set(marker, {});
    return item;
  };
  const std::string long53(53, 'a');
  for (const auto& c : {
           Case{"plain text", platform::PasteboardItem::text("  the deck notes\n"), "Use what you copied: the deck notes"},
           Case{"several lines", platform::PasteboardItem::text("one\ntwo"), "Use what you copied: one two"},
           Case{"53 characters", platform::PasteboardItem::text(long53),
                "Use what you copied: " + long53.substr(0, 52) + "\u2026"},
           Case{"only blanks", platform::PasteboardItem::text(" \n\t "), std::nullopt},
           Case{"a concealed password", marked(platform::PasteboardType::concealed), std::nullopt},
           Case{"a transient copy", marked(platform::PasteboardType::transient), std::nullopt},
       }) {
    ZeruziWorld w;
    w.copilot->zeruziAvailable.set(true);
    w.pasteboard.simulateOtherProgramWrite({c.item});
    test::Harness screen(w.onPlate(), kScreen);
    screen.advance(0.2);
    const auto offer = screen.find(test::byId(ViewId("offer")));
    ASSERT_EQ(static_cast<bool>(offer), c.shown.has_value()) << c.what;
    if (!c.shown) continue;
    EXPECT_TRUE(screen.exists(test::byText(*c.shown))) << c.what;
  }
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("first line\nsecond line")});
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.2);
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-invite-offer.png")));
  screen.tap(test::byId(ViewId("offer")));
  screen.advance(0.2);
  EXPECT_EQ(w.session->input.peek(), "first line\nsecond line") << "the whole text, line break kept";
  EXPECT_FALSE(screen.exists(test::byId(ViewId("offer")))) << "gone while the field holds anything";
  screen.tap(test::byId(ViewId("example-1")));
  EXPECT_EQ(w.session->input.peek(), "what's a CNAME record?");
}

TEST(ZeruziScreen, TheModelPillCyclesAndIsKeptAndTheFilesPillPicksAndClears) {
  auto defaults = platform::UserDefaults::inMemory();
  ZeruziWorld w;
  w.copilot->keepModelIn(defaults.get());
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.2);
  for (const char* next : {"Haiku", "Sonnet", "Opus", "Default"}) {
    screen.tap(test::byId(ViewId("model")));
    screen.advance(0.1);
    EXPECT_TRUE(screen.exists(test::byText(next))) << next;
  }
  EXPECT_EQ(defaults->stringForKey(kCopilotModelKey), "") << "the default model is kept as the empty text";
  screen.tap(test::byId(ViewId("model")));
  EXPECT_EQ(defaults->stringForKey(kCopilotModelKey), "haiku");
  CopilotStore later;
  later.keepModelIn(defaults.get());
  EXPECT_EQ(later.model.peek(), ZeruziModel::haiku) << "the choice outlives the launch";

  EXPECT_TRUE(screen.exists(test::byText("Add files")));
  EXPECT_FALSE(screen.exists(test::byId(ViewId("files-clear"))));
  screen.tap(test::byText("Add files"));
  EXPECT_EQ(w.picks, 1);
  w.copilot->addContexts({{"1", "plan.pdf", "text", false}, {"2", "notes.md", "text", false}, {"3", "a.txt", "t", false}},
                         {"scan.pdf"}, "the file picker");
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("3 files")));
  EXPECT_EQ(screen.get(test::byId(ViewId("files"))).helpText(), "plan.pdf, notes.md, a.txt");
  EXPECT_TRUE(screen.exists(test::byId(ViewId("unreadable"))));
  screen.advance(1.0);
  EXPECT_FALSE(screen.get(test::byText("Haiku")).isTruncated()) << "the pills keep their titles whole";
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-files.png")));
  screen.tap(test::byId(ViewId("files-clear")));
  screen.advance(0.02);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("unreadable")))) << "the notice leaves through its focus-out, not at once";
  screen.advance(0.5);
  EXPECT_FALSE(screen.exists(test::byId(ViewId("unreadable"))));
  EXPECT_TRUE(w.copilot->contexts.peek().empty());
  EXPECT_TRUE(w.copilot->unreadable.peek().empty()) << "clearing the files clears the notice too";
  EXPECT_TRUE(screen.exists(test::byText("Add files")));
  // Go covert closes the notch before the strip comes down.
  screen.tap(test::byId(ViewId("covert")));
  EXPECT_EQ(w.log, (std::vector<std::string>{"close", "covert"}));
}

// A notice of many files wraps to lines of its own and keeps the room the row gives before
// its dismiss: the spacing on both sides of a spacer of at least 4 points.
TEST(ZeruziScreen, TheUnreadableNoticeWrapsShortOfItsDismiss) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  w.copilot->unreadable.set({"scanned-contract-page-one.png", "scanned-contract-page-two.png", "whiteboard-photo.heic",
                             "receipt-march.jpg"});
  screen.advance(1.0);
  const Rect text = screen.get(test::byId(ViewId("unreadable-text"))).frame();
  const Rect dismiss = screen.get(test::byId(ViewId("unreadable-dismiss"))).frame();
  EXPECT_GE(dismiss.minX() - text.maxX(), 8 + 4 + 8 - 0.5) << "the notice runs up to its dismiss";
  EXPECT_NEAR(dismiss.maxX(), screen.get(test::byId(ViewId("unreadable"))).frame().maxX(), 0.5)
      << "the dismiss stands at the row's trailing end";
  EXPECT_GT(text.height(), 2 * 11.5) << "a notice this long wraps";
  EXPECT_FALSE(screen.get(test::byTextContaining("receipt-march.jpg")).isTruncated());
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-unreadable-long.png")));
}

TEST(ZeruziScreen, TheFootNamesTheEngineAndShowsHotQuotasInRed) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.usage = UsageBridge::Limits{UsageBridge::Window{91, {}}, UsageBridge::Window{12, {}}};
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(1.0);  // the foot enters last
  EXPECT_TRUE(screen.exists(test::byText("Zeruzi, on your subscription. No API key.")));
  EXPECT_TRUE(screen.exists(test::byText("91%")));
  EXPECT_TRUE(screen.exists(test::byText("12%")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-foot-hot.png")));
  // The 91 % is drawn in the alert red, the 12 % in the grey ink.
  const auto hot = screen.get(test::byText("91%")).frame();
  bool red = false;
  for (double x = hot.minX(); x < hot.maxX() && !red; x += 0.5)
    for (double y = hot.minY(); y < hot.maxY() && !red; y += 0.5) {
      const auto c = screen.pixel(x, y);
      red = c.r > 0.8 && c.g < 0.5 && c.b < 0.4;
    }
  EXPECT_TRUE(red) << "the hot quota's percent is red";
}

TEST(ZeruziScreen, TheFieldGrowsLineByLineUpToFiveAndShiftReturnBreaksTheLine) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  screen.advance(0.3);
  const auto height = [&] { return screen.get(test::byId(ViewId("zeruzi.field"))).frame().height(); };
  const double one = height();
  EXPECT_NEAR(one, ZeruziField::lineHeight() + 2 * ZeruziField::kVerticalInset, 0.5);
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-field-1-line.png")));
  screen.type("typed elsewhere");
  EXPECT_EQ(w.session->input.peek(), "") << "the field took the keys before it was clicked";
  screen.tap(test::byId(ViewId("zeruzi.field")));
  screen.type("first");
  screen.key(Key::returnKey, Modifier::shift);
  screen.type("second");
  screen.key(Key::returnKey, Modifier::alt);
  screen.type("third");
  screen.advance(0.2);
  EXPECT_EQ(w.session->input.peek(), "first\nsecond\nthird");
  EXPECT_TRUE(w.asks.empty()) << "a broken line sends nothing";
  EXPECT_NEAR(height(), one + 2 * ZeruziField::lineHeight(), 1);
  for (const char* more : {"fourth", "fifth", "sixth", "seventh"}) {
    screen.key(Key::returnKey, Modifier::shift);
    screen.type(more);
  }
  screen.advance(0.2);
  EXPECT_NEAR(height(), 5 * ZeruziField::lineHeight() + 2 * ZeruziField::kVerticalInset, 1) << "five lines at most";
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-field-5-lines.png")));
  screen.key(Key::returnKey);
  ASSERT_EQ(w.asks.size(), 1u) << "plain Return sends";
  EXPECT_EQ(w.asks[0].prompt, "first\nsecond\nthird\nfourth\nfifth\nsixth\nseventh");
}

// A text put in the field from outside leaves the caret at its end, whatever the keys had
// done before; the field's own typing, and a redraw with the same text, leave it alone.
TEST(ZeruziScreen, ATextSetFromOutsidePutsTheCaretAtItsEnd) {
  struct Case {
    const char* what;
    std::string typed;  // typed first, then the caret goes to the line's start
    std::optional<std::string> outside;
    std::string after;  // once "!" is typed
  };
  for (const auto& c : {
           Case{"an empty field filled", "", "the deck notes", "the deck notes!"},
           Case{"text added after what was typed", "abc", "abc def", "abc def!"},
           Case{"text replaced", "abc", "xyz", "xyz!"},
           Case{"the field cleared", "abc", "", "!"},
           Case{"the same text set again", "abc", "abc", "!abc"},
           Case{"nothing set", "abc", std::nullopt, "!abc"},
       }) {
    SCOPED_TRACE(c.what);
    ZeruziWorld w;
    w.copilot->zeruziAvailable.set(true);
    test::Harness screen(w.onPlate(), kScreen);
    screen.advance(0.3);
    screen.tap(test::byId(ViewId("zeruzi.field")));
    screen.type(c.typed);
    screen.key(Key::home);
    screen.advance(0.1);
    if (c.outside) w.session->input.set(*c.outside);
    screen.advance(0.1);
    screen.type("!");
    screen.advance(0.1);
    EXPECT_EQ(w.session->input.peek(), c.after);
  }
}

TEST(ZeruziField, ItsHeightCountsWrappedAndBlankLinesBetweenOneAndFive) {
  const double line = ZeruziField::lineHeight(), pad = 2 * ZeruziField::kVerticalInset;
  struct Case {
    const char* what;
    std::string text;
    double lines;
  };
  for (const auto& c : {Case{"empty", "", 1}, Case{"a word", "hello", 1}, Case{"two lines", "a\nb", 2},
                        Case{"a blank line between", "a\n\nb", 3}, Case{"a trailing break", "a\n", 2},
                        Case{"ten lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 5}})
    EXPECT_NEAR(ZeruziField::heightFor(c.text, 300), std::ceil(c.lines * line) + pad, 0.5) << c.what;
  // One hard line wider than the field wraps, and counts as the lines it wraps to.
  std::string sentence;
  for (int i = 0; i < 12; ++i) sentence += "remind me ";
  const double wrapped = ZeruziField::heightFor(sentence, 300);
  EXPECT_GE(wrapped, std::ceil(2 * line) + pad - 0.5);
  EXPECT_GT(wrapped, ZeruziField::heightFor(sentence, 2000));
}

TEST(ZeruziScreen, AFailureShowsItsSentence) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  w.session->ask("hi", false);
  w.reply.end(ZeruziError{ZeruziError::Kind::failed, "rate limited, try again in a minute\n"});
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("rate limited, try again in a minute")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-failure.png")));
}

TEST(ZeruziScreen, APlanRunsOnlyItsTickedRowsAndShowsTheirResults) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  w.session->ask("remind me and schedule", false);
  w.reply.chunk(R"({"actions":[{"type":"reminder","title":"Call the bank","due":"2026-01-02T18:00"},
    {"type":"event","title":"Stand-up","start":"2026-01-02T09:30"},{"type":"todo","title":"Buy milk"}]})");
  w.reply.end(std::nullopt);
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byText("Do it (3)")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-plan.png")));
  screen.tap(test::byText("Buy milk"));
  screen.advance(0.2);
  EXPECT_TRUE(screen.exists(test::byText("Do it (2)")));
  screen.tap(test::byText("Do it (2)"));
  screen.advance(0.3);
  EXPECT_EQ(w.executed, (std::vector<std::string>{"Call the bank", "Stand-up"}));
  EXPECT_TRUE(screen.exists(test::byText("Done, 1 of 2")));
  EXPECT_TRUE(screen.exists(test::byText("The calendar is read-only.")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-results.png")));
  screen.tap(test::byText("Clear"));
  screen.advance(0.3);
  EXPECT_TRUE(screen.exists(test::byId(ViewId("zeruzi.invite"))));
}

// Each plan row names its kind on a chip, its title and its date, and carries a tick that
// follows the ticked set; a row is one button, selected while ticked.
TEST(ZeruziScreen, APlanRowShowsItsKindTitleDateAndTick) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.session->timeZone = [] { return std::string("UTC"); };
  test::Harness screen(w.onPlate(), kScreen);
  w.session->ask("remind me", false);
  w.reply.chunk(R"({"actions":[{"type":"reminder","title":"Call the bank","due":"2026-01-02T18:00:00Z"},)"
                R"({"type":"todo","title":"Buy milk"}]})");
  w.reply.end(std::nullopt);
  screen.advance(1);
  EXPECT_TRUE(screen.exists(test::byText("Zeruzi will do")));
  EXPECT_TRUE(screen.exists(test::byText("Reminder")));
  EXPECT_TRUE(screen.exists(test::byText("To-do")));
  EXPECT_TRUE(screen.exists(test::byText("Fri, Jan 2 \u00b7 6:00 PM"))) << screen.tree();
  const auto row = [&] { return screen.get(test::byLabel("To-do: Buy milk")); };
  EXPECT_TRUE(row().traits() & AccessibilityTrait::selected) << "a new plan comes ticked";
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-plan-card.png")));
  screen.tap(test::byLabel("To-do: Buy milk"));
  screen.advance(1);
  EXPECT_FALSE(row().traits() & AccessibilityTrait::selected);
  EXPECT_TRUE(screen.exists(test::byText("Do it (1)")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-plan-card-one-unticked.png")));
}

// Where a note action lands, as the plan card says it.
TEST(ZeruziScreen, ANoteActionsLandingLine) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto notes = QuickNotesStore::stated(loop, {QuickNotesStore::Note{platform::Uuid::random(), "Groceries\n- milk\n- eggs", "Home", 5, 1}});
  struct Case {
    const char* what;
    CopilotActionKind kind;
    std::optional<std::string> target;
    std::optional<CopilotAction::NoteMode> mode;
    std::string body;
    std::optional<std::string> line;
  };
  for (const auto& c : {
           Case{"one line", CopilotActionKind::note, "groceries", CopilotAction::NoteMode::append, "- bread",
                "Adds to \u201cGroceries\u201d in Home, as line 4"},
           Case{"three lines", CopilotActionKind::note, "groceries", CopilotAction::NoteMode::append, "- a\n- b\n- c",
                "Adds to \u201cGroceries\u201d in Home, as lines 4-6"},
           Case{"a new note in a category", CopilotActionKind::note, "home", std::nullopt, "ideas", "A new note in Home"},
           Case{"a new general note", CopilotActionKind::note, std::nullopt, std::nullopt, "ideas", std::nullopt},
           Case{"not a note", CopilotActionKind::todo, "groceries", CopilotAction::NoteMode::append, "- bread", std::nullopt},
       }) {
    CopilotAction a;
    a.kind = c.kind;
    a.title = "Add";
    a.body = c.body;
    a.noteTarget = c.target;
    a.noteMode = c.mode;
    EXPECT_EQ(zeruziNoteLanding(a, *notes), c.line) << c.what;
  }
}

// The plan card and the results card on their own, as a placing screen puts them: the
// blocks enter from order 0 with the change `first`.
struct PlacedCards {
  std::shared_ptr<ZeruziSession> session;
  std::size_t rows = 4;
  std::vector<CopilotActionResult> results;
  View body(Ctx&) const {
    View card = results.empty() ? zeruziPlan(session, rows, FocusIn::Change::first, 0)
                                : zeruziResults(results, FocusIn::Change::first, 0, [] {});
    return card.padding(16).frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
        .background(Color{0, 0, 0, 1});
  }
};

std::vector<CopilotAction> todos(const std::vector<std::string>& titles) {
  std::vector<CopilotAction> out;
  for (const auto& t : titles) {
    CopilotAction a;
    a.id = platform::Uuid::random();
    a.kind = CopilotActionKind::todo;
    a.title = t;
    out.push_back(a);
  }
  return out;
}

// The card's blocks come in one after another: part-way, the header shows while the rows
// wait; a moment on, the first rows have begun while the last row and the footer have not;
// with more rows than show, the first hidden row comes in with the footer.
TEST(ZeruziScreen, ThePlanCardsBlocksEnterInTurn) {
  // Orders 0 (header), 1 to 3 (rows) and 4 (footer), 0.026 s apart.
  auto session = std::make_shared<ZeruziSession>();
  {
    session->pendingActions.set(todos({"Buy milk", "Call Ana", "Book the room"}));
    test::Harness card(View(PlacedCards{session, 4, {}}), {540, 320});
    const auto seen = [&](const char* text) { return card.get(test::byText(text)).opacity(); };
    card.advance(2.0 / 60);
    EXPECT_GT(seen("Zeruzi will do"), 0) << "the header has not begun";
    EXPECT_GT(seen("Buy milk"), 0) << "the first row did not follow the header";
    EXPECT_EQ(seen("Call Ana"), 0) << "the second row came with the first";
    EXPECT_EQ(seen("Cancel"), 0);
    ASSERT_TRUE(card.writePNG(assistantArtifact("plan-entering-early.png")));
    card.advance(2.0 / 60);
    EXPECT_GT(seen("Call Ana"), 0) << "the second row did not follow";
    EXPECT_EQ(seen("Book the room"), 0) << "the third row came with the second";
    EXPECT_EQ(seen("Cancel"), 0) << "the footer came before the last row";
    ASSERT_TRUE(card.writePNG(assistantArtifact("plan-entering-later.png")));
    // Further on, the header near whole and the rows below it fainter, one after another.
    card.advance(6.0 / 60);
    EXPECT_GT(seen("Zeruzi will do"), seen("Book the room")) << "the blocks came in together";
    ASSERT_TRUE(card.writePNG(assistantArtifact("plan-entering-most.png")));
    card.advance(1);
    for (const char* text : {"Zeruzi will do", "Buy milk", "Call Ana", "Book the room", "Cancel"})
      EXPECT_NEAR(seen(text), 1, 1e-6) << text;
  }
  {
    // Three shown, four in all: the fourth scrolls and enters with the footer (order 4).
    session->pendingActions.set(todos({"Buy milk", "Call Ana", "Book the room", "Water the plants"}));
    test::Harness card(View(PlacedCards{session, 3, {}}), {540, 320});
    const auto seen = [&](const char* text) { return card.get(test::byText(text)).opacity(); };
    card.advance(6.0 / 60);
    EXPECT_GT(seen("Book the room"), 0);
    EXPECT_EQ(seen("Water the plants"), 0) << "the scrolled row came before the footer";
    EXPECT_EQ(seen("Cancel"), 0);
    card.advance(1.0 / 60);
    EXPECT_GT(seen("Water the plants"), 0) << "the scrolled row did not come with the footer";
    EXPECT_GT(seen("Cancel"), 0);
  }
}

// Each result carries its badge, green with a check when done and red with a cross when not;
// the entries come in after the header one after another, and those past the sixth come with it.
TEST(ZeruziScreen, TheResultsCardShowsABadgePerResultAndEntersInTurn) {
  std::vector<CopilotActionResult> results;
  int n = 0;
  for (const auto& a : todos({"First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh"})) {
    const bool ok = n != 1;
    results.push_back({platform::Uuid::random(), a, ok, ok ? "Added to To-dos" : "The calendar is read-only."});
    ++n;
  }
  test::Harness card(View(PlacedCards{nullptr, 4, results}), {540, 420});
  const auto seen = [&](const char* text) { return card.get(test::byText(text)).opacity(); };
  card.advance(1.0 / 60);
  EXPECT_GT(seen("Done, 6 of 7"), 0) << "the header has not begun";
  EXPECT_EQ(seen("First"), 0);
  card.advance(8.0 / 60);  // 0.15 s: the fifth (0.13 s) has begun, the sixth (0.156 s) not
  EXPECT_GT(seen("Fifth"), 0);
  EXPECT_EQ(seen("Sixth"), 0);
  EXPECT_EQ(seen("Seventh"), 0) << "an entry past the sixth came before it";
  card.advance(1.0 / 60);
  EXPECT_GT(seen("Sixth"), 0);
  EXPECT_GT(seen("Seventh"), 0) << "an entry past the sixth did not come with it";
  card.advance(1);
  const auto badges = card.findAll(test::byType<OutcomeBadge>());
  ASSERT_EQ(badges.size(), 7u);
  const auto ring = [&](std::size_t i) {
    const auto f = badges[i].frame();
    return card.pixel(f.minX() + 3, f.midY());
  };
  EXPECT_GT(ring(0).g, 0.7) << "a done action's badge is green";
  EXPECT_LT(ring(0).r, 0.3);
  EXPECT_GT(ring(1).r, 0.9) << "a failed action's badge is red";
  EXPECT_LT(ring(1).g, 0.4);
  ASSERT_TRUE(card.writePNG(assistantArtifact("results-badges.png")));
}

TEST(ZeruziScreen, TheMicTurnsVoiceModeOnAndASpokenQuestionIsSent) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  // The dictation's own loop runs on the screen's clock.
  platform::RunLoop loop{screen.clock()};
  speechtest::SpeechDesk speech;
  speech.preferred = {"fr-FR", "en-US"};
  w.session->dictation = std::make_shared<SpeechDictation>(loop, speech.inputs(), std::make_unique<speechtest::SilentMicrophone>());
  screen.advance(0.3);
  EXPECT_FALSE(screen.exists(test::byId(ViewId("listening"))));
  EXPECT_TRUE(screen.exists(test::byText("Type it or say it")));
  screen.tap(test::byId(ViewId("mic")));
  loop.runUntilIdle();
  screen.advance(0.3);
  ASSERT_TRUE(w.session->voiceMode.peek());
  EXPECT_TRUE(screen.exists(test::byText("listening")));
  EXPECT_TRUE(screen.exists(test::byText("Listening. Ask anything.")));
  EXPECT_TRUE(screen.exists(test::byText(
      "Zeruzi hears English: the Mac can't recognize French speech yet. You can still type in French.")));
  ASSERT_TRUE(restingPNG(screen, assistantArtifact("screen-voice.png")));
  speech.recognizer->hear("what time is it");
  loop.runUntilIdle();
  screen.advance(0.1);
  EXPECT_TRUE(screen.exists(test::byText("what time is it"))) << "the field shows what is heard";
  speech.recognizer->hear("what time is it in Tokyo?");
  loop.runUntilIdle();
  screen.advance(0.3);
  ASSERT_EQ(w.asks.size(), 1u);
  EXPECT_EQ(w.asks[0].prompt, "what time is it in Tokyo?");
  screen.tap(test::byId(ViewId("mic")));
  screen.advance(0.3);
  EXPECT_FALSE(w.session->voiceMode.peek());
  EXPECT_FALSE(screen.exists(test::byId(ViewId("listening"))));
  screen.advance(0.5);  // the note leaves through its focus-out
  EXPECT_FALSE(screen.exists(test::byId(ViewId("language-note"))));
}

// In voice mode with a question routed, the top row holds the chips with "routed", the
// listening badge, the files and model pills and Go covert: wider than the column, so the
// badge takes a line of its own under the chips and nothing runs past either edge.
TEST(ZeruziScreen, TheVoiceModesTopRowFitsTheColumn) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness screen(w.onPlate(), kScreen);
  platform::RunLoop loop{screen.clock()};
  speechtest::SpeechDesk speech;
  speech.preferred = {"en-US"};
  w.session->dictation = std::make_shared<SpeechDictation>(loop, speech.inputs(), std::make_unique<speechtest::SilentMicrophone>());
  w.session->routedTo.set(ZeruziRoute::ask);
  screen.advance(0.3);
  screen.tap(test::byId(ViewId("mic")));
  loop.runUntilIdle();
  screen.advance(1);
  ASSERT_TRUE(w.session->voiceMode.peek());
  ASSERT_TRUE(screen.exists(test::byText("routed")));
  // Auto stays the chosen chip for accessibility; the routed one is not chosen.
  EXPECT_TRUE(screen.get(test::byLabel("Auto")).traits() & AccessibilityTrait::selected);
  EXPECT_FALSE(screen.get(test::byLabel("Ask")).traits() & AccessibilityTrait::selected);
  // The column: the plate's 16 points on each side; the screen adds no inset of its own.
  const double left = 16, right = kScreen.width - 16;
  const auto auto_ = screen.get(test::byId(ViewId("route-auto"))).frame();
  const auto covert = screen.get(test::byId(ViewId("covert"))).frame();
  const auto badge = screen.get(test::byText("listening")).frame();
  const auto routed = screen.get(test::byText("routed")).frame();
  const auto files = screen.get(test::byId(ViewId("files"))).frame();
  EXPECT_GE(auto_.minX(), left - 0.5) << "the chips run past the column's start";
  EXPECT_LE(covert.maxX(), right + 0.5) << "Go covert runs past the column's end";
  EXPECT_LE(routed.maxX(), files.minX()) << "the Ask chip runs under the files pill";
  EXPECT_GE(badge.minX(), left - 0.5);
  EXPECT_LE(badge.maxX(), right + 0.5);
  EXPECT_GE(badge.minY(), auto_.maxY()) << "the badge is not under the chips";
  ASSERT_TRUE(screen.writePNG(assistantArtifact("screen-voice-routed.png")));
}

// A screen that comes and goes inside a live window, so its appear and disappear run.
struct Shown : platform::Observable {
  platform::Published<bool> on{true};
};
struct MaybeScreen {
  std::shared_ptr<Shown> shown;
  ZeruziScreen screen;
  View body(Ctx&) const { return shown->on.get() ? View(screen) : View(EmptyView()); }
};

TEST(ZeruziScreen, TheScreenThatCameOnLastOpensTheAnswersWidgetsOnItsNotch) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  std::vector<std::string> opened;
  const auto on = [&](const char* notch) {
    auto s = w.screen();
    s.desk.openerHere = [&opened, notch] {
      return [&opened, notch](const std::string& id) { opened.push_back(std::string(notch) + ":" + id); };
    };
    return s;
  };
  auto firstShown = std::make_shared<Shown>(), secondShown = std::make_shared<Shown>();
  test::Harness first(View(MaybeScreen{firstShown, on("left")}), kScreen);
  first.advance(0.2);
  ASSERT_TRUE(w.session->openWidget);
  test::Harness second(View(MaybeScreen{secondShown, on("right")}), kScreen);
  second.advance(0.2);
  firstShown->on.set(false);
  first.advance(0.2);
  ASSERT_TRUE(w.session->openWidget) << "the left screen going leaves the right one's opener";

  // The answer's open button goes through it, not through the module tab.
  w.session->ask("will it rain?", false);
  w.reply.chunk("Look at the Weather widget for rain.");
  w.reply.end(std::nullopt);
  second.advance(0.3);
  second.tap(test::byId(ViewId("open-weather")));
  EXPECT_EQ(opened, std::vector<std::string>{"right:weather"});
  EXPECT_TRUE(w.opened.empty()) << "no module tab";

  secondShown->on.set(false);
  second.advance(0.2);
  EXPECT_FALSE(w.session->openWidget);
  EXPECT_FALSE(w.session->openerOwner);
}

// On a notch the screen works on its own panel: its widgets open there and Go covert and
// Present close that panel alone, whatever the desk's notch-wide helpers would do.
TEST(ZeruziScreen, OnANotchItOpensAndClosesItsOwnPanelOnly) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  const auto notch = [&] {
    auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), std::make_shared<HomeGridStore>(),
                                   std::make_shared<ModeStore>(*defaults), loop);
    vm->open(NotchTab::shelf);
    return vm;
  };
  for (const char* button : {"covert", "present"}) {
    SCOPED_TRACE(button);
    auto here = notch(), other = notch();
    ZeruziWorld w;
    w.copilot->zeruziAvailable.set(true);
    std::vector<std::string> elsewhere;
    auto s = w.screen();
    s.desk.openerHere = [&elsewhere] { return [&elsewhere](const std::string& id) { elsewhere.push_back(id); }; };
    s.desk.closePanel = [&w, other] {
      w.log.push_back("close every panel");
      other->close();
    };
    EnvValues env;
    env.setObject(here);
    test::Harness screen(View(s).padding(16), kScreen, std::move(env));
    screen.advance(0.3);
    w.session->ask("will it rain?", false);
    w.reply.chunk("Look at the Weather widget for rain.");
    w.reply.end(std::nullopt);
    screen.advance(0.3);
    screen.tap(test::byId(ViewId("open-weather")));
    EXPECT_TRUE(elsewhere.empty()) << "the widget opened on another notch";
    EXPECT_EQ(here->screen(), std::optional<WidgetKind>(WidgetKind::weather));
    screen.advance(0.3);
    screen.tap(std::string(button) == "covert" ? test::byId(ViewId("covert")) : test::byText("Present"));
    EXPECT_EQ(here->state(), NotchViewModel::PanelState::closed);
    EXPECT_EQ(other->state(), NotchViewModel::PanelState::open) << "another notch's panel closed too";
    EXPECT_EQ(w.log, (std::vector<std::string>{button}));
  }
}

TEST(ZeruziHitMap, KeepsOneFrameANameAndDropsOneWithoutArea) {
  ZeruziHitMap map;
  map.record("send", Rect{10, 10, 40, 20});
  map.record("send", Rect{12, 10, 40, 20});
  EXPECT_EQ(map.frames.at("send"), (Rect{12, 10, 40, 20})) << "the later control of a name wins";
  for (const Rect empty : {Rect{12, 10, 0, 20}, Rect{12, 10, 40, 0}, Rect{12, 10, -4, 20}}) {
    map.record("send", Rect{12, 10, 40, 20});
    map.record("send", empty);
    EXPECT_FALSE(map.frames.contains("send"));
  }
}

TEST(ZeruziScreen, TheMarkedControlsRecordWhereTheyStandAndLeaveWithTheirContent) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.session->route.set(ZeruziRoute::ask);
  auto screenValue = w.screen();
  auto map = std::make_shared<ZeruziHitMap>();
  screenValue.desk.hitMap = map;
  test::Harness screen(View(screenValue).padding(16).background(Color{0, 0, 0, 1}), kScreen);
  screen.advance(1.0);
  for (const char* name : {"route-auto", "route-do", "route-ask", "files", "model", "covert", "field", "mic", "send",
                           "example-0", "example-1", "example-2", "example-3"})
    EXPECT_TRUE(map->frames.contains(name)) << name;
  EXPECT_FALSE(map->frames.contains("answer"));
  // The example pills wrap like words: the first two share a line, the third starts the next.
  EXPECT_EQ(map->frames.at("example-0").minY(), map->frames.at("example-1").minY());
  EXPECT_NEAR(map->frames.at("example-2").minY(), map->frames.at("example-0").maxY() + 6, 0.5);
  EXPECT_NEAR(map->frames.at("example-2").minX(), map->frames.at("example-0").minX(), 0.5) << "lines start at the leading edge";
  // A file that gave no text brings its notice and the notice's dismiss.
  w.copilot->unreadable.set({"scan.png"});
  screen.advance(1.0);
  for (const char* name : {"unreadable", "unreadable-dismiss"}) EXPECT_TRUE(map->frames.contains(name)) << name;
  w.copilot->unreadable.set({});
  screen.advance(1.0);
  const auto field = screen.get(test::byId(ViewId("zeruzi.field"))).frame();
  EXPECT_NEAR(map->frames.at("field").midX(), field.midX(), 1.0);
  EXPECT_NEAR(map->frames.at("field").midY(), field.midY(), 1.0);
  EXPECT_LT(map->frames.at("route-auto").maxX(), map->frames.at("route-do").minX()) << "each chip its own frame";
  // Under the field the mic stands at its leading edge and the send button at its trailing one.
  EXPECT_NEAR(map->frames.at("mic").minX(), field.minX(), 1.0);
  EXPECT_NEAR(map->frames.at("send").maxX(), field.maxX(), 1.0);
  EXPECT_GT(map->frames.at("mic").minY(), field.maxY());
  // An answer brings its own targets; a new question takes them away again.
  w.session->ask("what is the weather in Paris?", false);
  w.reply.chunk("Sunny. Open the weather widget for the week.");
  w.reply.end(std::nullopt);
  screen.advance(1.0);
  EXPECT_TRUE(map->frames.contains("answer"));
  EXPECT_TRUE(map->frames.contains("present"));
  for (const char* name : {"open-weather", "copy"}) EXPECT_TRUE(map->frames.contains(name)) << name;
  screen.tap(test::byId(ViewId("copy")));
  screen.advance(0.5);
  EXPECT_TRUE(map->frames.contains("copied")) << "the copied button is its own target";
  EXPECT_FALSE(map->frames.contains("copy"));
  screen.advance(1.0);
  EXPECT_TRUE(map->frames.contains("copy")) << "Copy came back after its 1.4 s";
  w.session->ask("and tomorrow?", false);
  screen.advance(1.0);
  EXPECT_FALSE(map->frames.contains("answer"));
  EXPECT_FALSE(map->frames.contains("present"));
  EXPECT_TRUE(map->frames.contains("send"));
  // The results card's Clear is a target of its own, where the button stands.
  CopilotAction done;
  done.title = "Buy milk";
  w.session->actionResults.set(std::vector<CopilotActionResult>{{platform::Uuid::random(), done, true, "Added to To-dos"}});
  screen.advance(1.0);
  ASSERT_TRUE(map->frames.contains("clear-results"));
  const auto clear = screen.get(test::byText("Clear")).frame();
  EXPECT_TRUE(map->frames.at("clear-results").contains({clear.midX(), clear.midY()}));
}

TEST(ZeruziScreen, UntilItHasSettledTheReadingAreaEntersAfterTheRowsAndThenAtOnce) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.session->route.set(ZeruziRoute::ask);
  auto mount = [&] {
    return std::make_unique<test::Harness>(
        View(w.screen()).env(kitenv::surfaceChange, FocusIn::Change::growing).padding(16).background(Color{0, 0, 0, 1}), kScreen);
  };
  const auto opacity = [](test::Harness& h, const char* id) { return h.get(test::byId(ViewId(id))).opacity(); };
  auto screen = mount();
  screen->settle();
  screen->advance(0.18);
  // While the island grows the rows come in order and the reading area after them.
  EXPECT_GT(opacity(*screen, "route-auto"), opacity(*screen, "zeruzi.field"));
  EXPECT_GT(opacity(*screen, "zeruzi.field"), 0.0);
  EXPECT_LT(opacity(*screen, "invite-examples"), 0.01);
  EXPECT_LT(opacity(*screen, "zeruzi.foot"), 0.01);
  // A question within the first 0.6 s: its thinking waits its turn behind the rows.
  w.session->ask("what time is it in Tokyo?", false);
  screen->advance(0.05);
  EXPECT_LT(opacity(*screen, "zeruzi.thinking"), 0.01);
  // Settled: the next showing enters at once.
  screen->advance(1.0);
  w.reply.chunk("Nine in the evening.");
  w.reply.end(std::nullopt);
  screen->advance(0.05);
  EXPECT_GT(opacity(*screen, "zeruzi.answer"), 0.03) << "no longer waiting behind the rows";
  screen->advance(1.0);
  EXPECT_GT(opacity(*screen, "zeruzi.answer"), 0.99);
}

// The invite's offer comes in first and its example pills one step after it.
TEST(ZeruziScreen, TheInvitesExamplesEnterOneStepAfterItsOffer) {
  ZeruziWorld w;
  w.copilot->zeruziAvailable.set(true);
  w.pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("the deck notes")});
  test::Harness screen(View(w.screen()).env(kitenv::surfaceChange, FocusIn::Change::growing).padding(16).background(Color{0, 0, 0, 1}),
                       kScreen);
  screen.settle();
  const auto opacity = [&](const char* id) { return screen.get(test::byId(ViewId(id))).opacity(); };
  bool apart = false;
  for (int step = 0; step < 40 && !apart; ++step) {
    screen.advance(0.01);
    EXPECT_GE(opacity("offer") + 1e-6, opacity("invite-examples")) << "the examples came in before the offer";
    apart = opacity("offer") > opacity("invite-examples") + 0.02;
  }
  EXPECT_TRUE(apart) << "the offer and the examples came in together";
  screen.advance(1.0);
  EXPECT_GT(opacity("invite-examples"), 0.99);
}

// While its field is edited the screen pins the open notch; it lets go of its own pin when
// editing ends or the screen goes, and never of a pin something else set.
TEST(ZeruziScreen, EditingTheFieldPinsTheNotchAndTheScreenLetsGoOnlyOfItsOwnPin) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), std::make_shared<HomeGridStore>(),
                                 std::make_shared<ModeStore>(*defaults), loop);
  for (const bool pinnedElsewhere : {false, true}) {
    vm->pinnedOpen.set(pinnedElsewhere);
    ZeruziWorld w;
    w.copilot->zeruziAvailable.set(true);
    auto shown = std::make_shared<Shown>();
    EnvValues env;
    env.setObject(vm);
    test::Harness screen(View(MaybeScreen{shown, w.screen()}).padding(16), kScreen, std::move(env));
    screen.tap(test::byId(ViewId("zeruzi.field")));
    screen.advance(0.3);
    EXPECT_EQ(vm->pinnedOpen.peek(), pinnedElsewhere) << "the keys alone are not yet editing";
    screen.type("w");
    screen.advance(0.3);
    EXPECT_TRUE(vm->pinnedOpen.peek()) << "editing left the notch free to close";
    shown->on.set(false);
    screen.advance(0.3);
    EXPECT_EQ(vm->pinnedOpen.peek(), pinnedElsewhere) << (pinnedElsewhere ? "another's pin was let go" : "the screen went and kept its pin");
  }
}

}  // namespace
}  // namespace halvo
