// The Drop peeks: a send's button and the sentence said after it, an arrival's rows by
// its state and the actions they fire, drawn offscreen into $HALVO_ARTIFACT_DIR/faces/.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "drop/model/DropTexts.hpp"
#include "drop/model/DropWording.hpp"
#include "drop/screens/DropFaceRow.hpp"
#include "drop/screens/DropPeeks.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/watch/DropThumbnails.hpp"
#include "platform/crypto/Base64.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/ActivityFaceTable.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/faces/WingMeasure.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "notch/tests/FiredActions.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Send = DropSendPhase::Case;
using Arrive = DropArrivalState::Case;

const IslandHousing kDropPeeksHousing{200, 32, 10};
constexpr double kWidth = 452;

DropTransfer transfer(Send phase, bool group = false) {
  DropTransfer t;
  t.id = "t1";
  t.file = {"quarterly plan.pdf", 3'400'000, DropFileKind::pdf};
  t.to = group ? DropRecipient::toGroup("g1") : DropRecipient::toFriend("f1");
  t.toName = group ? "Design crew" : "ann";
  t.toHandle = DropHandle{"ann", 1234};
  t.hue = DropHue::blue;
  t.people = group ? 5 : 1;
  t.phase.kind = phase;
  t.phase.receipts.people = t.people;
  if (phase == Send::sending) {
    t.phase.sent = 1'428'000;
    t.phase.total = 3'400'000;
  }
  return t;
}

DropArrival arrival(Arrive state, DropFileKind kind = DropFileKind::pdf) {
  DropArrival a;
  a.id = "a1";
  a.file = {"report.pdf", 3'400'000, kind};
  a.fromID = "f1";
  a.fromHandle = {"Ann", 1234};
  a.hue = DropHue::pink;
  a.keptUntil = DropDate{} + std::chrono::seconds(1'798'365'600);
  a.state.kind = state;
  if (state == Arrive::downloading) {
    a.state.received = 1'200'000;
    a.state.total = 3'400'000;
  }
  if (state == Arrive::saved || state == Arrive::autoSaved) a.state.place = "/home/u/Downloads/Halvo Shared/Ann/report.pdf";
  if (state == Arrive::savedOnOtherMac) a.state.place = "Studio";
  return a;
}

using facetest::Fired;

// The notch's face table with Drop's row, as app/ fills it.
ActivityFaceTable dropPeeksFaces() {
  ActivityFaceTable faces;
  faces.add(ActivityContent::Kind::drop, dropFaceRow());
  return faces;
}

// The peek on the island's black, as the closed face draws it.
View onIsland(View peek, double height) {
  return ZStack(Alignment::top(), {View(Shape::roundedRect(22).fill(Palette::black)).frame(kWidth, height),
                                   peek.frame(kWidth, height, Alignment::top())})
      .frame(kWidth + 40, height + 24)
      .background(View(Color{0.28, 0.30, 0.36, 1}));
}

// Drop's wings as the closed face draws them, on the island's black: one wing's width, the
// whole width and the view.
struct DropWings {
  double wing = 0;
  double width = 0;
  View view;
};
DropWings dropWings(const DropActivity& drop, const ActivityFaceTable& faces) {
  LiveActivity a;
  a.id = "drop.wings";
  a.content = ActivityContent(drop);
  const double wing = ClosedPanes::wingMeasure(a.content, faces).wing();
  const double w = kDropPeeksHousing.width + 2 * wing;
  return {wing, w,
          View(ActivityWings{a, kDropPeeksHousing, FocusIn::Change::first, nullptr, &faces})
              .frame(w, kDropPeeksHousing.height, Alignment::top())
              .background(View(Palette::black))};
}

// A Drop store over the fake service, on a clock the test drives, with its autoplay off and
// its log lines kept.
struct FakeDropStore {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  FakeDropService* fake = nullptr;
  std::vector<std::string> lines;
  DropStore store{fakeChoice(), [this](const std::string& line) { lines.push_back(line); }};

  FakeDropStore() {
    if (fake) fake->setAutoplay(false);
  }
  DropStoreChoice fakeChoice() {
    DropStoreChoice choice;
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
      auto made = std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
      fake = made.get();
      return made;
    };
    return choice;
  }
};

