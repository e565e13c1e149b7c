// The assistant tabs' page drawn offscreen into $HALVO_ARTIFACT_DIR/assistant/: the
// checking line and the install invitation, a question sent with Return streaming into
// the answer with its module chips, Copy and Present, the chips' routed tag and the model
// switch, the clipboard offer (never a concealed or transient one), a plan ticked and
// carried out with its results, the failure over a streamed answer and the footer's readings.
#include "features/assistant/screens/QuickAIView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/assistant/screens/ListeningActivity.hpp"
#include "features/assistant/screens/tests/AssistantArtifacts.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// The harness size of the page tests here. World::page pads the view by 14 on each side, so the
// page itself is laid out in 532 by 302; a change to either number moves what the position and
// pixel checks look at.
constexpr Size kPage{560, 330};

// Surrounds the page with a real store and session whose outside calls (probe, engine, executor,
// desk) are replaced by closures that record them. Those closures hold `this`, so a World must not
// be copied or moved once built, and it is declared before the Harness so that it outlives the
// page drawn from it.
struct World {
  std::shared_ptr<CopilotStore> copilot = std::make_shared<CopilotStore>();
  std::shared_ptr<ZeruziSession> session = std::make_shared<ZeruziSession>();
  // Its size tells whether a question went out at all: the tests check that it is empty, or still
  // one, after an input that must not send.
  std::vector<ZeruziAsk> asks;
  // The handle of the latest run only. A further ask overwrites it, so a test streams and ends a
  // run through `reply` before or instead of starting another.
  ZeruziReply reply;
  int probes = 0;
  // Keeps the probe's callback until the test calls it, which holds the page on its checking line
  // for as long as needed. It is empty until a probe was asked for; tests that set
  // `zeruziAvailable` themselves never call it.
  std::function<void(bool)> answerProbe;
  // `log` is shared by closing the panel, presenting and going covert, so that their order can be
  // compared. The other three are separate because only their contents matter.
  std::vector<std::string> log, copied, urls, opened;
  std::vector<PrompterStore::Script> presented;
  std::optional<UsageBridge::Limits> usage;
  platform::MemoryPasteboard pasteboard;
  std::shared_ptr<QuickNotesStore> notes;
  std::vector<std::string> unreadOnPick;  // what a pick's files gave no text for

  World() {
    session->copilot = copilot;
    copilot->probe = [this](std::function<void(bool)> answer) {
      ++probes;
      answerProbe = std::move(answer);
    };
    // Nothing is answered from here: the run stays open until the test calls `reply.chunk` and
    // `reply.end`. The returned cancel function does nothing.
    session->engine = [this](ZeruziAsk a, ZeruziReply r) -> std::function<void()> {
      asks.push_back(std::move(a));
      reply = std::move(r);
      return [] {};
    };
    // Reports success for exactly the actions it is handed, in their order. A count such as "2 of
    // 2" therefore shows which actions the session passed on, not how they fared.
    session->executor = [](const std::vector<CopilotAction>& actions) {
      std::vector<CopilotActionResult> out;
      for (const auto& a : actions) out.push_back({platform::Uuid::random(), a, true, "Added to Reminders"});
      return out;
    };
  }
  // Builds the view with a desk that writes back into this World. The locale and time zone are
  // fixed so that date texts read the same on machines set up differently.
  View page() {
    QuickAIView v;
    v.session = session;
    v.notes = notes;
    v.locale = "en_US";
    v.timeZone = "UTC";
    auto& d = v.desk;
    // The pasteboard goes through the app's own `clipboardText` rather than a canned string, so
    // the offer tests cover its handling of marked items as well as the page.
    d.clipboard = [this] { return zeruzireading::clipboardText(pasteboard); };
    d.copy = [this](const std::string& t) { copied.push_back(t); };
    d.goCovert = [this] { log.push_back("covert"); };
    d.closePanel = [this] { log.push_back("close"); };
    d.present = [this](PrompterStore::Script s) {
      log.push_back("present");
      presented.push_back(std::move(s));
    };
    d.openURL = [this](const std::string& url) { urls.push_back(url); };
    d.usage = [this] { return usage; };
    // Calls back at once, inside the tap, and with an empty list too. `unreadOnPick` is read at
    // that moment, so a test can change it between two taps on the same page.
    d.pickFiles = [this](const std::shared_ptr<CopilotStore>&, std::function<void(const std::vector<std::string>&)> unread) {
      if (unread) unread(unreadOnPick);
    };
    // Shelf and clipboard share one title on purpose, giving two chips with the same text. The id
    // is captured by value in the action, so `opened` still tells which of the two was tapped. An
    // id outside the map gets no link.
    v.moduleLink = [this](const std::string& id) -> std::optional<QuickAIModuleLink> {
      const std::map<std::string, std::string> titles{
          {"weather", "Weather"}, {"notes", "Notes"}, {"shelf", "Shelf"}, {"clipboard", "Shelf"}, {"calendar", "Calendar"}};
      const auto t = titles.find(id);
      if (t == titles.end()) return std::nullopt;
      return QuickAIModuleLink{t->second, {"M3 3h18v18H3z"}, [this, id] { opened.push_back(id); }};
    };
    // The opaque black plate matters to the pixel checks: blending a colour over black scales its
    // channels by one factor, which `near` divides out again.
    return View(v).padding(14).background(Color{0, 0, 0, 1});
  }
};

