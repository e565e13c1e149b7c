// The notice desk's order, the review and how-found cards on in-memory models and the
// setup card's pictures and choice cards, drawn offscreen into $HALVO_ARTIFACT_DIR/notices/
// and probed for what each must show.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/IslandModel.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/controls/MockChoiceCard.hpp"
#include "notch/HowFoundNotice.hpp"
#include "notch/NoticeCard.hpp"
#include "notch/ReviewNotice.hpp"
#include "notch/SetupSketch.hpp"
#include "notch/TourSession.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/ScriptedHttp.hpp"
#include "quorvokit/QuorvoReviewCardModel.hpp"
#include "quorvokit/QuorvoReviewSubmit.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace uitest = ui::test;
using Delivery = HowFoundGate::Delivery;

// Gives the full path of one picture in the `notices` artifact folder; the extension is added
// here, so callers pass the bare name: "review-editing" becomes ".../review-editing.png".
std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("notices");
  return (base / (name + ".png")).string();
}

// The cap on blue keeps white out, and the floor on green keeps the problem line's red out, so lit
// stars can be counted without picking up either.
bool isGold(const Color& c) { return c.r > 0.8 && c.g > 0.6 && c.b < 0.3; }
// Green must stay under 0.45 while `isGold` asks for more than 0.6, so no pixel can count as both.
bool isRed(const Color& c) { return c.r > 0.7 && c.g < 0.45 && c.b < 0.4; }

// Whether any pixel of a rectangle passes the test.
template <class F>
int countPixels(uitest::Harness& h, Rect r, F test) {
  // The count itself is returned, so each caller sets its own threshold: more than a few pixels
  // for thin text, exactly 0 for a colour that must be absent. Samples are one point apart
  // starting at the rectangle's own corner, and an empty rectangle gives 0.
  int n = 0;
  for (double x = r.minX(); x < r.maxX(); ++x)
    for (double y = r.minY(); y < r.maxY(); ++y) n += test(h.pixel(x, y));
  return n;
}

// Common ground for the notice tests: an opened view model with a tour session registered on it,
// and a switch that takes the card out of the view tree and puts it back.
struct NoticeFixture : ::testing::Test, halvo::test::PanelFixture {
  std::shared_ptr<TourSession> tour = std::make_shared<TourSession>();
  platform::Published<bool> showing{true};
  NoticeFixture() {
    TourSession::registerFor(vm, tour);
    vm->open(std::nullopt, false);
    advance(1);
  }
  // The registration is undone here, in the destructor's body, while `tour` and the base that
  // holds `vm` still exist; members and bases are destroyed after it.
  ~NoticeFixture() override { TourSession::registerFor(vm, nullptr); }

  // Reads the fixture's switch each time its body runs, which is how a test makes the card leave
  // and return inside one harness. It holds a bare pointer to the switch, so a harness must not
  // outlive the fixture; the harnesses are locals of the test bodies and go first.
  struct Showing {
    platform::Published<bool>* on;
    View content;
    View body(Ctx&) const { return on->get() ? content : EmptyView(); }
  };
  // The card as the open notch shows it, on the island's black; gone while `showing` is false.
  View card(NoticeKind kind, std::shared_ptr<const NoticeSeams> seams, std::shared_ptr<IslandModel> island = nullptr) {
    View v = View(NoticeCard{kind, vm, std::move(island), std::move(seams)});
    return View(Showing{&showing, v}).frame(560, 420, Alignment::top()).background(Shape::rect().fill(Color::black()));
  }
};

// ---- The desk