TEST(DropPeeks, TheSendButtonFollowsThePhaseAndTheReceipts) {
  struct Case {
    const char* what;
    DropTransfer t;
    std::optional<std::string> button;
  };
  auto saved = transfer(Send::uploaded);
  saved.phase.receipts.saved = 1;
  auto group = transfer(Send::uploaded, true);
  group.phase.receipts.people = 3;
  group.phase.receipts.saved = 2;
  group.phase.receipts.dismissed = 1;
  auto groupWaiting = group;
  groupWaiting.phase.receipts.dismissed = 0;
  const std::vector<Case> cases = {
      {"going up", transfer(Send::sending), "Cancel"},
      {"offline", transfer(Send::waitingOffline), "Cancel"},
      {"encrypting", transfer(Send::encrypting), "Cancel"},
      {"up, nobody saved", transfer(Send::uploaded), "Unsend"},
      {"up, the friend saved", saved, std::nullopt},
      {"group: two saved, one dismissed", group, std::nullopt},
      {"group: one still to answer", groupWaiting, "Unsend"},
      {"failed", transfer(Send::failed), std::nullopt},
      {"cancelled", transfer(Send::cancelled), std::nullopt},
      {"unsent", transfer(Send::unsent), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dropSendButtonTitle(c.t), c.button) << c.what;
  EXPECT_EQ(dropSendEndSentence(transfer(Send::uploaded), true), "Unsent. ann never saw it.");
  EXPECT_EQ(dropSendEndSentence(transfer(Send::sending), false), "Cancelled. Nothing reached ann.");
  EXPECT_EQ(dropSendEndSentence(transfer(Send::uploaded, true), true), "Unsent. No one else in Design crew can get it now.");
  EXPECT_EQ(dropSendEndSentence(transfer(Send::encrypting, true), false), "Cancelled. Nothing reached Design crew.");
}

// Pressing the button fires cancel; what is said after depends on the owner's answer and
// on the phase at the press.
TEST(DropPeeks, CancelAndUnsendSayTheirSentenceOnlyWhenTheOwnerActed) {
  struct Case {
    DropTransfer t;
    const char* button;
    bool acted;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {transfer(Send::uploaded), "Unsend", true, {"Unsent. ann never saw it."}},
      {transfer(Send::encrypting, true), "Cancel", true, {"Cancelled. Nothing reached Design crew."}},
      {transfer(Send::sending), "Cancel", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Fired fired;
    if (!c.acted) fired.answer = ActivityOutcome::refused("it is done");
    std::vector<std::string> said;
    std::function<void(const std::string&)> say = [&](const std::string& text) { said.push_back(text); };
    const double h = DropSendPeek::height(c.t, kDropPeeksHousing);
    test::Harness peek(onIsland(View(DropSendPeek{c.t, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}}).env(facesenv::say, say), h),
                       {kWidth + 40, h + 24});
    peek.advance(1);
    peek.tap(test::byText(c.button));
    ASSERT_EQ(fired.actions.size(), 1u);
    EXPECT_EQ(fired.actions[0], ActivityAction(ActivityAction::Plain::cancel));
    EXPECT_EQ(said, c.said);
  }
}

TEST(DropPeeks, TheSendPeekShowsTheFileTheStagesAndTheFootnote) {
  Fired fired;
  const auto t = transfer(Send::sending);
  const double h = DropSendPeek::height(t, kDropPeeksHousing);
  test::Harness peek(onIsland(View(DropSendPeek{t, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}}), h),
                     {kWidth + 40, h + 24});
  peek.advance(1);
  EXPECT_TRUE(peek.writePNG(faceArtifact("peek-drop-send-uploading.png")));
  EXPECT_TRUE(peek.exists(test::byText("quarterly plan.pdf")));
  EXPECT_TRUE(peek.exists(test::byText("3.4 MB")));
  EXPECT_TRUE(peek.exists(test::byText("Encrypted on this Mac")));
  EXPECT_TRUE(peek.exists(test::byText("End-to-end encrypted. Only ann's Macs can open it.")));
  EXPECT_TRUE(peek.exists(test::byText("Cancel")));
  // Face and name stand apart by the band's own spacing.
  EXPECT_NEAR(peek.get(test::byText("ann")).frame().minX() - peek.get(test::byId("dropface")).frame().maxX(), 8, 0.5);
  // To a group of five: the subline says who else gets it.
  const auto g = transfer(Send::uploaded, true);
  const double gh = DropSendPeek::height(g, kDropPeeksHousing);
  test::Harness group(onIsland(View(DropSendPeek{g, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}}), gh),
                      {kWidth + 40, gh + 24});
  group.advance(1);
  EXPECT_TRUE(group.writePNG(faceArtifact("peek-drop-send-group.png")));
  EXPECT_TRUE(group.exists(test::byText("3.4 MB \u00B7 to the 5 others in it")));
  EXPECT_TRUE(group.exists(test::byText("Unsend")));
}

// A stage reads as one element, its title then its detail; the spinner and the bar add nothing.
TEST(DropPeeks, EachStageReadsAsOneElement) {
  using S = DropStep::State;
  struct Case {
    DropStep step;
    std::string label;
  };
  for (const auto& c : {Case{{"Uploading 42%", S::now, "1.4 of 3.4 MB", 0.42}, "Uploading 42%, 1.4 of 3.4 MB"},
                        Case{{"Encrypted on this Mac", S::done, std::nullopt, std::nullopt}, "Encrypted on this Mac"},
                        Case{{"Saved", S::todo, std::nullopt, std::nullopt}, "Saved"}}) {
    SCOPED_TRACE(c.label);
    test::Harness h(View(DropStageRow{c.step}).id("stage").frame(320, 60).background(Color::black()), {320, 60});
    h.advance(0.5);
    EXPECT_EQ(h.get(test::byId("stage")).label(), c.label);
  }
}

