/*
 * Mounts the saved-hosts screen in a harness, taps and types in it, and checks what it shows and
 * what it does to its surroundings. The fixture gives a HostsStore in-memory services for the
 * keychain, the terminals and the log, while the ssh config is a real file in a temporary folder.
 * Controls report their frames to a probe by name; tests tap the middle of such a frame, move time
 * on until feedback appears or runs out, then read the store, the keychain map, the opened paths
 * and the log. Two tests read drawn pixels as well.
 */
#include "notch/modules/HostsScreen.hpp"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/TempDir.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using namespace ui;

std::string hostsArtifact(const std::string& name) {
  return (halvo::platform::testing::artifactFolder("hosts") / name).string();
}

// PanelFixture is a base, so its `defaults` exists before the constructor below uses it. The store
// is given a pointer to `terminals` and callbacks that write to other members. It is declared
// after them and so let go first; screens share it too, and tests keep those as locals that end
// before the fixture does.
struct HostsScreenFixture : ::testing::Test, halvo::test::PanelFixture {
  platform::testing::TempDir dir;
  MemoryTerminalApps terminals;
  std::map<std::string, std::string> keychain;
  std::vector<std::string> lines, opened;
  int ticks = 0;
  bool live = true;
  std::shared_ptr<HostsStore> store;
  std::shared_ptr<DevProbe> probe = std::make_shared<DevProbe>();

  HostsScreenFixture() {
    fs::create_directories(dir / "ssh");
    terminals.installed[HostTerminal::terminal] = true;
    terminals.installed[HostTerminal::warp] = true;
    HostsStore::Services s;
    s.defaults = defaults.get();
    s.sshDirectory = dir / "ssh";
    s.home = dir.path();
    s.terminals = &terminals;
    // An account that was never written gives no value. One that was overwritten with empty text,
    // as deleting a host does, gives an empty string instead.
    s.readPassword = [this](const std::string& a) -> std::optional<std::string> {
      auto it = keychain.find(a);
      return it == keychain.end() ? std::nullopt : std::optional(it->second);
    };
    s.writePassword = [this](const std::string& v, const std::string& a) {
      keychain[a] = v;
      return true;
    };
    s.copySecret = [](const std::string&) { return true; };
    s.copyText = [](const std::string&) {};
    s.log = [this](const std::string& l) { lines.push_back(l); };
    store = std::make_shared<HostsStore>(std::move(s));
  }
  DevActs acts() {
    // These are the live acts with their outward calls replaced, so the refusal outside the
    // running app comes from the code under test. `live` is read at the time of the act, not when
    // the screen is made.
    auto a = DevActs::live({.isLive = [this] { return live; },
                            .openWithDesktop = [this](const std::string& p) {
                              opened.push_back(p);
                              return true;
                            },
                            .bringForward = {},
                            .log = [this](const std::string& l) { lines.push_back(l); }});
    a.tick = [this] { ++ticks; };
    return a;
  }
  std::unique_ptr<ui::test::Harness> screen() {
    auto h = std::make_unique<ui::test::Harness>(
        ZStack(std::vector<View>{View(Color{0, 0, 0, 1}), View(HostsScreen{})
                                                              .env(devenv::hostsStore, store)
                                                              .env(devenv::devActs, acts())
                                                              .env(devenv::devProbe, probe)
                                                              .environmentObject(vm)}),
        Size{560, 420});
    h->settle();
    h->advance(1);
    return h;
  }
  // Taps the middle of the control the probe knows by that name.
  void tapProbe(ui::test::Harness& h, const std::string& name) {
    // A failed ASSERT leaves just this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(probe->frames.contains(name)) << name;
    const auto f = probe->frames.at(name);
    h.tapAt({f.midX(), f.midY()});
  }
  SSHProfile saved(std::string host, std::string user = "", int port = 22) {
    SSHProfile p;
    p.name = host;
    p.host = std::move(host);
    p.user = std::move(user);
    p.port = port;
    return p;
  }
};