TEST_F(NoticeFixture, TheFlagsLandInTheDesksOrderAndAPinnedScreenShowsNone) {
  // Each of the first six rows raises one more flag above those already set, so the expected kind
  // climbs one rank at a time. The last row leaves gaps, with `review` off between `whatsNew` and
  // `codes`, to show that the highest raised flag wins whatever lies below it.
  struct Case {
    bool whatsNew, review, codes, passwords, howFound;
    std::optional<NoticeKind> lands;
  };
  const Case cases[] = {
      {false, false, false, false, false, std::nullopt},
      {false, false, false, false, true, NoticeKind::howFound},
      {false, false, false, true, true, NoticeKind::passwordsFirstRun},
      {false, false, true, true, true, NoticeKind::codesCard},
      {false, true, true, true, true, NoticeKind::review},
      {true, true, true, true, true, NoticeKind::whatsNew},
      {true, false, true, false, false, NoticeKind::whatsNew},
  };
  for (const auto& c : cases) {
    // All five flags are written on each pass, because the view model is shared by the rows and a
    // flag left from the row before would change where the next one lands.
    vm->setWhatsNewCard(c.whatsNew);
    vm->setReviewCard(c.review);
    vm->codesCard.shown.set(c.codes);
    vm->passwordsFirstRun.shown.set(c.passwords);
    vm->howFoundCard.shown.set(c.howFound);
    EXPECT_EQ(NoticeCard::landing(*vm), c.lands) << c.whatsNew << c.review << c.codes << c.passwords << c.howFound;
  }
  // The last row's `whatsNew` and `codes` flags are still raised here, so the offer has to win
  // against waiting notices and not on an empty desk.
  ASSERT_TRUE(tour->offerAfterFirstRun(DisplayKind::notched));
  EXPECT_EQ(NoticeCard::landing(*vm), NoticeKind::tourOffer) << "the tour comes before the review";
  // Nothing is lowered before this check: the flags and the tour offer still stand, so the empty
  // result comes from the pinned screen alone.
  vm->pinnedOpen.set(true);
  vm->setScreen(WidgetKind::weather);
  EXPECT_EQ(NoticeCard::landing(*vm), std::nullopt);
}

// ---- The router

TEST_F(NoticeFixture, EachKindIsLabelledAndSweepsTheIslandOncePerShowing) {
  // A plain pointer is kept because the loop takes ownership of the driver a few lines below, and
  // the test still has to step the frames by hand. It stays valid as long as `motion` holds the
  // driver.
  ManualFrameDriver* driver = nullptr;
  auto frames = std::make_unique<ManualFrameDriver>();
  driver = frames.get();
  driver->nowValue = 100;
  auto motion = MotionLoop::make(std::move(frames));
  auto island = IslandModel::make(motion, PaletteColor(1, 1, 1, 1), false, 200, 32, 10);
  auto seams = std::make_shared<NoticeSeams>();
  // The how-found seam is the one filled in. The other three kinds have nothing behind them in
  // this loop, yet must still carry their label and start the sweep.
  seams->answerHowFound = [](const HowFoundGate::Reply&) { return Delivery::sending; };
  for (NoticeKind kind : {NoticeKind::review, NoticeKind::codesCard, NoticeKind::passwordsFirstRun, NoticeKind::howFound}) {
    showing.set(true);
    uitest::Harness h(card(kind, seams, island), {560, 420});
    h.settle();
    EXPECT_TRUE(h.exists(uitest::byLabel(std::string(accessibilityLabel(kind))))) << key(kind);
    EXPECT_TRUE(island->hasSweep()) << key(kind);
    // Runs the frames until the first sweep is over, so a sweep seen later on the same island must
    // be a new one.
    driver->run(1.0 / 60, 2000);
    EXPECT_FALSE(island->hasSweep());
    if (kind == NoticeKind::howFound) {
      h.tap(uitest::byText("Other"));  // a change inside the card is no new showing
      h.settle();
      EXPECT_FALSE(island->hasSweep());
    }
    // The settle between the two writes lets the card really leave the tree; hiding and showing in
    // one go could pass unnoticed and would not count as a new showing.
    showing.set(false);
    h.settle();
    showing.set(true);
    h.settle();
    EXPECT_TRUE(island->hasSweep()) << "shown again, swept again: " << key(kind);
    // All four kinds share one island, so this sweep has to finish as well, or the next kind's
    // first check would pass on the leftover.
    driver->run(1.0 / 60, 2000);
  }
  // Nothing behind the review, the codes card or the passwords run: the empty card.
  for (NoticeKind kind : {NoticeKind::review, NoticeKind::codesCard, NoticeKind::passwordsFirstRun}) {
    uitest::Harness h(card(kind, std::make_shared<NoticeSeams>()), {560, 420});
    h.settle();
    EXPECT_TRUE(h.exists(uitest::byText("Nothing needs you right now."))) << key(kind);
  }
}