// Each state's rows: what the action row and the footer offer, and what they fire.
TEST(DropPeeks, TheArrivalPeekOffersWhatItsStateAllows) {
  using P = ActivityAction::Plain;
  struct Case {
    const char* name;
    Arrive state;
    std::vector<std::string> present, absent;
    const char* tap;  // none: nothing to press
    std::optional<ActivityAction> fires;
  };
  const std::vector<Case> cases = {
      {"new", Arrive::new_, {"Save", "or drag it out", "Always save from Ann"}, {"Show in Finder"}, "Save", P::saveFile},
      {"downloading", Arrive::downloading, {"Save", "Always save from Ann"}, {"Show in Finder"}, "Save", P::saveFile},
      {"other-mac", Arrive::savedOnOtherMac,
       {"Save here too", "Your Studio saved it. This Mac can save a copy too.",
        "The Mac that saves files is set in Settings \u203A Drop."},
       {"Always save from Ann"}, "Save here too", P::saveFile},
      {"saved", Arrive::saved, {"Show in Finder", "Ann sees that you saved it."}, {"Move to Trash", "Save"}, "Show in Finder",
       P::revealFile},
      {"auto-saved", Arrive::autoSaved, {"Move to Trash", "You save everything from Ann. Apps still ask."}, {"Save"},
       "Move to Trash", P::trashFile},
      {"saving", Arrive::saving, {}, {"Save", "Show in Finder", "Always save from Ann"}, nullptr, std::nullopt},
      {"deleted", Arrive::deleted, {"report.pdf"}, {"Save", "Show in Finder", "or drag it out"}, nullptr, std::nullopt},
      {"unsent", Arrive::unsent, {"report.pdf"}, {"Save", "Show in Finder", "or drag it out"}, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fired fired;
    const auto a = arrival(c.state);
    const double h = DropArrivalPeek::height(a, kDropPeeksHousing);
    test::Harness peek(onIsland(View(DropArrivalPeek{a, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, nullptr}), h),
                       {kWidth + 40, h + 24});
    peek.advance(1);
    EXPECT_TRUE(peek.writePNG(faceArtifact(std::string("peek-drop-arrival-") + c.name + ".png")));
    EXPECT_TRUE(peek.exists(test::byText("sent you a PDF")));
    for (const auto& t : c.present) EXPECT_TRUE(peek.exists(test::byText(t))) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(peek.exists(test::byText(t))) << t;
    if (!c.tap) continue;
    peek.tap(test::byText(c.tap));
    ASSERT_EQ(fired.actions.size(), 1u);
    EXPECT_EQ(fired.actions[0], *c.fires);
  }
}

TEST(DropPeeks, TheArrivalsWordsAndPlace) {
  EXPECT_EQ(dropArrivalBandText(DropFileKind::pdf), "sent you a PDF");
  EXPECT_EQ(dropArrivalBandText(DropFileKind::photo), "sent you a photo");
  for (auto k : {DropFileKind::zip, DropFileKind::text, DropFileKind::installer})
    EXPECT_EQ(dropArrivalBandText(k), "sent you a file");
  const std::string shared = "Downloads \u203A Halvo Shared \u203A ";
  DropArrivalState saved{Arrive::saved, 0, 0, "/home/u/Downloads/Halvo Shared/Ann/report.pdf", std::nullopt};
  EXPECT_EQ(dropSavedFolderParts(saved, "Ann"), std::make_pair(shared, std::string("Ann")));
  saved.place = "/home/u/Desktop/report.pdf";  // dragged out of the notch onto the desktop
  EXPECT_EQ(dropSavedFolderParts(saved, "Ann"), std::make_pair(std::string(), std::string("Desktop")));
  saved.place = "/home/u/Downloads/Halvo Shared/report.pdf";  // dragged out into Halvo Shared itself
  EXPECT_EQ(dropSavedFolderParts(saved, "Ann"), std::make_pair(std::string(), std::string("Halvo Shared")));
  saved.place = "/media/usb/Ann/report.pdf";  // a folder of the sender's name anywhere
  EXPECT_EQ(dropSavedFolderParts(saved, "Ann"), std::make_pair(shared, std::string("Ann")));
  EXPECT_EQ(dropSavedFolderParts({Arrive::saving, 0, 0, "", std::nullopt}, ""), std::make_pair(shared, std::string("friend")));
  EXPECT_EQ(dropNextTimeText("a/b"), "Next time it goes straight to " + shared + dropSenderFolderName("a/b"));
  // A download's line: its progress, then how long it is kept.
  const auto line = dropArrivalStatusLine(arrival(Arrive::downloading), DropDate{});
  EXPECT_TRUE(line.starts_with("1.2 of 3.4 MB \u00B7 Kept until ")) << line;
}

TEST(DropPeeks, TheAlwaysSaveSwitchFiresTheNewValue) {
  Fired fired;
  const auto a = arrival(Arrive::new_);
  const double h = DropArrivalPeek::height(a, kDropPeeksHousing);
  test::Harness peek(onIsland(View(DropArrivalPeek{a, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, nullptr}), h),
                     {kWidth + 40, h + 24});
  peek.advance(1);
  peek.tap(test::byLabel("Always save from Ann"));
  ASSERT_EQ(fired.actions.size(), 1u);
  EXPECT_EQ(fired.actions[0], ActivityAction(ActivityAction::AlwaysSave{true}));
}

// The switch reads the sender's always-save from the store's friends: once the owner has
// turned it on there, the peek shows it on, with nothing else about the arrival changing.
TEST(DropPeeks, TheAlwaysSaveSwitchFollowsTheFriendInTheStore) {
  FakeDropStore d;
  ASSERT_TRUE(d.fake);
  auto& [clock, loop, fake, lines, store] = d;
  store.refresh();
  auto& sender = fake->state().friends.front();
  sender.alwaysSave = false;
  store.refresh();
  auto a = arrival(Arrive::new_);
  a.fromID = sender.id;
  a.fromHandle = sender.handle;
  const std::string label = "Always save from " + sender.handle.name;
  // The owner of the activity, as the Drop provider answers the switch.
  std::vector<ActivityAction> fired;
  ActivityFire owner = [&](const ActivityAction& action) {
    fired.push_back(action);
    if (const auto* on = std::get_if<ActivityAction::AlwaysSave>(&action.value))
      platform::spawn(loop, store.setAlwaysSave(on->on, a.fromID));
    return ActivityOutcome::acted();
  };
  const double h = DropArrivalPeek::height(a, kDropPeeksHousing);
  test::Harness peek(onIsland(View(DropArrivalPeek{a, {kDropPeeksHousing, kWidth, FocusIn::Change::first, owner}, &store}), h),
                     {kWidth + 40, h + 24});
  peek.advance(1);
  ASSERT_EQ(peek.get(test::byLabel(label)).value(), "Off");
  peek.tap(test::byLabel(label));
  loop.runUntilIdle();
  ASSERT_EQ(fired.size(), 1u);
  ASSERT_TRUE(store.friendWith(a.fromID)->alwaysSave) << "the owner did not turn it on";
  peek.advance(0.5);
  EXPECT_EQ(peek.get(test::byLabel(label)).value(), "On");
}

bool dropPeeksNear(Color c, double r, double g, double b, double tol = 0.06) {
  return std::abs(c.r - r / 255) < tol && std::abs(c.g - g / 255) < tol && std::abs(c.b - b / 255) < tol;
}

// The decoded previews are kept by arrival until the table is full; the 18th empties it
// whole, so it then holds only that one.
TEST(DropPeeks, ThePreviewTableEmptiesWholeWhenFull) {
  DropPreviewTable table;
  auto picture = [] { return std::make_shared<const ImageBitmap>(); };
  std::vector<std::shared_ptr<const ImageBitmap>> kept;
  for (std::size_t i = 0; i < DropPreviewTable::kMost; ++i) {
    kept.push_back(picture());
    table.keep("a" + std::to_string(i), kept.back());
  }
  EXPECT_EQ(table.size(), DropPreviewTable::kMost);
  EXPECT_EQ(table.find("a0"), kept[0]);
  EXPECT_EQ(table.find("a16"), kept[16]);
  const auto eighteenth = picture();
  table.keep("a17", eighteenth);
  EXPECT_EQ(table.size(), 1u) << "emptied whole, not just its oldest";
  EXPECT_FALSE(table.find("a16"));
  EXPECT_EQ(table.find("a17"), eighteenth);
}

// A photo's picture fills its slot; an app's shows its icon even with picture data, and
// data that does not decode falls back to the icon.
TEST(DropPeeks, APhotoArrivalShowsItsPictureInTheSlot) {
  DropImage red{40, 30, std::vector<std::uint32_t>(40 * 30, 0xFFE02020)};
  const auto url = dropJpegDataURL(red);
  ASSERT_TRUE(url);
  const auto bytes = platform::base64Decode(std::string_view(*url).substr(url->find(',') + 1));
  ASSERT_TRUE(bytes);
  auto photo = arrival(Arrive::new_, DropFileKind::photo);
  photo.id = "photo-1";
  photo.preview = *bytes;
  const auto picture = dropArrivalPreviewImage(photo);
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->width, 0);
  auto app = photo;
  app.id = "app-1";
  app.file = {"Tool.AppImage", 3'000'000, DropFileKind::app};
  EXPECT_FALSE(dropArrivalPictureImage(app)) << "an app's slot shows its icon";
  EXPECT_TRUE(dropArrivalPreviewImage(app)) << "its drag still wears the picture it carries";
  auto broken = photo;
  broken.id = "photo-2";
  broken.preview = platform::Bytes{1, 2, 3};
  EXPECT_FALSE(dropArrivalPreviewImage(broken));

  Fired fired;
  const double h = DropArrivalPeek::height(photo, kDropPeeksHousing);
  test::Harness peek(onIsland(View(DropArrivalPeek{photo, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, nullptr}), h),
                     {kWidth + 40, h + 24});
  peek.advance(1);
  EXPECT_TRUE(peek.writePNG(faceArtifact("peek-drop-arrival-photo.png")));
  bool reddish = false;
  for (double x = 40; x < 190 && !reddish; x += 2)
    for (double y = kDropPeeksHousing.height + 12; y < kDropPeeksHousing.height + 120 && !reddish; y += 2) {
      const Color c = peek.pixel(x, y);
      reddish = c.r > 0.7 && c.g < 0.3 && c.b < 0.3;
    }
  EXPECT_TRUE(reddish) << "no picture in the slot";
  EXPECT_TRUE(peek.exists(test::byText("sent you a photo")));
}