// The same hue as `b`, maybe dimmed by the text's edge over black.
bool near(Color a, Color b) {
  // Dividing by the largest channel leaves only the ratios. An orange of (1, 0.5, 0) at half
  // strength over black reads (0.5, 0.25, 0), and both come out as 1, 0.5, 0. `b` must not be
  // black, since `mb` is then zero.
  const double ma = std::max({a.r, a.g, a.b}), mb = std::max({b.r, b.g, b.b});
  // Drops pixels too dark to judge by ratio, and keeps a black pixel from dividing by zero below.
  if (ma < 0.35) return false;
  return std::abs(a.r / ma - b.r / mb) < 0.12 && std::abs(a.g / ma - b.g / mb) < 0.12 && std::abs(a.b / ma - b.b / mb) < 0.12;
}

// Whether some pixel of the node's frame is close to `c`.
bool shows(test::Harness& h, const NodeRef& n, Color c) {
  // Samples in steps of 1 and leaves out a rim of 1, so a neighbour's edge does not count. One
  // match is enough. A frame 2 or less in height or width has no samples and gives false.
  const auto f = n.frame();
  for (double y = f.minY() + 1; y < f.maxY() - 1; y += 1)
    for (double x = f.minX() + 1; x < f.maxX() - 1; x += 1)
      if (near(h.pixel(x, y), c)) return true;
  return false;
}

// The hues looked for by `shows`: the accent on a send button that is ready, the red on the error
// line and a hot usage reading, the green on the Copied chip.
const Color kAccent = Palette::amber;
const Color kLive = Palette::statusRed;
const Color kSuccess = Palette::statusGreen;

// Walks one page through unknown, missing and present. The harness is never rebuilt, so the page
// has to follow the store's value by itself.
TEST(QuickAIView, ChecksForTheToolThenInvitesAnInstallOrShowsThePage) {
  World w;
  test::Harness page(w.page(), kPage);
  page.advance(0.3);
  EXPECT_EQ(w.probes, 1) << "coming on screen asks whether the tool is here";
  EXPECT_TRUE(page.exists(test::byText("Checking for Zeruzi Code\u2026")));
  EXPECT_FALSE(page.exists(test::byId(ViewId("quickai.field"))));
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-checking.png")));
  w.answerProbe(false);
  page.advance(0.3);
  EXPECT_TRUE(page.exists(test::byText("Zeruzi runs on your Zeruzi")));
  EXPECT_FALSE(page.exists(test::byId(ViewId("quickai.field")))) << "only the invitation shows";
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-missing.png")));
  page.tap(test::byText("Install Zeruzi Code"));
  EXPECT_EQ(w.urls, (std::vector<std::string>{std::string(kZeruziInstallPage)}));
  // The kept callback is called again, now with true, as when the tool turns up after the
  // invitation was shown: the page must leave the invitation without being reopened.
  w.answerProbe(true);
  page.advance(0.3);
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.idle"))));
  EXPECT_TRUE(page.exists(test::byText("\u201cremind me to call the bank at 6\u201d")));
  EXPECT_TRUE(page.exists(test::byText("Zeruzi \u00b7 your subscription, no API key")));
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-idle.png")));
}

// The page on screen or taken away, as the pager does with its tab.
struct OnScreen : platform::Observable {
  platform::Published<bool> shown{true};
};
// Reads `shown` whenever its body is built, so setting it to false and advancing swaps the page
// for an empty view, and true brings the page back. That gives the real appear and disappear steps
// on which the session's watching depends.
struct MaybeShown {
  std::shared_ptr<OnScreen> screen;
  View page;
  View body(Ctx&) const { return screen->shown.get() ? page : View(EmptyView()); }
};

// While the page shows, a finished reply is read there: the closed notch announces it only
// once the page has gone, and every showing counts once however the page changes meanwhile.
TEST(QuickAIView, WhileShownAFinishedReplyIsNotAnnouncedOnTheClosedNotch) {
  World w;
  auto screen = std::make_shared<OnScreen>();
  test::Harness page(View(MaybeShown{screen, w.page()}), kPage);
  // Runs on the page's clock, so `page.advance` also moves the time in which the announcement's
  // hold is counted. Work queued on this loop still needs `runUntilIdle` to run.
  platform::RunLoop loop{page.clock()};
  auto activities = LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  ListeningActivityProvider provider{loop, activities, w.session};
  auto announced = [&] {
    for (const auto& a : activities->activities())
      if (a.id == "zeruzi.done") return true;
    return false;
  };
  // One whole run. The advance after asking lets the page draw the running state before the reply
  // ends, and the loop is run afterwards so that the provider has handled the ending before
  // `announced` is asked.
  auto answered = [&] {
    w.session->ask("what's on today?", false);
    page.advance(0.1);
    w.reply.chunk("Two meetings.");
    w.reply.end(std::nullopt);
    loop.runUntilIdle();
    page.advance(0.1);
  };
  page.advance(0.3);
  // Guards the next line: calling an empty `std::function` throws.
  ASSERT_TRUE(w.answerProbe);
  w.answerProbe(true);  // from the checking line to the page itself
  page.advance(0.3);
  ASSERT_TRUE(page.exists(test::byId(ViewId("quickai.field"))));
  answered();
  EXPECT_FALSE(announced()) << "the page shows the answer itself";

  // Two rounds, because a wrong watch count may only show on a repeat: a watch left behind when
  // the page goes would keep the next reply silent, and one not taken again on return would let it
  // be announced.
  for (int showing = 0; showing < 2; ++showing) {
    screen->shown.set(false);
    page.advance(0.1);
    answered();
    EXPECT_TRUE(announced()) << "nobody watches once the page has gone";
    // Waits past the hold so the announcement just posted is gone. Otherwise it would still be
    // there at the last check of the round and be taken for a new one.
    page.advance(ListeningActivityProvider::kDoneHold + 0.5);
    loop.runUntilIdle();
    ASSERT_FALSE(announced());
    screen->shown.set(true);
    page.advance(0.1);
    answered();
    EXPECT_FALSE(announced()) << "shown again, showing " << showing;
  }
}