// ---- The review card

struct ReviewFixture : NoticeFixture {
  const QuorvoReviewSite site{"halvo.pro", "hello@halvo.pro"};
  // The clock is fixed at 24 × 20000 hours, that is 20000 days, so no result depends on the day
  // the tests run.
  std::shared_ptr<QuorvoReviewAsk> ask = std::make_shared<QuorvoReviewAsk>(
      QuorvoApp::halvo, *defaults, [] { return platform::Clock::WallTime(std::chrono::hours(24 * 20000)); });
  // Declared ahead of `model` and `seams`, and so destroyed after them, since the model's submit
  // is built with this object.
  platform::ScriptedHttp http;
  // Work posted here waits until `runAll` is called, which lets a test look at the card between
  // the steps of a send.
  uitest::ManualExecutor main;
  std::shared_ptr<QuorvoReviewCardModel> model;
  std::shared_ptr<NoticeSeams> seams = std::make_shared<NoticeSeams>();
  // Counts how often the card asks for a model; a second request during one showing would mean a
  // lost draft.
  int made = 0;

  ReviewFixture() {
    vm->setReviewCard(true);
    seams->main = &main;
    // The factory also keeps the model it hands out, so a test can edit and read the very object
    // the card is drawing.
    seams->reviewModel = [this] {
      ++made;
      model = std::make_shared<QuorvoReviewCardModel>(
          QuorvoApp::halvo, ask, "Ana",
          ReviewCard::submit("https://api.halvo.pro", [] { return std::optional<std::string>("s"); },
                             [] { return std::nullopt; }, http, site),
          site);
      return model;
    };
  }
  // Runs the send's steps and the answers the script posts, then the card's updates.
  void run(uitest::Harness& h) {
    // A settled update may post further work, hence the alternation; the loop ends at the first
    // round with nothing to run. The limit of 20 keeps work that reposts itself from hanging the
    // test, and the settle after the loop covers the case where no round ran.
    for (int i = 0; i < 20 && main.runAll(); ++i) h.settle();
    h.settle();
  }
};