// A waiting arrival's slot drags out as a promised file: nothing is written until the
// receiver names a place, where the store saves it; a saved one's slot does not drag.
TEST(DropPeeks, AWaitingArrivalDragsOutAsAPromiseSavedWhereItIsLetGo) {
  FakeDropStore d;
  ASSERT_TRUE(d.fake);
  auto& [clock, loop, fake, lines, store] = d;
  auto a = arrival(Arrive::new_);
  a.fromID = store.friends().front().id;
  a.fromHandle = store.friends().front().handle;
  fake->state().arrivals.push_back(a);
  store.refresh();

  Fired fired;
  const double h = DropArrivalPeek::height(a, kDropPeeksHousing);
  // The notch's record of a drag out, as the notch hands it to its faces.
  auto out = std::make_shared<OutboundDrag>();
  test::Harness peek(onIsland(View(DropArrivalPeek{a, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, &store}), h)
                         .env(facesenv::outboundDrag, out),
                     {kWidth + 40, h + 24});
  peek.advance(1);
  EXPECT_EQ(peek.get(test::byId("dropslot")).helpText(), "Drag report.pdf out of the notch");
  {
    // A press moved by a single point already drags the file out.
    const bool hadMain = platform::RunLoop::hasMain();
    if (!hadMain) platform::RunLoop::setMain(&loop);
    const Rect slot = peek.get(test::byId("dropslot")).frame();
    peek.pressAt({slot.minX() + 20, slot.minY() + 30});
    peek.moveTo({slot.minX() + 21, slot.minY() + 30});
    ASSERT_TRUE(peek.dragOut().has_value()) << "a one-point move starts the drag";
    // Its picture is drawn in the whole slot, held where the slot was pressed.
    EXPECT_EQ(peek.dragOut()->sourceSize, ui::Size(132, 99));
    EXPECT_EQ(peek.dragOut()->pressedAt, ui::Point(20, 30));
    EXPECT_TRUE(peek.dragOut()->promise.has_value());
    EXPECT_TRUE(peek.dragOut()->outsideOnly) << "the program's own windows are offered the promised file";
    EXPECT_TRUE(out->running.peek());
    peek.finishDragOut(false);
    EXPECT_FALSE(out->running.peek());
    peek.release();
    if (!hadMain) platform::RunLoop::setMain(nullptr);
  }

  // Ten drags started before any receiver asks: each holds its own promise, so the first
  // still delivers after the tenth began (nothing is shared that a tenth could empty).
  std::vector<ui::FilePromiseOut> started;
  for (int i = 0; i < 10; ++i) started.push_back(dropArrivalPromise(store, a, loop));
  const auto promise = started.front();
  EXPECT_EQ(promise.fileName, "report.pdf");
  EXPECT_TRUE(promise.cachePath.ends_with("/Dragged out/" + a.id + "/report.pdf")) << promise.cachePath;
  // A PDF carries no picture: the icon of its type follows the pointer.
  ASSERT_NE(promise.image, nullptr) << "no icon theme on this machine has a PDF icon";
  EXPECT_EQ(promise.image->width, FileIcons::kPixels);
  EXPECT_TRUE(fake->state().arrivals.back().state.kind == Arrive::new_);  // nothing written yet
  std::optional<bool> written;
  promise.deliver("/home/u/Desktop/report.pdf", [&](bool ok) { written = ok; });
  loop.runUntilIdle();
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written);
  EXPECT_EQ(fake->state().arrivals.back().state.kind, Arrive::saved);
  EXPECT_EQ(fake->state().arrivals.back().state.place, "/home/u/Desktop/report.pdf");
  // An arrival the store no longer has: the receiver hears it was not written.
  auto gone = a;
  gone.id = "gone";
  std::optional<bool> again;
  dropArrivalPromise(store, gone, loop).deliver("/home/u/Desktop/x.pdf", [&](bool ok) { again = ok; });
  loop.runUntilIdle();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  const auto saved = arrival(Arrive::saved);
  test::Harness done(onIsland(View(DropArrivalPeek{saved, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, &store}), h),
                     {kWidth + 40, h + 24});
  done.advance(1);
  EXPECT_FALSE(done.exists(test::byId("dropslot")));
}