// Follows one question from a blank field to its presented answer on a single page; later steps
// rely on the state left by earlier ones, so their order matters.
TEST(QuickAIView, ReturnAsksAndTheAnswerStreamsThenOffersItsModulesCopyAndPresent) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  w.session->route.set(ZeruziRoute::ask);
  test::Harness page(w.page(), kPage);
  page.advance(0.3);
  // The send button is off on the quiet fill while the field is blank.
  page.tap(test::byId(ViewId("quickai.field")));
  page.type("   ");
  page.advance(0.2);
  page.key(Key::returnKey);
  EXPECT_TRUE(w.asks.empty()) << "a blank question is not sent";
  EXPECT_FALSE(shows(page, page.get(test::byId(ViewId("quickai.send"))), kAccent));
  page.key(Key::returnKey, Modifier::shift);
  EXPECT_TRUE(w.session->input.peek().ends_with("\n")) << "Shift-Return breaks the line";
  page.tap(test::byId(ViewId("quickai.send")));
  EXPECT_TRUE(w.asks.empty()) << "the disabled send button sends nothing";
  w.session->input.set({});
  page.advance(0.1);
  page.tap(test::byId(ViewId("quickai.field")));
  // Longer than 40 characters so that the script title has something to cut, and long enough to
  // test the room left beside the controls.
  const std::string question = "which modules tell me about rain and my notes this afternoon, please?";
  page.type(question);
  page.advance(0.2);
  EXPECT_TRUE(shows(page, page.get(test::byId(ViewId("quickai.send"))), kAccent)) << "ready to send: the accent fill";
  page.key(Key::returnKey);
  ASSERT_EQ(w.asks.size(), 1u);
  EXPECT_EQ(w.asks[0].prompt, question);
  EXPECT_EQ(w.session->input.peek(), "") << "asking empties the field";
  page.advance(0.3);
  EXPECT_TRUE(page.exists(test::byText("Zeruzi is thinking\u2026")));
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.stop"))));
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-thinking.png")));
  // If this Return did send, World's `reply` would be replaced by the second run's handle and the
  // chunks below would no longer belong to the first question.
  page.type("second");
  page.key(Key::returnKey);
  EXPECT_EQ(w.asks.size(), 1u) << "Return while a question runs does nothing";
  w.session->input.set({});

  // Names Notes before Weather, the reverse of the expected chip order, so chips that merely
  // followed the text would fail the checks below.
  w.reply.chunk("For notes, open the Notes module; for rain, the Weather widget.");
  page.advance(0.3);
  EXPECT_TRUE(page.exists(test::byTextContaining("For notes, open")));
  EXPECT_FALSE(page.exists(test::byText("Copy"))) << "no controls while it streams";
  EXPECT_FALSE(page.exists(test::byText("Open Weather"))) << "no module links while it streams";
  w.reply.end(std::nullopt);
  page.advance(0.3);
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-answer.png")));
  // The question reads whole beside the controls, clear of Present and Copy.
  const auto asked = page.drawn(question);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->whole());
  for (const char* control : {"Present", "Copy"}) {
    const auto drawnControl = page.drawn(control);
    ASSERT_TRUE(drawnControl) << control;
    // Compares the drawn lines rather than the text's whole frame, so a wrapped question is
    // checked line by line against the control.
    for (const auto& line : asked->lines) EXPECT_FALSE(line.intersects(page.get(test::byText(control)).frame())) << control;
  }
  // Weather comes before Notes in the checking order, whatever the answer's own order.
  const auto links = page.findAll(test::byTextContaining("Open "));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].text(), "Open Weather");
  EXPECT_EQ(links[1].text(), "Open Notes");
  EXPECT_LT(links[0].frame().minX(), links[1].frame().minX());
  page.tap(test::byText("Open Notes"));
  EXPECT_EQ(w.opened, (std::vector<std::string>{"notes"}));

  page.tap(test::byText("Copy"));
  page.advance(0.2);
  EXPECT_EQ(w.copied, (std::vector<std::string>{w.session->answer.peek()}));
  const auto copiedChip = page.get(test::byText("Copied"));
  EXPECT_TRUE(shows(page, page.get(test::byId(ViewId("quickai.copied"))), kSuccess)) << "Copied is in the success colour";
  (void)copiedChip;
  // Goes 0.1 past the full hold on top of the 0.2 already spent, so the label must have turned
  // back whatever the hold's length.
  page.advance(QuickAIView::kCopiedHold + 0.1);
  EXPECT_TRUE(page.exists(test::byText("Copy"))) << "back to Copy after its hold";

  // Present closes the panel, then hands a script titled by the question's first 40 characters.
  const auto help = page.get(test::byId(ViewId("quickai.present"))).helpText();
  EXPECT_EQ(help, "Read it under the camera: scrolls on the strip");
  page.tap(test::byText("Present"));
  ASSERT_EQ(w.presented.size(), 1u);
  // Here the 40 characters are "which modules tell me about rain and my " with the space at the
  // end: the title is a plain cut, neither trimmed nor moved to a word's end.
  EXPECT_EQ(w.presented[0].title, question.substr(0, 40));
  EXPECT_EQ(w.presented[0].body, w.session->answer.peek());
  // Both calls write to the same log, so this fails if the script is handed over before the panel
  // is closed.
  EXPECT_EQ(w.log, (std::vector<std::string>{"close", "present"}));
}