TEST_F(ReviewFixture, AStarFirstThenSendingThenTheThanks) {
  uitest::Harness h(card(NoticeKind::review, seams), {560, 420});
  h.advance(1);
  h.writePNG(artifact("review-editing"));
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(h.exists(uitest::byText("How is Halvo treating you?")));
  EXPECT_TRUE(h.exists(uitest::byText("What it does for you, and what it does not.")));
  {
    // The words' placeholder sits where typed text starts: the field's top-leading corner
    // inside its insets, not its middle.
    Rect field;
    // Several nodes can answer to this label, the placeholder's text among them, so the tallest is
    // taken as the field. `field` starts with no height, and the first real match replaces it.
    for (const auto& n : h.findAll(uitest::byLabel("What it does for you, and what it does not.")))
      if (n.frame().height() > field.height()) field = n.frame();
    EXPECT_NEAR(field.height(), 64, 0.5);
    const auto hint = h.get(uitest::byText("What it does for you, and what it does not.")).frame();
    EXPECT_NEAR(hint.minX(), field.minX() + 13, 1);
    EXPECT_NEAR(hint.minY(), field.minY() + 10, 1.5);
  }
  // The words are filled in and the stars left alone, so the missing rating is the one thing the
  // check can object to.
  model->edit("Ana", "It keeps my two-factor codes one click away.");
  h.tap(uitest::byText("Send review"));
  run(h);
  h.writePNG(artifact("review-problem"));
  const auto problem = h.get(uitest::byText("Pick a star rating first."));
  // Finding the text in the tree does not prove it was painted; red pixels inside its frame do.
  EXPECT_GT(countPixels(h, problem.frame(), isRed), 3);
  // The footer stays drawn under the problem, its primary button white, below the line.
  const auto send = h.get(uitest::byText("Send review"));
  EXPECT_GT(send.frame().minY(), problem.frame().maxY());
  EXPECT_GT(countPixels(h, send.frame(), [](const Color& c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9; }), 40);
  EXPECT_TRUE(h.exists(uitest::byText("No thanks")));
  EXPECT_EQ(http.requestCount(), 0u) << "a draft that fails its check is not sent";

  h.tap(uitest::byLabel("3 stars"));
  h.settle();
  h.advance(1);
  EXPECT_FALSE(h.exists(uitest::byText("Pick a star rating first."))) << "picking a star clears the rating problem";
  EXPECT_EQ(model->draft().rating, 3);
  EXPECT_GT(countPixels(h, h.get(uitest::byLabel("3 stars")).frame(), isGold), 10);
  // The gold has to stop at the chosen star: with a rating of 3 the third star is lit and the
  // fourth has no gold pixel at all.
  EXPECT_EQ(countPixels(h, h.get(uitest::byLabel("4 stars")).frame(), isGold), 0);
  h.tap(uitest::byLabel("3 stars"));  // the same star again keeps it
  h.settle();
  EXPECT_EQ(model->draft().rating, 3);
  EXPECT_EQ(made, 1) << "the card keeps its one model across its changes";

  // The request is held before its answer is scripted, so the card stays in its sending state
  // until `release`; otherwise that state could be over before it was looked at.
  http.hold("POST", "/reviews");
  http.answer("POST", "/reviews", 200, "{}");
  h.tap(uitest::byText("Send review"));
  run(h);
  h.writePNG(artifact("review-sending"));
  EXPECT_TRUE(h.exists(uitest::byText("Sending\u2026")));
  // The button is found by its new words, since "Send review" is what it says when idle. The count
  // of 1 below covers the whole test, including the earlier press that failed its check.
  h.tap(uitest::byText("Sending\u2026"));  // busy: pressing again sends nothing more
  run(h);
  EXPECT_EQ(http.requestCount(), 1u);
  http.release();
  run(h);
  h.advance(1);
  h.writePNG(artifact("review-thanks"));
  EXPECT_TRUE(h.exists(uitest::byText("Thank you")));
  EXPECT_TRUE(h.exists(uitest::byText(std::string(QuorvoReviewCardModel::thanks()))));
  EXPECT_EQ(ask->answer(), QuorvoReviewAsk::Answer::sent);
  h.tap(uitest::byText("Done"));
  h.settle();
  EXPECT_FALSE(vm->reviewCard());
}

TEST_F(ReviewFixture, LaterAndNoThanksCloseAndRecordAlsoWhileSending) {
  struct Case {
    const char* button;
    bool sending;
  };
  for (const Case c : {Case{"Later", false}, Case{"No thanks", false}, Case{"Later", true}, Case{"No thanks", true}}) {
    // The stored answer is cleared for each case because all four share the same defaults, and the
    // "never" recorded by the second case would otherwise carry over into the third.
    defaults->remove("quorvo.review.halvo.answer");
    vm->setReviewCard(true);
    showing.set(true);
    uitest::Harness h(card(NoticeKind::review, seams), {560, 420});
    h.settle();
    if (c.sending) {
      // A rating and enough words let the draft pass its check, so the press really starts a
      // request, which then stays held.
      model->pick(5);
      model->edit("Ana", "It keeps my two-factor codes one click away.");
      http.hold("POST", "/reviews");
      h.tap(uitest::byText("Send review"));
      run(h);
      ASSERT_TRUE(h.exists(uitest::byText("Sending\u2026")));
    }
    // The count is not reset between cases and "Later" comes up twice, so it is compared with its
    // value just before the tap and not with a fixed number.
    const auto laterBefore = ask->laterCount();
    h.tap(uitest::byText(c.button));
    h.settle();
    EXPECT_FALSE(vm->reviewCard()) << c.button << c.sending;
    if (std::string(c.button) == "Later") EXPECT_EQ(ask->laterCount(), laterBefore + 1) << c.sending;
    else EXPECT_EQ(ask->answer(), QuorvoReviewAsk::Answer::never) << c.sending;
    // Ends the held request after the card has closed, so that the late failure is delivered while
    // the harness is still there to take it.
    http.failHeld();
    run(h);
    showing.set(false);
    h.settle();
  }
}