// The wings: a face (in its ring while the file goes up), the name, and the status in the
// ink of its phase, with a check once settled.
TEST(DropPeeks, TheWingsShowTheFaceAndTheStatusInItsInk) {
  const ActivityFaceTable faces = dropPeeksFaces();
  auto savedByAnn = transfer(Send::uploaded);
  savedByAnn.phase.receipts.saved = 1;
  auto failed = transfer(Send::failed);
  failed.phase.failure = DropFailure{};
  struct Case {
    const char* name;
    DropActivity drop;
    bool settled;
    std::optional<std::array<double, 3>> ink;  // a colour only the status draws
  };
  const std::vector<Case> cases = {
      {"sending", DropActivity{transfer(Send::sending)}, false, std::nullopt},
      {"saved-by-friend", DropActivity{savedByAnn}, true, std::array<double, 3>{126, 226, 154}},
      {"failed", DropActivity{failed}, false, std::array<double, 3>{255, 159, 10}},
      {"arrival-auto-saved", DropActivity{arrival(Arrive::autoSaved)}, true, std::array<double, 3>{126, 226, 154}},
      {"arrival-new", DropActivity{arrival(Arrive::new_)}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dropIsSettled(c.drop), c.settled);
    const auto [wing, w, drawn] = dropWings(c.drop, faces);
    test::Harness h(drawn, {w, kDropPeeksHousing.height});
    h.advance(1);
    EXPECT_TRUE(h.writePNG(faceArtifact(std::string("wings-drop-") + c.name + ".png")));
    if (!c.ink) continue;
    bool found = false;
    for (double x = w - wing; x < w && !found; x += 0.5)
      for (double y = 4; y < kDropPeeksHousing.height - 4 && !found; y += 0.5)
        found = dropPeeksNear(h.pixel(x, y), (*c.ink)[0], (*c.ink)[1], (*c.ink)[2]);
    EXPECT_TRUE(found) << "no status ink on the right wing";
  }
}

