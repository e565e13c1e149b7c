/*
 * Checks the names, control words and BeaconState text format as plain value functions, with no
 * bus involved. BeaconState::parse reads the text that wirePayload writes, and shouldPost compares
 * two such texts to decide whether the second is news. The table tests stream the input into the
 * failure message, so a failing row can be told from its neighbours.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quorvokit/QuorvoApp.hpp"

using namespace halvo;

TEST(QuorvoApp, IdentitiesAndNames) {
  EXPECT_EQ(bundleID(QuorvoApp::vidlo), "com.pelk27w.vidlo");
  EXPECT_EQ(beaconName(QuorvoApp::parlo), "app.parlo.recording");
  EXPECT_EQ(controlName(QuorvoApp::vidlo), "app.vidlo.control");
  EXPECT_EQ(filedName(QuorvoApp::halvo), "app.halvo.filed");
  EXPECT_TRUE(supportedControlVerbs(QuorvoApp::halvo).empty());
  EXPECT_EQ(supportedControlVerbs(QuorvoApp::parlo),
            (std::vector{ControlVerb::record, ControlVerb::stop, ControlVerb::pause, ControlVerb::resume}));
  EXPECT_EQ(controlVerbFromString("retake"), ControlVerb::retake);
  // Matching is exact: a capital letter or a trailing blank is enough to refuse a word.
  for (const char* bad : {"Record", "jump", "", "stop "}) EXPECT_FALSE(controlVerbFromString(bad)) << bad;
  for (auto app : allQuorvoApps) EXPECT_EQ(quorvoAppFromString(toString(app)), app);
  for (const char* bad : {"Halvo", "vidlo ", "", "quorvo"}) EXPECT_FALSE(quorvoAppFromString(bad)) << bad;
}

// Spaces around and between the words are forgiven, a tab is not. The number may carry a sign or a
// fraction but no exponent or hex form, and 1e12 is the last value taken. Nothing is reported as
// an error: whatever cannot be read comes back as idle.
TEST(BeaconState, ParsingIsStrict) {
  struct Case {
    const char* text;
    BeaconState state;
  } cases[] = {
      {"rolling 120", BeaconState::rollingSinceEpoch(120)},
      {"rolling  120", BeaconState::rollingSinceEpoch(120)},
      {" rolling 120 ", BeaconState::rollingSinceEpoch(120)},
      {"rolling -5", BeaconState::rollingSinceEpoch(-5)},
      {"rolling 1000000000000", BeaconState::rollingSinceEpoch(1e12)},
      {"rolling 1.5", BeaconState::rollingSinceEpoch(1.5)},
      {"rolling", BeaconState::idle()},
      {"rolling 1 2", BeaconState::idle()},
      {"rolling 1e13", BeaconState::idle()},
      {"rolling 1e3", BeaconState::idle()},
      {"rolling 1000000000001", BeaconState::idle()},
      {"rolling inf", BeaconState::idle()},
      {"rolling nan", BeaconState::idle()},
      {"rolling 0x10", BeaconState::idle()},
      {"rolling\t120", BeaconState::idle()},
      {"paused 12.5", BeaconState::paused(12.5)},
      {"paused 0", BeaconState::paused(0)},
      {"paused -1", BeaconState::idle()},
      {"PAUSED 3", BeaconState::idle()},
      {"", BeaconState::idle()},
      {"recording", BeaconState::idle()},
      {"idle", BeaconState::idle()},
  };
  for (const auto& c : cases) EXPECT_EQ(BeaconState::parse(c.text), c.state) << c.text;
}

// Cutting is toward zero, not down: -5.7 gives -5 where a floor would give -6. A value too large
// for 64 bits is held at the largest signed integer and NaN becomes 0.
TEST(BeaconState, WirePayloadCutsTowardZero) {
  EXPECT_EQ(BeaconState::paused(12.9).wirePayload(), "paused 12");
  EXPECT_EQ(BeaconState::idle().wirePayload(), "idle");
  EXPECT_EQ(BeaconState::rollingSinceEpoch(-5.7).wirePayload(), "rolling -5");
  EXPECT_EQ(BeaconState::rollingSinceEpoch(1e300).wirePayload(), "rolling 9223372036854775807");
  EXPECT_EQ(BeaconState::rollingSinceEpoch(std::nan("")).wirePayload(), "rolling 0");
  // 900 milliseconds past the second, so rounding to nearest would end in 601.
  const auto since = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'767'225'600'900));
  EXPECT_EQ(BeaconState::rolling(since).wirePayload(), "rolling 1767225600");
}

// One second of difference between two rolling texts counts as the same start; paused values get
// no such slack. An empty previous text means nothing was posted yet.
TEST(BeaconState, OnlyChangesAreWorthPosting) {
  struct Case {
    const char* next;
    const char* previous;
    bool post;
  } cases[] = {
      {"rolling 100", "rolling 101", false}, {"rolling 100", "rolling 102", true}, {"idle", "idle", false},
      {"paused 5", "paused 6", true},        {"rolling 100", "idle", true},       {"rolling 100", "", true},
      {"rolling x", "rolling 100", true},
  };
  for (const auto& c : cases) EXPECT_EQ(BeaconState::shouldPost(c.next, c.previous), c.post) << c.next << " after " << c.previous;
}