TEST_F(ReviewFixture, AFailedSendKeepsTheFormWithTheSitesSentence) {
  uitest::Harness h(card(NoticeKind::review, seams), {560, 420});
  h.settle();
  // The rating is set straight on the model, as this test is about the typed words and the
  // server's refusal.
  model->pick(4);
  // Words typed into the field reach the draft; the placeholder goes with the first space.
  h.tap(uitest::byLabel("What it does for you, and what it does not."));
  h.type(" ");
  h.settle();
  EXPECT_FALSE(h.exists(uitest::byText("What it does for you, and what it does not.")));
  h.type("It keeps my codes one click away.");
  h.settle();
  // The leading space is still there: the draft holds the words exactly as typed.
  EXPECT_EQ(model->draft().body, " It keeps my codes one click away.");
  // HTTP 429 means too many requests, and the card must turn it into the matching sentence.
  // Nothing is held here, so the answer arrives within `run`.
  http.answer("POST", "/reviews", 429, "{}");
  h.tap(uitest::byText("Send review"));
  run(h);
  h.advance(1);
  h.writePNG(artifact("review-failed"));
  EXPECT_TRUE(h.exists(uitest::byText(QuorvoReview::SubmitError::tooMany().description(site))));
  EXPECT_TRUE(h.exists(uitest::byText("Send review")));
  EXPECT_TRUE(vm->reviewCard());
}

// ---- The how-found question

struct HowFoundFixture : NoticeFixture {
  std::vector<HowFoundGate::Reply> replies;
  int shown = 0;
  // Returned by the seam at the moment of answering, so a test has to set it before the tap or key
  // that sends the reply.
  Delivery delivery = Delivery::sending;
  std::shared_ptr<NoticeSeams> seams = std::make_shared<NoticeSeams>();
  HowFoundFixture() {
    vm->howFoundCard.shown.set(true);
    seams->howFoundShown = [this] { ++shown; };
    seams->answerHowFound = [this](const HowFoundGate::Reply& r) {
      replies.push_back(r);
      return delivery;
    };
  }
};

TEST_F(HowFoundFixture, OtherOpensTheWordsAndSendsThemOnceWithTheThanksForItsDelivery) {
  uitest::Harness h(card(NoticeKind::howFound, seams), {560, 420});
  h.advance(1);
  h.writePNG(artifact("how-found-asking"));
  EXPECT_EQ(shown, 1);
  for (const auto& [k, label] : HowFoundGate::answers()) EXPECT_TRUE(h.exists(uitest::byText(label))) << k;
  // An assertion that stops the test, because the next line calls this handler.
  ASSERT_TRUE(vm->surfaceKeys);
  // The result tells whether the card took the key. False here leaves Return to others while the
  // chips are showing; once the thanks are up, the same key gives true.
  EXPECT_FALSE(vm->surfaceKeys(KeyRouter::Return{})) << "Return while asking is not the card's";
  h.tap(uitest::byText("Other"));
  h.settle();
  h.tap(uitest::byText("Other"));
  h.settle();
  EXPECT_TRUE(replies.empty()) << "Other twice sends nothing";
  // Typed without tapping the field first, so opening "Other" must also have given it the focus.
  h.type(std::string(200, 'w'));
  h.settle();
  h.advance(1);
  h.writePNG(artifact("how-found-other"));
  delivery = Delivery::heldSignedOut;
  h.key(Key::returnKey);
  h.settle();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].key, "other");
  EXPECT_EQ(replies[0].detail, std::string(120, 'w')) << "the words are cut at 120 characters";
  h.advance(1);
  h.writePNG(artifact("how-found-thanks"));
  EXPECT_TRUE(h.exists(uitest::byText("Thanks, that helps.")));
  EXPECT_TRUE(h.exists(uitest::byText(howFoundThanksLine(Delivery::heldSignedOut))));
  EXPECT_TRUE(vm->surfaceKeys(KeyRouter::Return{}));
  // After Return on the thanks the card's flag is down, and Escape is then no longer taken by the
  // card.
  EXPECT_FALSE(vm->howFoundCard.shown.peek());
  EXPECT_FALSE(vm->surfaceKeys(KeyRouter::Escape{}));
  showing.set(false);
  h.settle();
  EXPECT_EQ(vm->surfaceKeysOwner, std::nullopt) << "the keys go back with the card";
}