// The looks not drawn elsewhere: a group's saved send and a link in the wings, a send
// waiting to be saved (Unsend) and one that failed, and an arrival that failed.
TEST(DropPeeks, GroupAndLinkWingsAndTheFailedAndUnsendPeeks) {
  const ActivityFaceTable faces = dropPeeksFaces();
  auto savedByGroup = transfer(Send::uploaded, true);
  savedByGroup.phase.receipts.saved = savedByGroup.people;
  DropLink link;
  link.id = "l1";
  link.file = {"deck.key", 9'000'000, DropFileKind::keynote};
  link.phase.kind = DropLinkPhase::Case::ready;
  link.phase.at = DropDate{} + std::chrono::seconds(1'798'452'000);
  struct Wing {
    const char* name;
    DropActivity drop;
    std::array<double, 3> ink;  // drawn only by the status words
  };
  const Wing wings[] = {
      {"saved-by-group", DropActivity{savedByGroup}, {126, 226, 154}},
      {"link", DropActivity{link}, {235, 235, 245}},
  };
  for (const auto& c : wings) {
    SCOPED_TRACE(c.name);
    const auto [wing, w, drawn] = dropWings(c.drop, faces);
    test::Harness h(drawn, {w, kDropPeeksHousing.height});
    h.advance(1);
    EXPECT_TRUE(h.writePNG(dropFaceArtifact(std::string("wings-") + c.name + ".png")));
    bool left = false, right = false;
    for (double x = 2; x < wing; x += 0.5)
      for (double y = 4; y < kDropPeeksHousing.height - 4; y += 0.5) left = left || (h.pixel(x, y).a > 0.5 && h.pixel(x, y).r > 0.3);
    for (double x = w - wing; x < w && !right; x += 0.5)
      for (double y = 4; y < kDropPeeksHousing.height - 4 && !right; y += 0.5)
        right = dropPeeksNear(h.pixel(x, y), c.ink[0], c.ink[1], c.ink[2], 0.12);
    EXPECT_TRUE(left) << "nothing drawn in the left wing";
    EXPECT_TRUE(right) << "no status words on the right wing";
  }

  struct Peek {
    const char* name;
    std::optional<DropTransfer> send;
    std::optional<DropArrival> arrival;
    std::string words;  // a text of that state
  };
  auto failed = transfer(Send::failed);
  failed.phase.failure = DropFailure{};
  auto failedArrival = arrival(Arrive::failed);
  failedArrival.state.failure = DropFailure{};
  const Peek peeks[] = {
      {"send-unsend", transfer(Send::uploaded), std::nullopt, "Unsend"},
      {"send-failed", failed, std::nullopt, dropStatusWord(failed)},
      {"arrival-failed", std::nullopt, failedArrival, DropActivity{failedArrival}.line()},
  };
  for (const auto& c : peeks) {
    SCOPED_TRACE(c.name);
    Fired fired;
    const double h = c.send ? DropSendPeek::height(*c.send, kDropPeeksHousing) : DropArrivalPeek::height(*c.arrival, kDropPeeksHousing);
    View peek = c.send ? View(DropSendPeek{*c.send, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}})
                       : View(DropArrivalPeek{*c.arrival, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, nullptr});
    test::Harness harness(onIsland(peek, h), {kWidth + 40, h + 24});
    harness.advance(1);
    EXPECT_TRUE(harness.writePNG(dropFaceArtifact("peek-" + std::string(c.name) + ".png")));
    EXPECT_TRUE(harness.exists(test::byTextContaining(c.words))) << c.words;
  }
}