TEST_F(HostsScreenFixture, EmptyScreenOffersToAddAHost) {
  auto h = screen();
  EXPECT_TRUE(h->exists(ui::test::byText("No hosts yet. Save a server once, connect from the notch forever.")));
  EXPECT_EQ(h->findAll(ui::test::byText("Add host")).size(), 1u) << "no header: the empty state's action only";
  EXPECT_TRUE(h->exists(ui::test::byText("Opens in")));
  EXPECT_TRUE(h->writePNG(hostsArtifact("screen-empty.png")));
  h->tap(ui::test::byText("Add host"));
  h->advance(1);
  EXPECT_TRUE(store->draftIsNew.peek());
  EXPECT_TRUE(h->exists(ui::test::byText("New host")));
}

// Signing in with the agent shows no key or password field, and leaves no room for one:
// "Opens in" stands the form's 12 points below the sign-in choice.
TEST_F(HostsScreenFixture, WithTheAgentNoFieldStandsBetweenTheSignInChoiceAndTheTerminals) {
  auto h = screen();
  h->tap(ui::test::byText("Add host"));
  h->advance(1);
  ASSERT_TRUE(h->exists(ui::test::byText("New host")));
  // The gap runs from the bottom of the choice to the top of the caption's text. Twelve points,
  // give or take 1.5, leave no space for a hidden field or a second gap between them.
  const double choiceBottom = h->get(ui::test::byLabel("Sign in with")).frame().maxY();
  const auto opensIn = h->findAll(ui::test::byText("Opens in"));
  ASSERT_FALSE(opensIn.empty());
  // The caption's text sits a point inside its line.
  EXPECT_NEAR(opensIn.front().frame().minY() - choiceBottom, 12, 1.5);
  EXPECT_FALSE(h->exists(ui::test::byText("Key file")));
  EXPECT_FALSE(h->exists(ui::test::byText("Kept in your Keychain")));
}

TEST_F(HostsScreenFixture, RowsNoticesAndTheirFeedback) {
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // screen reads it.
  std::ofstream(dir / "ssh" / "config") << "Host db\n HostName 10.0.0.7\n User me\n";
  // This host signs in with a password, but none is stored for it, so connecting gives the line
  // about the missing password.
  auto pw = saved("vault", "ada", 2222);
  pw.auth = SSHProfile::Auth::password;
  auto copy = saved("copy");
  // This profile names its own terminal, where the command is copied for pasting. A host that
  // names none uses the default, as the label of the ssh config row shows.
  copy.terminalID = "dev.warp.Warp-Stable";
  store->upsert(pw, std::nullopt);
  store->upsert(copy, std::nullopt);
  store->setTeamHosts({TeamHost{"t1", "Team box", "box.example.net", "ops", 2200}});
  store->loadFailure = std::string("Halvo couldn't read your saved hosts. Saving a host starts the list again.");
  auto h = screen();
  EXPECT_TRUE(h->exists(ui::test::byText("4 hosts")));
  EXPECT_TRUE(h->exists(ui::test::byText("Team")));
  EXPECT_TRUE(h->exists(ui::test::byText("ssh config")));
  EXPECT_TRUE(h->exists(ui::test::byLabel("me@10.0.0.7 \u00b7 Terminal")));
  EXPECT_TRUE(h->exists(ui::test::byText("Halvo couldn't read your saved hosts. Saving a host starts the list again.")));
  EXPECT_TRUE(probe->frames.contains("hosts.connect.ssh-config:db"));
  EXPECT_TRUE(probe->frames.contains("hosts.edit." + pw.id.toString()));
  EXPECT_TRUE(probe->frames.contains("hosts.config.ssh-config:db"));
  EXPECT_FALSE(probe->frames.contains("hosts.edit.team:t1")) << "a team row has no edit button";

  // This connect fails, and the next tap follows with no time in between. The failure's line can't
  // have run out by itself, so its absence below means that the second line took its place.
  tapProbe(*h, "hosts.connect." + pw.id.toString());
  EXPECT_EQ(ticks, 1);
  tapProbe(*h, "hosts.connect." + copy.id.toString());
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Command copied, paste in Warp")));
  EXPECT_FALSE(h->exists(ui::test::byText("No password stored for this host. Edit the profile to set one.")))
      << "a later row's line replaces the earlier one";
  EXPECT_TRUE(h->writePNG(hostsArtifact("screen-rows-feedback.png")));
  tapProbe(*h, "hosts.connect." + pw.id.toString());
  h->advance(0.5);
  EXPECT_TRUE(h->writePNG(hostsArtifact("screen-rows-failure.png")));
  h->tap(ui::test::byLabel("Open ~/.ssh/config"));
  EXPECT_EQ(opened, std::vector<std::string>{(dir / "ssh" / "config").string()});

  // Opening the stream empties the old file. In UTF-8 the byte 0xE9 starts a three-byte sequence,
  // which the newline after it can't continue, so the text is not valid.
  std::ofstream(dir / "ssh" / "config") << "Host caf\xe9\n";
  auto again = screen();
  EXPECT_TRUE(again->exists(ui::test::byText("Couldn't read ~/.ssh/config: it isn't UTF-8 text")));
  EXPECT_TRUE(again->writePNG(hostsArtifact("screen-notices.png")));
}