TEST_F(HowFoundFixture, AChipAnswersAtOnceNotNowClosesAndEachDeliverySaysItsLine) {
  {
    // Three separate harnesses follow, each with a fresh card, while `replies` belongs to the
    // fixture and keeps growing: the answers are at index 0, 1 and 2.
    uitest::Harness h(card(NoticeKind::howFound, seams), {560, 420});
    h.settle();
    h.tap(uitest::byText("Other"));
    h.settle();
    h.type("a forum");
    h.tap(uitest::byText("Reddit"));
    h.settle();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].key, "reddit");
    EXPECT_EQ(replies[0].detail, std::nullopt) << "words typed before another chip are dropped";
    EXPECT_TRUE(h.exists(uitest::byText("Thanks, that helps.")));
  }
  {
    showing.set(true);
    uitest::Harness h(card(NoticeKind::howFound, seams), {560, 420});
    h.settle();
    h.tap(uitest::byText("Other"));
    h.settle();
    h.tap(uitest::byText("Send"));
    h.settle();
    ASSERT_EQ(replies.size(), 2u);
    // An empty string and no value mean different things: "Other" sent with nothing written
    // carries empty words, while a plain chip such as Reddit carries no detail at all.
    EXPECT_EQ(replies[1].detail, std::string()) << "an empty field sends empty words";
  }
  {
    uitest::Harness h(card(NoticeKind::howFound, seams), {560, 420});
    h.settle();
    h.tap(uitest::byText("Not now"));
    h.settle();
    ASSERT_EQ(replies.size(), 3u);
    // "Not now" is also reported, as a reply without a key, and it lowers the flag just as an
    // answer does.
    EXPECT_EQ(replies[2].key, std::nullopt);
    EXPECT_FALSE(vm->howFoundCard.shown.peek());
  }
  const struct {
    Delivery delivery;
    bool line;
  } lines[] = {{Delivery::sending, false}, {Delivery::heldSignedOut, true}, {Delivery::heldOtherAccount, true},
               {Delivery::notKept, false}};
  for (const auto& l : lines) EXPECT_EQ(!howFoundThanksLine(l.delivery).empty(), l.line);
  EXPECT_EQ(howFoundThanksLine(Delivery::heldOtherAccount),
            "Another account is signed in now, so your answer waits on this Mac for the one you used when Halvo asked.");
  // Cut by whole characters: an accented letter written as two code points stays whole.
  std::string accents;
  // Each pair is one byte for the letter and two for the accent in UTF-8, so 121 pairs make 363
  // bytes and the cut leaves 120 × 3 = 360. Counting code points instead would stop after 60
  // pairs, at 180 bytes.
  for (int i = 0; i < 121; ++i) accents += "e\u0301";
  EXPECT_EQ(howFoundWordsCut(accents).size(), 120u * 3);
}

// ---- The setup card's pictures and choice cards

bool amber(const Color& c) { return c.r > 0.85 && c.g > 0.55 && c.g < 0.8 && c.b < 0.4; }
// The pointer's 60 % white over the grey ground.
bool pointerInk(const Color& c) { return c.r > 0.65; }