// A video's picture stands in a 132 × 74 slot; an app shows its 84-point icon.
TEST(DropPeeks, AVideoShowsAWideSlotAndAnAppItsLargeIcon) {
  DropImage blue{64, 36, std::vector<std::uint32_t>(64 * 36, 0xFF2040E0)};
  const auto url = dropJpegDataURL(blue);
  ASSERT_TRUE(url);
  auto video = arrival(Arrive::new_, DropFileKind::video);
  video.id = "video-1";
  video.file.name = "clip.mp4";
  video.preview = *platform::base64Decode(std::string_view(*url).substr(url->find(',') + 1));
  auto app = arrival(Arrive::new_, DropFileKind::app);
  app.id = "app-2";
  app.file = {"Tool.AppImage", 3'000'000, DropFileKind::app};
  for (const auto& [name, a] : {std::pair{"video", video}, std::pair{"app", app}}) {
    SCOPED_TRACE(name);
    Fired fired;
    const double h = DropArrivalPeek::height(a, kDropPeeksHousing);
    test::Harness peek(onIsland(View(DropArrivalPeek{a, {kDropPeeksHousing, kWidth, FocusIn::Change::first, fired.sink()}, nullptr}), h),
                       {kWidth + 40, h + 24});
    peek.advance(1);
    EXPECT_TRUE(peek.writePNG(dropFaceArtifact(std::string("peek-arrival-") + name + ".png")));
    // The always-save note takes the pill's room before the switch: whole in its two lines.
    bool noteWhole = false;
    for (const auto& t : peek.drawnTexts())
      if (t.text.starts_with("Next time it goes straight to")) noteWhole = t.whole() && t.lines.size() <= 2;
    EXPECT_TRUE(noteWhole);
    if (a.file.kind == DropFileKind::video) {
      // The picture's blue rows: 74 points tall, not a photo's 99.
      double top = 1e9, bottom = -1;
      for (double y = 0; y < h; y += 1)
        for (double x = 40; x < 200; x += 4)
          if (dropPeeksNear(peek.pixel(x, y), 32, 64, 224, 0.2)) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      EXPECT_NEAR(bottom - top + 1, 74, 2);
    } else {
      const auto icon = peek.get(test::byType<DropFileIcon>()).frame();
      EXPECT_NEAR(icon.width(), 84, 0.5);
      EXPECT_NEAR(icon.height(), 84, 0.5);
    }
  }
}

// The ringed face of a send: an empty track, a third of the ring from the top, a full green
// ring; and a face no longer known is grey.
TEST(DropFaces, TheRingFollowsTheSendAndAnUnknownFaceIsGrey) {
  struct Case {
    const char* name;
    double fill;
    bool done;
    std::array<double, 3> top;  // the ring's ink at twelve o'clock
    std::optional<std::array<double, 3>> right;  // at three o'clock
  };
  const Case cases[] = {
      {"ring-0", 0, false, {46, 46, 46}, std::array<double, 3>{46, 46, 46}},
      {"ring-0.3", 0.3, false, {255, 255, 255}, std::array<double, 3>{255, 255, 255}},
      {"ring-full", 1, true, {48, 209, 88}, std::array<double, 3>{48, 209, 88}},
  };
  const DropFaceLook ann{DropHue::blue, "ann", false, "fan-friend:ann"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Harness h(ZStack({View(Palette::black), View(RingedFace{ann, c.fill, c.done, 40})}).frame(60, 60), {60, 60});
    h.advance(1);
    EXPECT_TRUE(h.writePNG(dropFaceArtifact(std::string("ringed-face-") + c.name + ".png")));
    // The ring's 2.2-wide stroke is centred on the 48-point box's edge, round (30, 30).
    EXPECT_TRUE(dropPeeksNear(h.pixel(30, 30 - 24), c.top[0], c.top[1], c.top[2], 0.15));
    if (c.right) {
      EXPECT_TRUE(dropPeeksNear(h.pixel(30 + 24, 30), (*c.right)[0], (*c.right)[1], (*c.right)[2], 0.15));
    }
    // Nothing of it is read out: the face beside the wings speaks for the send.
    const test::Query readOut{[](const ui::detail::Node& n) {
                                const NodeRef ref(const_cast<ui::detail::Node*>(&n));
                                return !ref.isHidden() && !ref.value().empty();
                              },
                              "a value read out"};
    EXPECT_FALSE(h.exists(readOut));
  }
  test::Harness grey(ZStack({View(Palette::black), View(DropFaceDisc{DropFaceLook{DropHue::gray, "gone", false, ""}, 40})})
                         .frame(60, 60),
                     {60, 60});
  grey.advance(1);
  EXPECT_TRUE(grey.writePNG(dropFaceArtifact("face-grey.png")));
  const Color c = grey.pixel(18, 30);
  EXPECT_LT(std::abs(c.r - c.b), 0.06);
  EXPECT_LT(std::abs(c.g - c.b), 0.06);
  EXPECT_GT(c.r, 0.2);
}