// The "ssh config" badge's 1-point line lies on the capsule's outline, half outside it and
// half inside: drawn four times over, the line shows above the outline and ends half a
// point below it.
TEST_F(HostsScreenFixture, TheSshConfigBadgesLineIsCentredOnItsOutline) {
  std::ofstream(dir / "ssh" / "config") << "Host db\n HostName 10.0.0.7\n";
  auto h = screen();
  // The badge's outline: the shape drawn around its label.
  const Rect label = h->get(ui::test::byText("ssh config")).frame();
  std::optional<Rect> outline;
  // Larger shapes can lie behind the label as well, so the width limit keeps those less than 20
  // points wider than the text. If several fit, the last one is taken.
  for (const auto& shape : h->findAll(ui::test::byTypeName("ShapeImpl")))
    if (shape.frame().contains(Point{label.midX(), label.midY()}) && shape.frame().width() < label.width() + 20) outline = shape.frame();
  ASSERT_TRUE(outline) << h->tree();
  const double top = outline->minY();
  // At four pixels to the point, the one-point line is four pixels high, two on either side of the
  // outline, so each half can be sampled by itself.
  constexpr int k = 4;
  const int w = 560 * k, height = 420 * k;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, height);
  cairo_t* cr = cairo_create(surface);
  h->host().render(cr, k);
  cairo_destroy(cr);
  // Cairo needs a flush before the pixels are read directly, as drawing may still be pending.
  cairo_surface_flush(surface);
  // The red of the pixel at the badge's middle, `y` points down.
  auto red = [&](double y) {
    // Points become pixels by the factor 4, rounded down. With the outline at 100, the line covers
    // rows 398 to 401. The sample at 99.7 falls in row 398, in its outer half, and the one at
    // 100.8 in row 403, past its inner end.
    const int px = static_cast<int>(outline->midX() * k), py = static_cast<int>(std::floor(y * k));
    // The row is found by the stride in bytes, which may be more than the width needs, and the
    // pixel within it by 32-bit words. ARGB32 keeps alpha in the top byte and red in the next,
    // hence the shift by 16.
    const auto word =
        reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) + py * cairo_image_surface_get_stride(surface))[px];
    return static_cast<int>(word >> 16 & 0xFF);
  };
  const int ground = red(top - 3);
  EXPECT_GT(red(top - 0.3), ground + 8) << "half the line lies outside the outline";
  EXPECT_LE(red(top + 0.8), ground + 2) << "and it ends half a point inside";
  cairo_surface_destroy(surface);
}