// Measures each sketch by the bounding box of its near-black pixels, so size and position are
// checked as drawn and not as laid out.
TEST(SetupSketchTest, EachKindDrawsItsNotchAtItsSize) {
  struct Case {
    SetupSketch::Kind kind;
    bool showsNotch;
    double width, height;
  } const cases[] = {
      {SetupSketch::Kind::idle, false, 26, 7},  {SetupSketch::Kind::idle, true, 28, 10},
      {SetupSketch::Kind::hover, false, 60, 7}, {SetupSketch::Kind::hover, true, 60, 10},
      {SetupSketch::Kind::click, false, 64, 20}, {SetupSketch::Kind::click, true, 64, 20},
  };
  for (const auto& c : cases) {
    // On a mid grey, the black notch shows where it is drawn; its top edge meets the top.
    uitest::Harness h(View(SetupSketch{c.kind, c.showsNotch}).frame(120, 40).background(Shape::rect().fill(Color::rgb255(128, 128, 128))),
                      {120, 40});
    h.settle();
    // The starting values lie outside the picture, so the first black pixel replaces them; if none
    // is found, the width comes out hugely negative and the checks fail.
    double minX = 1e9, maxX = -1, maxY = -1;
    for (double x = 0; x < 120; ++x)
      for (double y = 0; y < 40; ++y)
        if (h.pixel(x, y).r < 0.05) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          maxY = std::max(maxY, y);
        }
    const int kind = static_cast<int>(c.kind);
    // For the idle sketch 26 wide, the black covers 24 pixels, x from 48 to 71: 71 - 48 + 1 = 24,
    // and the centre is (48 + 71 + 1) / 2 = 60.
    EXPECT_NEAR(maxX - minX + 1, c.width - 2, 1.01) << kind << c.showsNotch;  // inside its 1-pt hairline
    // Height loses one point and not two, as the top edge meets the top of the picture and only
    // the bottom hairline is left out: 7 becomes 6.
    EXPECT_NEAR(maxY + 1, c.height - 1, 1.01) << kind << c.showsNotch;
    EXPECT_NEAR((minX + maxX + 1) / 2, 60, 1) << "centred: " << kind;
    // The pointer sits over the hover and click sketches, below the notch.
    int pointer = 0;
    // The ground is 128 / 255, about 0.50, and 60 % white over it gives about 0.50 + 0.6 × 0.50 =
    // 0.80. The limit of 0.65 lies midway between the two.
    for (double x = 0; x < 120; ++x)
      for (double y = 0; y < 40; ++y) pointer += pointerInk(h.pixel(x, y));
    EXPECT_EQ(pointer > 0, c.kind != SetupSketch::Kind::idle) << kind;
  }
}

TEST(MockChoiceCardTest, TheChoiceInForceWearsTheRingAndTheWholeCardTakesTheClick) {
  // Index 0 counts the "Click" card and index 1 the "Hover" card. The callbacks do nothing but
  // count, so the selection stays as passed to `row` throughout the test.
  int clicks[2] = {0, 0};
  auto row = [&](int selected) {
    return HStack(VAlign::center, 8,
                  {View(MockChoiceCard{"Click", std::string("A hover peeks, a click opens"), std::nullopt, selected == 0,
                                       40, [&] { ++clicks[0]; }, View(SetupSketch{SetupSketch::Kind::click, false})})
                       .frame(176, std::nullopt)
                       .id(ViewId(std::string("click"))),
                   View(MockChoiceCard{"Hover", std::string("Rest on it a moment to open"), std::string("Recommended"),
                                       selected == 1, 40, [&] { ++clicks[1]; },
                                       View(SetupSketch{SetupSketch::Kind::hover, false})})
                       .frame(176, std::nullopt)
                       .id(ViewId(std::string("hover")))})
        .padding(12)
        .frame(400, 140, Alignment::topLeading())
        .background(Shape::rect().fill(Color::black()));
  };
  uitest::Harness h(row(1), {400, 140});
  h.advance(0.5);
  h.writePNG(artifact("setup-opens"));
  const auto hover = h.get(uitest::byId(ViewId(std::string("hover")))).frame();
  const auto click = h.get(uitest::byId(ViewId(std::string("click")))).frame();
  auto ring = [&](Rect r) {
    int n = 0;
    // Walks down the card's left edge half a point in, where the ring runs, and skips 12 points at
    // each end to stay clear of the corners.
    for (double y = r.minY() + 12; y < r.maxY() - 12; ++y) n += amber(h.pixel(r.minX() + 0.5, y));
    return n;
  };
  EXPECT_GT(ring(hover), 10) << "the amber ring of the choice in force";
  EXPECT_EQ(ring(click), 0);
  EXPECT_TRUE(h.exists(uitest::byText("Recommended")));

  // A click on the inset margin, outside the picture and the words, counts once.
  h.tapAt({click.midX(), click.maxY() - 3});
  h.settle();
  EXPECT_EQ(clicks[0], 1);
  EXPECT_EQ(clicks[1], 0);

  // The fill lightens under the pointer, as it is for the selected card.
  const Point ground{click.minX() + 4, click.midY()};
  // Sampled 4 points in from the left edge, past the ring's line and short of the picture, so it
  // reads the card's fill alone.
  const double rest = h.pixel(ground.x, ground.y).r;
  h.hover(uitest::byId(ViewId(std::string("click"))));
  h.advance(0.3);
  EXPECT_GT(h.pixel(ground.x, ground.y).r, rest + 0.005);
  // The other card is sampled at the same inset, so the two readings differ by fill and not by
  // place.
  EXPECT_NEAR(h.pixel(ground.x, ground.y).r, h.pixel(hover.minX() + 4, hover.midY()).r, 0.01);
  h.unhover();
  h.advance(0.3);
  EXPECT_NEAR(h.pixel(ground.x, ground.y).r, rest, 0.005);
}