// A group's face is a rounded square, its continuous corners at 0.3 of the side: on each
// corner's diagonal it reaches past where a person's disc would end, and stops short of the
// square's own corner.
TEST(DropPeeks, AGroupsFaceIsARoundedSquareNotADisc) {
  const double side = 40;
  test::Harness h(ZStack(Alignment::topLeading(),
                         {View(Palette::black), View(DropFaceDisc{DropFaceLook{DropHue::green, "Design crew", true, "fan-group:g1"}, side})})
                      .frame(side, side),
                  {side, side});
  h.advance(1);
  EXPECT_TRUE(h.writePNG(dropFaceArtifact("face-group.png")));
  auto lit = [](Color c) { return c.g > 0.25; };
  const double disc = side / 2 * (1 - std::sqrt(0.5)), own = 0.3 * side * (1 - std::sqrt(0.5));
  for (const Point corner : {Point{0, 0}, Point{side, 0}, Point{side, side}, Point{0, side}}) {
    const double dx = corner.x == 0 ? 1 : -1, dy = corner.y == 0 ? 1 : -1;
    const double mid = (disc + own) / 2;
    EXPECT_TRUE(lit(h.pixel(corner.x + dx * (mid + 0.5), corner.y + dy * (mid + 0.5)))) << corner.x << "," << corner.y;
    EXPECT_FALSE(lit(h.pixel(corner.x + dx * 0.5, corner.y + dy * 0.5))) << corner.x << "," << corner.y;
  }
}

// The file-icon cache over a reader that paints every icon red, run by hand.
std::shared_ptr<const ImageBitmap> dropFileIconSolid(std::uint32_t argb, int side = 8) {
  auto b = std::make_shared<ImageBitmap>();
  b->width = b->height = side;
  b->pixels.assign(static_cast<std::size_t>(side * side), argb);
  return b;
}

struct DropFileIconsFixture {
  ui::test::ManualExecutor queue, main;
  std::vector<std::string> reads;
  std::set<std::string> missing;
  FileIcons icons{[this](const std::string& path) -> std::shared_ptr<const ImageBitmap> {
                    reads.push_back(path);
                    return missing.contains(path) ? nullptr : dropFileIconSolid(0xFFFF0000);
                  },
                  queue, main};
  void land() {
    queue.runAll();
    main.runAll();
  }
};

// A Drop file shows its kind's glyph until the icon of its type lands, then the icon; the
// read is of the type, so two names of one type read once.
TEST(FileIcons, ADropFileShowsItsKindsGlyphUntilItsTypesIconLands) {
  DropFileIconsFixture f;
  auto stage = [&](const DropFile& file) {
    return ZStack({View(Color::black()), View(DropFileIcon{file, 36, &f.icons})}).frame(40, 40);
  };
  ui::test::Harness a(stage({"beach.JPG", 1000, DropFileKind::photo}), {40, 40});
  ui::test::Harness b(stage({"dunes.jpg", 1000, DropFileKind::photo}), {40, 40});
  a.settle();
  b.settle();
  EXPECT_LT(a.pixel(20, 20).r, 0.9);  // the grey glyph, not the red icon
  f.land();
  a.settle();
  b.settle();
  EXPECT_EQ(f.reads, (std::vector<std::string>{"file.jpg"}));
  for (auto* h : {&a, &b}) {
    const auto c = h->pixel(20, 20);
    EXPECT_GT(c.r, 0.9);
    EXPECT_LT(c.g, 0.1);
  }
  // A type with no icon keeps the glyph of its kind.
  f.missing.insert("file.weird");
  ui::test::Harness c(stage({"thing.weird", 1, DropFileKind::zip}), {40, 40});
  c.settle();
  f.land();
  c.settle();
  EXPECT_LT(c.pixel(20, 20).r, 0.9);
  EXPECT_EQ(dropFileKindGlyph(DropFileKind::zip), Glyph::zip);
}

}  // namespace
}  // namespace halvo