TEST_F(HostsScreenFixture, ConnectingOutsideTheLaunchedAppIsRefused) {
  live = false;
  auto p = saved("h");
  store->upsert(p, std::nullopt);
  auto h = screen();
  tapProbe(*h, "hosts.connect." + p.id.toString());
  h->advance(0.5);
  EXPECT_TRUE(h->exists(ui::test::byText("Connecting works only in the running app.")));
  EXPECT_TRUE(terminals.starts.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Halvo hosts: a connect outside the live app was refused"), lines.end());
  acts().openSSHConfig(*store);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(lines.back(), "Halvo hosts: opening ~/.ssh/config outside the live app was refused");
  acts().open("https://github.com/team/app/pull/41?tab=files");
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(lines.back(), "Halvo pull requests: opening https://github.com/team/app/pull/41?tab=files outside the live app was refused")
      << "the bare address, unquoted";
  // With the half second above, this makes 5.5 seconds since the tap, just past the five that the
  // line stays.
  h->advance(5);
  EXPECT_FALSE(h->exists(ui::test::byText("Connecting works only in the running app."))) << "five seconds later";
}

// Two connects of one row that give the same line: the first one's wait ends it.
TEST_F(HostsScreenFixture, TheSameLineTwiceEndsWithTheFirstWait) {
  auto p = saved("h");
  p.terminalID = "dev.warp.Warp-Stable";
  store->upsert(p, std::nullopt);
  auto h = screen();
  const auto connect = "hosts.connect." + p.id.toString();
  const auto copied = ui::test::byText("Command copied, paste in Warp");
  tapProbe(*h, connect);
  h->advance(3);
  tapProbe(*h, connect);
  // This is 5.1 seconds after the first tap but 2.1 after the second. Had the second tap started
  // the wait anew, the line would still be showing.
  h->advance(2.1);
  EXPECT_FALSE(h->exists(copied));
}

// Text that only falls back to 22 empties the field to its placeholder; a number that is the
// port stays as typed, so typing 2222 passes "22" without losing it.
TEST_F(HostsScreenFixture, ThePortFieldReadsBackWhatItStored) {
  struct Case {
    const char* typed;
    int port;
    bool keepsText;
  };
  // Typed a character at a time: "65536" passes 6553, which stays, then empties.
  const Case cases[] = {{"0", 22, false},   {"65536", 22, false}, {"99999", 22, false},
                        {"22a", 22, false}, {"2222", 2222, true}, {"22", 22, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto h = screen();
    store->beginDraft(std::nullopt);
    h->advance(1);
    h->tap(ui::test::byText("22"));
    h->type(c.typed);
    h->settle();
    EXPECT_EQ(store->draft.peek()->port, c.port);
    // For "22a" the field still holds 22 after two characters. The letter then makes it no number,
    // so the text goes and the port falls back to 22.
    EXPECT_EQ(h->exists(ui::test::byText(c.typed)), c.keepsText);
    EXPECT_TRUE(h->exists(ui::test::byText(c.keepsText ? c.typed : "22"))) << "the placeholder shows once emptied";
    store->cancelDraft();
  }
}

TEST_F(HostsScreenFixture, TheFormEditsTheDraftAndPinsThePanel) {
  auto h = screen();
  store->beginDraft(std::nullopt);
  h->advance(1);
  EXPECT_TRUE(h->exists(ui::test::byText("New host")));
  EXPECT_TRUE(vm->pinnedOpen.peek()) << "the form keeps the panel open while it is shown";
  EXPECT_TRUE(probe->frames.contains("hosts.field.name"));
  EXPECT_TRUE(probe->frames.contains("hosts.chip.default"));
  EXPECT_FALSE(h->exists(ui::test::byText("Delete host")));
  h->key(Key::returnKey);
  h->settle();
  EXPECT_TRUE(store->draft.peek()) << "Return with no host does nothing";

  h->tap(ui::test::byText("203.0.113.10"));
  h->type("u.example.net");
  h->tap(ui::test::byText("22"));
  // This passes 7000, a good port, on the way; the last digit takes it over 65535, and the port
  // goes back to 22.
  h->type("70000");
  h->settle();
  EXPECT_EQ(store->draft.peek()->port, 22) << "a port out of range is 22";
  for (int i = 0; i < 5; ++i) h->key(Key::backspace);
  // Settling after each digit lets the form write the port back in between: 2, 22, 222, 2222. At
  // the second digit the port equals the default, and the text has to stay for the rest to follow
  // it.
  for (const char* digit : {"2", "2", "2", "2"}) {
    h->type(digit);
    h->settle();
  }
  EXPECT_EQ(store->draft.peek()->port, 2222) << "typed a digit at a time, 22 on the way does not empty the field";
  h->tap(ui::test::byText("Password"));
  h->advance(1);
  EXPECT_TRUE(h->exists(ui::test::byText("Kept in your Keychain")));
  h->tap(ui::test::byLabel("iTerm2 isn't installed"));
  EXPECT_FALSE(store->draft.peek()->terminalID) << "a missing terminal can't be picked";
  h->tap(ui::test::byLabel("Warp"));
  EXPECT_EQ(store->draft.peek()->terminalID, "dev.warp.Warp-Stable");
  h->advance(1);
  EXPECT_TRUE(h->writePNG(hostsArtifact("form-new.png")));
  h->tap(ui::test::byText("Kept in your Keychain"));
  h->type("pw");
  h->key(Key::returnKey);
  h->advance(1);
  ASSERT_EQ(store->profiles.peek().size(), 1u);
  // A copy, since deleting the host below empties the list it came from.
  const auto p = store->profiles.peek().front();
  EXPECT_EQ(keychain.at(p.passwordAccount()), "pw");
  EXPECT_FALSE(h->exists(ui::test::byText("New host")));
  h->advance(3);
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "the pin it set goes with it";

  tapProbe(*h, "hosts.edit." + p.id.toString());
  h->advance(1);
  EXPECT_TRUE(h->exists(ui::test::byText("Edit host")));
  EXPECT_TRUE(h->exists(ui::test::byText("Unchanged unless retyped")));
  EXPECT_TRUE(h->writePNG(hostsArtifact("form-edit.png")));
  h->tap(ui::test::byText("Delete host"));
  h->advance(1);
  EXPECT_TRUE(store->profiles.peek().empty());
  // Deleting writes empty text over the password. The entry stays in this map, so `at` still finds
  // it.
  EXPECT_TRUE(keychain.at(p.passwordAccount()).empty());
}

TEST_F(HostsScreenFixture, AFormThatFoundThePanelPinnedLeavesItPinned) {
  // Pinned before the form opens, so the pin is not the form's own and must survive the draft
  // being cancelled.
  vm->pinnedOpen = true;
  auto h = screen();
  store->beginDraft(std::nullopt);
  h->advance(1);
  store->cancelDraft();
  h->advance(1);
  EXPECT_TRUE(vm->pinnedOpen.peek());
}

// The probe's frames drawn over the screen: the chosen chip and a failure's red line.
struct ProbeOverlay {
  std::shared_ptr<DevProbe> probe;
  // A change in the probe's frames does not redraw the overlay. Its body reads this value, so
  // setting it runs the body again with the frames of that moment.
  std::shared_ptr<platform::Published<int>> redraw;
  std::vector<std::string> names;
  View body(Ctx&) const {
    (void)redraw->get();
    std::vector<View> marks{View(Color{0, 0, 0, 0})};
    for (const auto& n : names) {
      const auto it = probe->frames.find(n);
      // A name without a frame is passed over, as the feedback line's is until a connect has given
      // one.
      if (it == probe->frames.end()) continue;
      const auto& f = it->second;
      marks.push_back(Shape::rect()
                          .stroke(Color{0.2, 1, 0.4, 1}, 1.5)
                          .frame(f.width(), f.height())
                          .offset(f.minX(), f.minY()));
    }
    // The overlay lies on top, so without this it could take the taps meant for the controls
    // beneath it.
    return ZStack(Alignment::topLeading(), std::move(marks)).allowsHitTesting(false);
  }
};

TEST_F(HostsScreenFixture, ProbesMarkTheChosenChipAndTheFeedbackLine) {
  auto p = saved("vault", "ada");
  p.auth = SSHProfile::Auth::password;
  store->upsert(p, std::nullopt);
  auto redraw = std::make_shared<platform::Published<int>>(0);
  const std::vector<std::string> names{"hosts.chip.com.apple.Terminal", "hosts.said." + p.id.toString(),
                                       "hosts.connect." + p.id.toString()};
  ui::test::Harness h(ZStack(std::vector<View>{View(Color{0, 0, 0, 1}),
                                               View(HostsScreen{})
                                                   .env(devenv::hostsStore, store)
                                                   .env(devenv::devActs, acts())
                                                   .env(devenv::devProbe, probe)
                                                   .environmentObject(vm),
                                               View(ProbeOverlay{probe, redraw, names})}),
                      Size{560, 260});
  h.settle();
  h.advance(1);
  tapProbe(h, "hosts.connect." + p.id.toString());
  h.advance(0.5);
  ASSERT_TRUE(probe->frames.contains("hosts.said." + p.id.toString())) << "the line carries its probe";
  const auto line = probe->frames.at("hosts.said." + p.id.toString());
  int red = 0;
  for (double x = line.minX(); x < line.maxX(); x += 1)
    for (double y = line.minY(); y < line.maxY(); y += 1) {
      const auto c = h.pixel(x, y);
      if (c.r > 0.6 && c.g < 0.4 && c.b < 0.4) ++red;
    }
  EXPECT_GT(red, 50) << "a failure's line is drawn red";
  // The feedback line has a frame by now, so the overlay is drawn again to mark it in the picture.
  // The red pixels were counted first, before a green mark could cover some of them.
  redraw->set(1);
  h.advance(0.2);
  EXPECT_TRUE(h.writePNG(hostsArtifact("screen-probes.png")));
}

TEST_F(HostsScreenFixture, PickingTheChosenChipAgainDoesNothing) {
  auto h = screen();
  // Terminal is the choice while nothing is stored. Tapping it gives no tick and leaves the key
  // unset, so the default is not written down as a choice.
  h->tap(ui::test::byLabel("Terminal"));
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(defaults->stringForKey(HostsStore::kDefaultTerminalKey));
  h->tap(ui::test::byLabel("Warp"));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(defaults->stringForKey(HostsStore::kDefaultTerminalKey), "dev.warp.Warp-Stable");
}

// A probe mark renamed in place keeps its frame, under the new name.
TEST(DevProbeMarks, ARenameInPlaceKeepsTheFrameUnderTheNewName) {
  auto probe = std::make_shared<DevProbe>();
  auto name = std::make_shared<platform::Published<std::string>>(std::string("first"));
  // The body reads the name, so setting it runs the body again and hands the mark a new name,
  // while the view around it stays the same.
  struct Root {
    std::shared_ptr<platform::Published<std::string>> name;
    ui::View body(ui::Ctx&) const { return ui::View(ui::Color::white()).frame(40, 20).modifier(DevProbeMark{name->get()}); }
  };
  ui::test::Harness h(ui::View(Root{name}).env(devenv::devProbe, probe), {100, 50});
  h.settle();
  ASSERT_TRUE(probe->frames.contains("first"));
  name->set("second");
  h.settle();
  // The view keeps its size and place, so a changed frame can't be what fills in the new name. The
  // rename itself has to carry the frame over and drop the old entry.
  EXPECT_FALSE(probe->frames.contains("first"));
  EXPECT_TRUE(probe->frames.contains("second")) << "renamed in place, the mark lost its frame";
}

}  // namespace
}  // namespace halvo
