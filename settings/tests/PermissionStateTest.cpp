// The permission model's table and probes as this desktop answers them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <unistd.h>

#include "settings/PermissionState.hpp"

using namespace halvo;
using K = PermissionState::Status::Kind;

namespace {

// Pins what the permission model says for each kind: its texts, the status a probe gives, and the
// guidance and button title built from that status. Probes take a System whose callbacks and
// folder stand in for the desktop, so a test changes one answer and probes again. A state then
// goes through guided, which may swap its status for a guided phase, and the phase decides the fix
// and the button. The folder tests work on real directories under the test's temporary directory.
TEST(PermissionKinds, TextsAndRawValues) {
  EXPECT_EQ(title(PermissionKind::downloads), "Files and Folders");
  EXPECT_EQ(settingsAnchor(PermissionKind::screenRecording), "Privacy_ScreenCapture");
  EXPECT_EQ(purpose(PermissionKind::fullDisk), "Only for macOS notifications on the notch");
}

TEST(PermissionProbes, ThisDesktopsAnswers) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "perm-downloads";
  std::filesystem::create_directories(dir);
  PermissionState::System system;
  system.downloadsFolder = dir;
  system.calendarAccess = [] { return K::off; };
  system.soundServerHasSource = [] { return true; };
  // The second argument is the calendar's error text, which comes back in that state's detail.
  auto states = PermissionState::probeAll(system, std::string("no calendar store"));
  ASSERT_EQ(states.size(), 10u);
  // Indexes by the enum's own number, so it holds only while probeAll returns the states in
  // declaration order. The size check above must stay fatal, as it guards this index.
  auto of = [&](PermissionKind k) { return states[static_cast<std::size_t>(k)]; };
  // Of these, downloads follows the folder made above and microphone follows the sound source
  // callback; both change their answer further down.
  for (auto k : {PermissionKind::accessibility, PermissionKind::screenRecording, PermissionKind::fullDisk,
                 PermissionKind::automation, PermissionKind::downloads, PermissionKind::microphone})
    EXPECT_EQ(of(k).status.kind, K::granted) << toString(k);
  EXPECT_EQ(of(PermissionKind::calendar).status.kind, K::off);
  EXPECT_EQ(of(PermissionKind::calendar).detail, "macOS said: no calendar store");
  EXPECT_EQ(of(PermissionKind::bluetooth).status.kind, K::off);  // no adapter given
  EXPECT_TRUE(of(PermissionKind::bluetooth).detail);
  EXPECT_EQ(of(PermissionKind::reminders).status.kind, K::ask);

  // A missing folder is not a refusal: it reads onFirstUse, while one that exists but cannot be
  // listed reads off.
  system.downloadsFolder = dir / "missing";
  system.soundServerHasSource = [] { return false; };
  system.bluetoothAdapter = [] { return true; };
  EXPECT_EQ(PermissionState::probe(PermissionKind::downloads, system).status.kind, K::onFirstUse);
  EXPECT_EQ(PermissionState::probe(PermissionKind::microphone, system).status.kind, K::off);
  auto bt = PermissionState::probe(PermissionKind::bluetooth, system);
  EXPECT_EQ(bt.status.kind, K::granted);
  // The detail explains a missing adapter, so it goes once one is there.
  EXPECT_FALSE(bt.detail);
  // An empty calendar error adds nothing; a granted calendar never says what macOS said.
  system.calendarAccess = [] { return K::granted; };
  EXPECT_FALSE(PermissionState::probe(PermissionKind::calendar, system, std::string("x")).detail);
  // The status is ask here, so it is the empty text and not a grant that leaves the detail out.
  system.calendarAccess = [] { return K::ask; };
  EXPECT_FALSE(PermissionState::probe(PermissionKind::calendar, system, std::string()).detail);
}