// "Copied" lasts its hold from the tap, even when a new question takes the controls away
// meanwhile: the next answer, never copied, reads "Copy" once the hold is over.
// Each module the answer names gets its chip, in the checking order, though the shelf and
// the clipboard both open the Shelf.
TEST(QuickAIView, EachNamedModuleGetsItsChipThoughTwoOpenOneTab) {
  // An answer, and the module ids its chips must open from left to right. In the first case the
  // clipboard is named first and still expected second.
  struct Case {
    const char* answer;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"Drop it on the Clipboard widget, or keep it in the Shelf widget.", {"shelf", "clipboard"}},
      {"Your Notes module has it; the Weather widget knows about rain.", {"weather", "notes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    World w;
    w.copilot->zeruziAvailable.set(true);
    w.session->route.set(ZeruziRoute::ask);
    test::Harness page(w.page(), kPage);
    w.session->ask("where does it go?", false);
    w.reply.chunk(c.answer);
    w.reply.end(std::nullopt);
    page.advance(0.3);
    // Comparing addresses works because the loop takes `c` by reference; with a copy the picture
    // would never be written.
    if (&c == &cases[0]) {
      ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-links-shelf-twice.png")));
    }
    const auto links = page.findAll(test::byTextContaining("Open "));
    ASSERT_EQ(links.size(), c.opened.size());
    // Written as `i + 1 < size` because `size - 1` would wrap around for an empty list. The right
    // edge of one chip must lie before the left edge of the next, so they neither overlap nor swap
    // places.
    for (std::size_t i = 0; i + 1 < links.size(); ++i) EXPECT_LT(links[i].frame().maxX(), links[i + 1].frame().minX());
    // Taps by position, since two chips can both read "Open Shelf" and a search by text could not
    // tell them apart.
    for (const auto& link : links) page.tapAt({link.frame().midX(), link.frame().midY()});
    EXPECT_EQ(w.opened, c.opened) << "each chip opens what it was made for, left to right";
  }
}

TEST(QuickAIView, CopiedEndsItsHoldFromTheTapThoughANewQuestionCameBetween) {
  struct Case {
    const char* what;
    double answeredAfter;  // seconds after the tap the new answer is in
  };
  // Counted from the tap, one answer arrives while the first "Copied" would still show and the
  // other after it has run out. The controls are built anew in both cases, so the hold cannot
  // depend on the chip staying on screen.
  for (const auto& c : {Case{"answered within the hold", 0.9}, Case{"answered after the hold", 2.0}}) {
    SCOPED_TRACE(c.what);
    World w;
    w.copilot->zeruziAvailable.set(true);
    test::Harness page(w.page(), kPage);
    w.session->ask("first question", false);
    w.reply.chunk("The first answer.");
    w.reply.end(std::nullopt);
    page.advance(0.3);
    page.tap(test::byText("Copy"));
    page.advance(0.1);
    ASSERT_TRUE(page.exists(test::byText("Copied")));
    w.session->ask("second question", false);
    page.advance(0.2);
    ASSERT_FALSE(page.exists(test::byText("Copied"))) << "no controls while the new question runs";
    // Takes off the 0.1 and 0.2 already advanced since the tap: for 0.9 it waits another 0.6, for
    // 2.0 another 1.7.
    page.advance(c.answeredAfter - 0.3);
    w.reply.chunk("The second answer.");
    w.reply.end(std::nullopt);
    // For an early answer this stops 0.1 after the hold as counted from the tap, so a hold
    // restarted by the new answer would still read "Copied". For a late one the difference can be
    // tiny or negative, and 0.1 is kept so the page still draws the answer.
    page.advance(std::max(0.1, QuickAIView::kCopiedHold + 0.1 - c.answeredAfter));
    EXPECT_TRUE(page.exists(test::byText("Copy")));
    EXPECT_FALSE(page.exists(test::byText("Copied")));
    EXPECT_EQ(w.copied, (std::vector<std::string>{"The first answer."}));
  }
}

// Both spinners, checking for the tool and thinking, are drawn in the page's tertiary
// ink: white at 42 %, a neutral grey over the black plate.
TEST(QuickAIView, TheSpinnersAreDrawnInTertiaryInk) {
  struct Case {
    const char* what;
    bool available;
    const char* spinner;
  };
  for (const auto& c : {Case{"checking for the tool", false, "quickai.checking.spinner"},
                        Case{"thinking", true, "quickai.thinking.spinner"}}) {
    SCOPED_TRACE(c.what);
    World w;
    // Without this block nobody has answered the probe, so the page stays on its checking line;
    // with it the run is open and unanswered, so the page stays on thinking.
    if (c.available) {
      w.copilot->zeruziAvailable.set(true);
      w.session->ask("what's on today?", false);
    }
    test::Harness page(w.page(), kPage);
    page.advance(0.3);
    const auto f = page.get(test::byId(ViewId(c.spinner))).frame();
    // Searches for the brightest pixel in half-unit steps because the arc is thin and its position
    // depends on the moment of drawing, so no fixed point would do.
    Color brightest{0, 0, 0, 1};
    for (double y = f.minY(); y < f.maxY(); y += 0.5)
      for (double x = f.minX(); x < f.maxX(); x += 0.5)
        if (const auto p = page.pixel(x, y); p.r + p.g + p.b > brightest.r + brightest.g + brightest.b) brightest = p;
    // 42 % white, a little more where the arc lies over its faint track.
    EXPECT_GT(brightest.r, 0.40);
    // White at 42 % over black gives 0.42 in each channel. The range from 0.40 to 0.55 leaves room
    // for the overlap with the track but fails for a much stronger white.
    EXPECT_LT(brightest.r, 0.55);
    // The tolerance is about two steps of an 8-bit channel (2/255 is 0.0078), so rounding passes
    // and a slight tint does not.
    EXPECT_NEAR(brightest.b - brightest.r, 0, 0.008) << "white, not the blue-tinted grey";
    EXPECT_NEAR(brightest.b - brightest.g, 0, 0.008);
  }
}

TEST(QuickAIView, AnErrorOverAStreamedAnswerShowsAloneWithoutControls) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness page(w.page(), kPage);
  w.session->ask("what's on the Calendar widget?", false);
  // Names a module the desk has a link for, so a partial answer treated as finished would bring up
  // its chip and fail the check below.
  w.reply.chunk("The Calendar widget shows");
  w.reply.end(ZeruziError{ZeruziError::Kind::failed, "Zeruzi Code stopped: exit 1."});
  page.advance(0.3);
  ASSERT_TRUE(w.session->errorText.peek());
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.error"))));
  EXPECT_FALSE(page.exists(test::byId(ViewId("quickai.answer"))));
  EXPECT_FALSE(page.exists(test::byText("Copy")));
  EXPECT_FALSE(page.exists(test::byText("Open Calendar")));
  EXPECT_TRUE(page.exists(test::byText("what's on the Calendar widget?"))) << "the question stays above";
  EXPECT_TRUE(shows(page, page.get(test::byId(ViewId("quickai.error"))), kLive));
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-error.png")));
}