TEST(MockChoiceCardTest, WithoutCaptionOrTagOnlyTheTitleSitsUnderThePicture) {
  uitest::Harness h(View(MockChoiceCard{"Nothing", std::nullopt, std::nullopt, false, 40, [] {},
                                        View(SetupSketch{SetupSketch::Kind::idle, true})})
                        .frame(176, std::nullopt)
                        .id(ViewId(std::string("card")))
                        .padding(12)
                        .background(Shape::rect().fill(Color::black())),
                    {200, 120});
  h.settle();
  const auto title = h.get(uitest::byText("Nothing")).frame();
  // The card is 176 wide with 12 of padding on either side, filling the 200 of the harness, so its
  // middle is at 100.
  EXPECT_NEAR(title.midX(), 100, 1) << "the title stays centred";
  // The well, 8 pt, the title and the insets: no room for a caption or tag line.
  const auto card = h.get(uitest::byId(ViewId(std::string("card")))).frame();
  // With a title 16 high this comes to 81. A leftover empty caption or tag line would add its own
  // height and go past the tolerance of 1.
  EXPECT_NEAR(card.height(), 9 + 40 + 8 + title.height() + 8, 1);
}

// The review's words box holds three lines; typing past them scrolls inside it and the
// caret stays in sight.
struct WordsBox {
  // Shared with the test, which reads the typed words from here; the view's own state is out of
  // its reach.
  std::shared_ptr<std::string> words;
  View body(Ctx& ctx) const {
    auto typed = ctx.state<std::string>("typed", std::string());
    auto kept = words;
    // The card's model: each edit is published, and the box is drawn again with it.
    const Binding<std::string> text([typed] { return typed.get(); }, [typed, kept](std::string v) {
      *kept = v;
      // Moved only after `kept` has taken its copy; in the other order the test would read a
      // moved-from string.
      typed.set(std::move(v));
    });
    (void)typed.get();
    // The same height of 64 that the review card's field is measured at, so the scrolling is tried
    // at its real size.
    return View(ReviewWordsField{"What it does for you, and what it does not.", text}).frame(300, 64).id("box");
  }
};

TEST(ReviewWords, PastThreeLinesTheCaretStaysInTheBox) {
  auto words = std::make_shared<std::string>();
  uitest::Harness h(View(WordsBox{words}), {320, 90});
  h.settle();
  const Rect at = h.get(uitest::byId("box")).frame();
  h.tapAt({at.minX() + 30, at.minY() + 16});  // on the first line
  // Six lines go into room for three. If a line were 16 high, the sixth would start 80 points
  // below the first, outside a box of 64 unless the text scrolls.
  h.type("one\ntwo\nthree\nfour\nfive\nsix");
  h.advance(0.3);
  // The full text must have arrived before the caret's place means anything, so a mismatch ends
  // the test here.
  ASSERT_EQ(*words, "one\ntwo\nthree\nfour\nfive\nsix");
  const Rect box = h.get(uitest::byId("box")).frame();
  const Rect caret = h.get(uitest::byId(editorCaretId())).frame();
  EXPECT_GE(caret.minY(), box.minY() - 0.5);
  EXPECT_LE(caret.maxY(), box.maxY() + 0.5) << "the caret went below the box";
}

}  // namespace
}  // namespace halvo