// A Downloads folder this user may not list reads off, not granted.
TEST(PermissionProbes, ADownloadsFolderThatMayNotBeListedIsOff) {
  // Permission bits do not stop the superuser from reading, so the closed folder would still be
  // listed.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may list any folder";
  const auto dir = std::filesystem::path(::testing::TempDir()) / "perm-downloads-closed";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::none);
  PermissionState::System system;
  system.downloadsFolder = dir;
  EXPECT_EQ(PermissionState::probe(PermissionKind::downloads, system).status.kind, K::off);
  // Gives the rights back so that the folder can be listed and cleared again. EXPECT_EQ goes on
  // after a failure, so this runs either way.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
}

// Nothing asks for speech here: the recogniser is on this computer, on where its model is.
TEST(PermissionProbes, SpeechIsOnWhereTheRecognisersModelIsInstalled) {
  struct Case {
    std::function<bool()> installed;
    K status;
    std::optional<std::string> detail;
  };
  // The last case leaves the callback empty. Calling an empty std::function throws, so the probe
  // has to test it first and treat it as not installed.
  const Case cases[] = {
      {[] { return true; }, K::granted, std::nullopt},
      {[] { return false; }, K::off, "Off: the on-device speech model is not installed"},
      {nullptr, K::off, "Off: the on-device speech model is not installed"},
  };
  for (const auto& c : cases) {
    PermissionState::System system;
    system.speechModelInstalled = c.installed;
    const auto state = PermissionState::probe(PermissionKind::speech, system);
    EXPECT_EQ(state.status.kind, c.status);
    EXPECT_EQ(state.detail, c.detail);
    EXPECT_EQ(state.buttonTitle(false), "Open Settings") << "nothing to ask for";
  }
}

TEST(PermissionGuidance, OnlyTheThreeRelaunchKindsAndTheirFixes) {
  // Stands in for the phase lookup and gives the same phase whatever the kind.
  auto stale = [](PermissionKind, bool) { return PermissionPhase::stale; };
  PermissionState cal{PermissionKind::calendar, {K::ask, PermissionPhase::fresh}, std::string("d")};
  // Calendar takes no part in the relaunch guidance, so even a stale phase leaves the state as it
  // was, detail included.
  EXPECT_EQ(cal.guided(stale), cal);
  PermissionState ax{PermissionKind::accessibility, {K::granted, PermissionPhase::fresh}, std::string("d")};
  auto g = ax.guided(stale);
  EXPECT_EQ(g.status.kind, K::guided);
  // Guidance replaces the old detail along with the status.
  EXPECT_FALSE(g.detail);
  EXPECT_EQ(g.status.fix()->title, "Reset and allow again");
  // With the phase granted there is nothing to guide, and the state comes back unchanged.
  EXPECT_EQ(ax.guided([](PermissionKind, bool) { return PermissionPhase::granted; }), ax);

  struct Case {
    PermissionState state;
    bool asked;
    const char* title;
  };
  // asked matters for a calendar that can still ask: false gives the Allow title, true sends the
  // user to the settings. Bluetooth gets the settings title even when not asked. For a guided
  // state the title follows the phase.
  for (auto c : {Case{{PermissionKind::calendar, {K::ask}, {}}, false, "Allow\u2026"},
                 Case{{PermissionKind::calendar, {K::ask}, {}}, true, "Open Settings"},
                 Case{{PermissionKind::bluetooth, {K::ask}, {}}, false, "Open Settings"},
                 Case{{PermissionKind::fullDisk, {K::guided, PermissionPhase::needsRelaunch}, {}}, false, "Relaunch Halvo"},
                 Case{{PermissionKind::fullDisk, {K::guided, PermissionPhase::resetting}, {}}, false, "Resetting\u2026"},
                 Case{{PermissionKind::fullDisk, {K::guided, PermissionPhase::resetDone}, {}}, false, "Open Settings"},
                 Case{{PermissionKind::fullDisk, {K::off}, {}}, false, "Open Settings"}})
    EXPECT_EQ(c.state.buttonTitle(c.asked), c.title) << toString(c.state.kind);
  EXPECT_TRUE((PermissionState::Status{K::guided, PermissionPhase::resetting}.fix()->busy));
  // A plain off has no fix, so callers must test the result before using it.
  EXPECT_FALSE((PermissionState::Status{K::off}.fix()));
}

}  // namespace