// Picked files that gave no text are named in the page's error line; a pick of readable
// ones says nothing.
TEST(QuickAIView, PickedFilesThatGaveNoTextAreNamedInTheErrorLine) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness page(w.page(), kPage);
  page.advance(0.3);
  // The first pick reports an empty list, which must leave the error line unset rather than show a
  // message without names.
  page.tap(test::byId(ViewId("quickai.files")));
  page.advance(0.3);
  EXPECT_FALSE(w.session->errorText.peek());
  // Read when the second tap calls the picker; the names must come out in this order, joined by a
  // comma and a space.
  w.unreadOnPick = {"scan.pdf", "old.doc"};
  page.tap(test::byId(ViewId("quickai.files")));
  page.advance(0.3);
  EXPECT_EQ(w.session->errorText.peek(), std::optional<std::string>("Couldn't read scan.pdf, old.doc"));
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.error"))));
}

TEST(QuickAIView, TheChipsTagTheRouteAutoTookAndTheModelSwitchCyclesAndSaves) {
  struct Case {
    ZeruziRoute chosen;
    std::optional<ZeruziRoute> routedTo;
    std::optional<ZeruziRoute> tagged;  // the chip with "routed"
  };
  // Tries five cases against the three chips. A tag needs Auto chosen and a run that took a
  // definite route. Comparing an empty `tagged` with a chip gives false, so those cases expect no
  // tag on any of the three.
  for (const auto& c : {Case{ZeruziRoute::automatic, ZeruziRoute::act, ZeruziRoute::act},
                        Case{ZeruziRoute::automatic, ZeruziRoute::ask, ZeruziRoute::ask},
                        Case{ZeruziRoute::automatic, std::nullopt, std::nullopt},
                        Case{ZeruziRoute::ask, ZeruziRoute::act, std::nullopt},
                        Case{ZeruziRoute::automatic, ZeruziRoute::automatic, std::nullopt}})
    for (auto chip : {ZeruziRoute::automatic, ZeruziRoute::act, ZeruziRoute::ask})
      EXPECT_EQ(quickai::routed(c.chosen, c.routedTo, chip), c.tagged == chip)
          << quickai::chipLabel(c.chosen) << " / " << quickai::chipLabel(chip);

  World w;
  w.copilot->zeruziAvailable.set(true);
  // Kept in memory so the machine's own settings are neither read nor changed. The store gets a
  // plain pointer, so this object has to stay alive while the model switch is tapped.
  auto defaults = platform::UserDefaults::inMemory();
  w.copilot->keepModelIn(defaults.get());
  // Set by hand, without a run. The session's route is left as it starts, and the tag found below
  // shows that this is Auto.
  w.session->routedTo.set(ZeruziRoute::act);
  w.session->input.set("keep me");
  test::Harness page(w.page(), kPage);
  page.advance(0.3);
  const auto routed = page.findAll(test::byText("routed"));
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_GT(routed[0].frame().minX(), page.get(test::byText("Do")).frame().minX());
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-routed.png")));
  page.tap(test::byText("Ask"));
  page.advance(0.3);
  EXPECT_EQ(w.session->route.peek(), ZeruziRoute::ask);
  EXPECT_FALSE(page.exists(test::byText("routed"))) << "the tag needs Auto chosen";
  EXPECT_TRUE(page.exists(test::byText(quickai::modeLine(ZeruziRoute::ask))));
  EXPECT_TRUE(w.asks.empty()) << "a chip sends nothing";
  EXPECT_EQ(w.session->input.peek(), "keep me") << "nor clears the field";

  std::vector<std::string> saved;
  for (const char* shown : {"Haiku", "Sonnet", "Opus", "Default"}) {
    page.tap(test::byId(ViewId("quickai.model")));
    page.advance(0.1);
    EXPECT_EQ(page.get(test::byId(ViewId("quickai.model"))).text(), shown);
    // A key never written would read "(none)", which the expected list does not contain, so going
    // back to Default must also be stored.
    saved.push_back(defaults->stringForKey(kCopilotModelKey).value_or("(none)"));
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"haiku", "sonnet", "opus", ""}));
}

TEST(QuickAIView, TheClipboardIsOfferedWhileTheFieldIsEmptyButNeverAConcealedOne) {
  struct Case {
    const char* what;
    platform::PasteboardItem item;
    std::optional<std::string> shown;  // none: no offer
  };
  // The text by itself would be offered, so the added marker type is the only thing that can hold
  // it back. The marker is set without data: its presence has to be enough.
  auto marked = [](std::string_view marker) {
    auto item = platform::PasteboardItem::text("hunter2-password");
    item.set(marker, {});
    return item;
  };
  // The two sides of the cut: 52 characters are shown whole, while 53 become the first 52 and an
  // ellipsis. Different letters keep the two cases apart in a failure message.
  const std::string long52(52, 'b'), long53(53, 'a');
  for (const auto& c : {
           Case{"52 characters", platform::PasteboardItem::text(long52), "Use what you copied: " + long52},
           Case{"53 characters", platform::PasteboardItem::text(long53),
                "Use what you copied: " + long53.substr(0, 52) + "\u2026"},
           Case{"several lines", platform::PasteboardItem::text("one\ntwo\n"), "Use what you copied: one two"},
           Case{"only blanks", platform::PasteboardItem::text(" \n\t "), std::nullopt},
           Case{"a concealed password", marked(platform::PasteboardType::concealed), std::nullopt},
           Case{"a transient copy", marked(platform::PasteboardType::transient), std::nullopt},
       }) {
    World w;
    w.copilot->zeruziAvailable.set(true);
    // Must come before the Harness: the page reads the clipboard when it comes on screen, and a
    // later write is not picked up.
    w.pasteboard.simulateOtherProgramWrite({c.item});
    test::Harness page(w.page(), kPage);
    page.advance(0.2);
    const auto offer = page.find(test::byId(ViewId("quickai.offer")));
    ASSERT_EQ(static_cast<bool>(offer), c.shown.has_value()) << c.what;
    if (c.shown) {
      EXPECT_TRUE(page.exists(test::byText(*c.shown))) << c.what;
    }
  }
  World w;
  w.copilot->zeruziAvailable.set(true);
  // Outer blanks and an inner line break together show that the offer's text and the text it
  // inserts differ: "one two" on the button, "one\ntwo" in the field.
  w.pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("  one\ntwo  ")});
  test::Harness page(w.page(), kPage);
  page.advance(0.2);
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-offer.png")));
  w.pasteboard.simulateOtherProgramWrite({platform::PasteboardItem::text("newer")});
  page.advance(0.2);
  EXPECT_TRUE(page.exists(test::byText("Use what you copied: one two"))) << "read only when the page comes on";
  page.tap(test::byId(ViewId("quickai.offer")));
  page.advance(0.2);
  EXPECT_EQ(w.session->input.peek(), "one\ntwo") << "the real lines go into the field";
  EXPECT_FALSE(page.exists(test::byId(ViewId("quickai.offer")))) << "the offer hides once the field holds text";
  EXPECT_TRUE(w.asks.empty());
  w.session->input.set({});
  page.advance(0.2);
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.offer")))) << "an empty field shows it again";
  page.tap(test::byText("\u201cwhat's a CNAME record?\u201d"));
  // The curly quotes belong to the label only and must not reach the field.
  EXPECT_EQ(w.session->input.peek(), "what's a CNAME record?");
  EXPECT_TRUE(w.asks.empty()) << "an example sends nothing";
}

TEST(QuickAIView, APlanIsConfirmedTickByTickAndItsResultsClearWithTheField) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  w.session->route.set(ZeruziRoute::act);
  test::Harness page(w.page(), kPage);
  w.session->ask("plan my evening", false);
  // The raw string keeps `\n` as two characters, which the JSON reader turns into line breaks. The
  // due time ends in Z and the page is set to UTC, so 18:00 shows as 6:00 PM on the same day.
  w.reply.chunk(R"({"actions":[{"type":"reminder","title":"Call the bank","due":"2026-12-30T18:00:00Z"},)"
                R"({"type":"todo","title":"Finish the deck"},{"type":"note","title":"Groceries","body":"milk\n\neggs"}]})");
  w.reply.end(std::nullopt);
  page.advance(0.3);
  ASSERT_EQ(w.session->pendingActions.peek().size(), 3u);
  EXPECT_TRUE(page.exists(test::byText("Zeruzi will do")));
  EXPECT_TRUE(page.exists(test::byText("Do it (3)")));
  EXPECT_TRUE(page.exists(test::byText("Wed, Dec 30 \u00b7 6:00 PM"))) << "the reminder's day and time";
  EXPECT_TRUE(page.exists(test::byText("milk \u00b7 eggs"))) << "the note's lines, the blank one dropped";
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-plan.png")));
  {
    // A ticked box is bordered in the ink it is filled with: its edge, the two laid over
    // each other, is brighter than its inside.
    const auto row = page.get(test::byId(ViewId("quickai.plan." + w.session->pendingActions.peek()[0].id.toString()))).frame();
    // Where the row draws its tick box: 16 by 16, 8 in from the row's left and centred in its
    // height. A change to the row's layout has to be followed here, or the samples below miss the
    // box.
    const Rect box{row.minX() + 8, row.midY() - 8, 16, 16};
    // Taken 3 in, past the border, and compared with points half a unit inside the edges. Two
    // see-through layers add up: at 0.2 each, for instance, they give 0.36 over black against 0.2
    // for the fill alone.
    const double inside = page.pixel(box.minX() + 3, box.midY()).r;
    EXPECT_GT(page.pixel(box.minX() + 0.5, box.midY()).r, inside + 0.03) << "no border at the left";
    EXPECT_GT(page.pixel(box.maxX() - 0.5, box.midY()).r, inside + 0.03) << "no border at the right";
  }
  // The list scrolls under the footer: its last row reads whole once scrolled to, clear
  // of the footer's buttons (by the glyph runs drawn).
  page.scroll(test::byText("Finish the deck"), 0, 200);
  page.advance(0.3);
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-plan-scrolled.png")));
  {
    const auto cancel = page.drawn("Cancel");
    ASSERT_TRUE(cancel);
    for (const char* text : {"Groceries", "Note", "milk \u00b7 eggs"}) {
      const auto t = page.drawn(text);
      ASSERT_TRUE(t) << text;
      EXPECT_TRUE(t->whole()) << text;
      // The text's lowest ink must lie above the top of Cancel's ink, so a row merely reachable
      // behind the footer does not pass.
      EXPECT_LT(t->ink().maxY(), cancel->ink().minY()) << text;
    }
  }
  page.scroll(test::byText("Groceries"), 0, -200);
  page.advance(0.3);
  // A tap on the row's text unticks it, and the button's count drops from 3 to 2 without anything
  // being run.
  page.tap(test::byText("Finish the deck"));
  page.advance(0.2);
  EXPECT_TRUE(page.exists(test::byText("Do it (2)")));
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-plan-one-unticked.png")));
  page.tap(test::byText("Do it (2)"));
  page.advance(0.2);
  // The total is 2, not 3: the executor was handed only the ticked actions and answers for what it
  // gets.
  EXPECT_TRUE(page.exists(test::byText("Done \u00b7 2 of 2")));
  EXPECT_TRUE(page.exists(test::byText("Call the bank")));
  EXPECT_FALSE(page.exists(test::byText("Finish the deck"))) << "the unticked action is dropped";
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-results.png")));
  // Gives Clear something to empty, so the check shows that it resets the field as well as the
  // results.
  w.session->input.set("left over");
  page.tap(test::byText("Clear"));
  page.advance(0.2);
  EXPECT_FALSE(w.session->actionResults.peek());
  EXPECT_EQ(w.session->input.peek(), "");
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.idle"))));

  // Unticking all leaves "Do it" disabled; Cancel drops the plan unrun.
  w.session->ask("again", false);
  // The route is still Act from the start of the test, so this reply too is read as a plan. With
  // its one action unticked, the button reads "Do it" without a number.
  w.reply.chunk(R"({"actions":[{"type":"todo","title":"One"}]})");
  w.reply.end(std::nullopt);
  page.advance(0.2);
  page.tap(test::byText("One"));
  page.advance(0.2);
  page.tap(test::byText("Do it"));
  EXPECT_EQ(w.session->pendingActions.peek().size(), 1u) << "a disabled Do it runs nothing";
  page.tap(test::byText("Cancel"));
  page.advance(0.2);
  EXPECT_TRUE(w.session->pendingActions.peek().empty());
  // Empty results tell a cancelled plan from one that ran: running it would have left a result
  // behind.
  EXPECT_FALSE(w.session->actionResults.peek());
}

TEST(QuickAIView, ANoteActionSaysWhereItLands) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  const auto listId = platform::Uuid::random();
  auto notes = QuickNotesStore::stated(
      loop, {QuickNotesStore::Note{listId, "Shopping list for the long weekend away\n- milk", "Home", 5, 1},
             QuickNotesStore::Note{platform::Uuid::random(), "Standup", "Work", 4, 1}});
  struct Case {
    const char* what;
    std::optional<std::string> target;
    std::optional<CopilotAction::NoteMode> mode;
    std::string body;
    std::optional<std::string> line;
  };
  for (const auto& c : {
           Case{"appends one line", "shopping", CopilotAction::NoteMode::append, "- eggs",
                "appends to \u201cShopping list for the long w\u2026\u201d \u00b7 HOME \u00b7 as line 3"},
           Case{"appends two lines", "shopping", CopilotAction::NoteMode::append, "- eggs\n- bread",
                "appends to \u201cShopping list for the long w\u2026\u201d \u00b7 HOME \u00b7 as lines 3-4"},
           Case{"a new note in a category", "work", std::nullopt, "ideas", "new note \u00b7 WORK"},
           Case{"a new category in any script", "Caf\u00e9", std::nullopt, "ideas", "new note \u00b7 CAF\u00c9"},
           Case{"a new category typed among no-break spaces", "\u00a0Stra\u00dfe\u3000", std::nullopt, "ideas",
                "new note \u00b7 STRASSE"},
           Case{"a new general note", std::nullopt, std::nullopt, "ideas", std::nullopt},
       }) {
    CopilotAction a;
    a.kind = CopilotActionKind::note;
    a.title = "Add";
    a.body = c.body;
    a.noteTarget = c.target;
    a.noteMode = c.mode;
    EXPECT_EQ(quickai::noteLanding(a, *notes), c.line) << c.what;
  }
  {
    // A category upper-cased in the user's language: Turkish keeps the dot on its i.
    platform::testing::ScopedLocale turkish("tr_TR");
    CopilotAction a;
    a.kind = CopilotActionKind::note;
    a.title = "Add";
    a.body = "ideas";
    // Under most locales the first letter would become a plain I; the expected text has the dotted
    // capital. The locale object lives in this block alone, so the checks after it are not
    // affected.
    a.noteTarget = "i\u015fler";
    EXPECT_EQ(quickai::noteLanding(a, *notes), "new note \u00b7 \u0130\u015eLER");
  }
  CopilotAction open;
  open.kind = CopilotActionKind::open;
  // The start is set on purpose: the text must stay empty because of the action's kind, not
  // because a date is lacking.
  open.start = 0;
  EXPECT_EQ(quickai::whenText(open, "en_US", "UTC"), "") << "an open action has no date";
}

TEST(QuickAIView, TheFooterReadsTheSubscriptionsWindowsHotFrom85Percent) {
  World w;
  w.copilot->zeruziAvailable.set(true);
  test::Harness page(w.page(), kPage);
  page.advance(0.2);
  EXPECT_FALSE(page.exists(test::byId(ViewId("quickai.usage.5h")))) << "no reading without usage";
  // One reading on the threshold and one just under it, so 85 must already be red and 84 must not.
  w.usage = UsageBridge::Limits{UsageBridge::Window{85, {}}, UsageBridge::Window{84, {}}};
  w.session->input.set("x");  // any change draws the page again
  page.advance(0.2);
  ASSERT_TRUE(page.writePNG(assistantArtifact("quickai-footer-usage.png")));
  EXPECT_TRUE(shows(page, page.get(test::byText("85%")), kLive));
  EXPECT_FALSE(shows(page, page.get(test::byText("84%")), kLive));
  // A missing second window must take its reading off the footer, while the first one stays
  // although it is no longer hot.
  w.usage = UsageBridge::Limits{UsageBridge::Window{12, {}}, std::nullopt};
  w.session->input.set("xy");
  page.advance(0.2);
  EXPECT_TRUE(page.exists(test::byId(ViewId("quickai.usage.5h"))));
  EXPECT_FALSE(page.exists(test::byId(ViewId("quickai.usage.7d"))));
  // Go covert closes this panel, then the strip takes the conversation; no screen-share claim.
  EXPECT_EQ(page.get(test::byId(ViewId("quickai.covert"))).helpText(),
            "Go covert: this conversation moves to the strip under the notch");
  page.tap(test::byId(ViewId("quickai.covert")));
  // The shared log fixes the order: the panel has to be closed before the conversation moves to
  // the strip.
  EXPECT_EQ(w.log, (std::vector<std::string>{"close", "covert"}));
}

}  // namespace
}  // namespace halvo
