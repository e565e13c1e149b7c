/*
 * Exercises the platform layer's input and screen helpers on values built in memory: click
 * counting, key and modifier mapping, UTF-8, key posting, hot keys, EDID blocks, shape rectangles
 * and the frame ticker. Every test makes its own objects, so none depends on another's state.
 * Within a test the order matters, because counters, subscriptions and clocks carry over from step
 * to step. Time is handed in or advanced by hand, so nothing sleeps, and sampleEdid supplies the
 * blocks for both EDID tests.
 */
#include <gtest/gtest.h>

#include "platform/DisplayLink.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Input.hpp"
#include "platform/KeyCodes.hpp"
#include "platform/x11/AlphaShape.hpp"
#include "platform/x11/Edid.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

TEST(ClickCounter, CountsOnlyQuickPressesOfTheSameButtonInPlace) {
  ClickCounter c;
  Clock::MonoTime t{std::chrono::seconds(100)};
  struct Step {
    MouseButton button;
    Point at;
    // The gap since the previous step, not a time since the start.
    Clock::Duration after;
    int expected;
  } steps[] = {
      {MouseButton::left, {10, 10}, 0ms, 1},
      {MouseButton::left, {11, 12}, 200ms, 2},    // within the slop
      {MouseButton::left, {11, 12}, 450ms, 3},    // each gap counts from the last press
      {MouseButton::left, {11, 12}, 501ms, 1},    // too slow
      {MouseButton::left, {30, 12}, 100ms, 1},    // moved away
      {MouseButton::right, {30, 12}, 100ms, 1},   // another button
      {MouseButton::right, {30, 12}, 100ms, 2},
  };
  // One counter and one running time serve all steps, so a row's result depends on the rows above
  // it. The third press comes 650 ms after the first but 450 ms after the second, and still counts
  // as 3.
  for (auto& s : steps) {
    t += s.after;
    EXPECT_EQ(c.press(s.button, s.at, t), s.expected);
  }
}

TEST(KeyCodes, MapVirtualKeysToKeysymsBothWays) {
  struct {
    std::uint16_t code;
    std::uint32_t keysym;
  } cases[] = {{0, 'a'}, {36, 0xff0d}, {49, ' '}, {51, 0xff08}, {53, 0xff1b}, {123, 0xff51},
               {126, 0xff52}, {29, '0'}, {18, '1'}, {76, 0xff8d}, {82, 0xffb0}, {122, 0xffbe}};
  for (auto c : cases) {
    EXPECT_EQ(keysymForKeyCode(c.code), c.keysym) << c.code;
    EXPECT_EQ(keyCodeForKeysym(c.keysym), c.code) << c.code;
  }
  // Code 0 is a real key, the A key, so a missing mapping must come back as nullopt and not as
  // zero.
  EXPECT_EQ(keyCodeForKeysym('A'), 0);          // Shift-A is still the A key
  EXPECT_EQ(keyCodeForKeysym(0xff9c), 83);      // keypad 1 without Num Lock
  EXPECT_EQ(keysymForKeyCode(52), std::nullopt);
  EXPECT_EQ(keyCodeForKeysym(0x6c1), std::nullopt);  // a Cyrillic letter has no ANSI key
}

TEST(HotKeyModifiers, ConvertBetweenTheTwoLayouts) {
  std::uint32_t ctrlOpt = HotKeyModifier::control | HotKeyModifier::option;
  EXPECT_EQ(ctrlOpt, 0x1800u);
  EXPECT_EQ(flagsFromHotKeyModifiers(ctrlOpt), ModifierFlag::control | ModifierFlag::option);
  // Caps lock has no counterpart in the hot key layout: three flags go in and two come out.
  EXPECT_EQ(hotKeyModifiersFromFlags(ModifierFlag::command | ModifierFlag::shift | ModifierFlag::capsLock),
            HotKeyModifier::command | HotKeyModifier::shift);
}

TEST(Utf8, DecodesTextAndReplacesBrokenBytes) {
  EXPECT_EQ(decodeUtf8("aé€😀"), (std::u32string{U'a', U'é', U'€', U'😀'}));
  EXPECT_EQ(decodeUtf8("\xC3"), std::u32string{0xFFFD});          // cut short
  EXPECT_EQ(decodeUtf8("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));  // overlong
  // Each byte that cannot belong to a valid sequence yields its own U+FFFD, so three bad bytes
  // give three replacements and not one.
  EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));  // surrogate
  for (char32_t c : {U'a', U'é', U'€', U'😀'}) EXPECT_EQ(decodeUtf8(encodeUtf8(c)), std::u32string{c});
}

TEST(MemoryKeyPoster, TypesTextCharacterByCharacterAndStopsAtAFailure) {
  MemoryKeyPoster poster;
  EXPECT_TRUE(poster.postText("hé"));
  // Text strokes carry zeros in the first two fields and the character in the third. The é takes
  // two bytes in UTF-8 but is one stroke, so the text is split by character.
  EXPECT_EQ(poster.strokes, (std::vector<MemoryKeyPoster::Stroke>{{0, 0, U'h'}, {0, 0, U'é'}}));
  poster.fails = true;
  EXPECT_FALSE(poster.postText("x"));
}

TEST(MemoryHotKeys, FiresRegisteredKeysUntilTheSubscriptionEnds) {
  MemoryHotKeys keys;
  HotKey k{40, HotKeyModifier::control | HotKeyModifier::option};
  int fired = 0;
  {
    // The registration lives as long as this handle. The block's closing brace ends it, which is
    // why the same press is refused afterwards.
    auto sub = keys.registerHotKey(k, [&] { ++fired; });
    ASSERT_TRUE(sub);
    EXPECT_TRUE(keys.press(k));
    // Modifiers must match exactly; control alone does not fire control+option.
    EXPECT_FALSE(keys.press({40, HotKeyModifier::control}));
  }
  EXPECT_FALSE(keys.press(k));
  EXPECT_EQ(fired, 1);
  keys.markTaken(k);
  auto taken = keys.registerHotKey(k, [] {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), HotKeyError::takenByAnotherProgram);
  EXPECT_EQ(sentence(taken.error()), "another program already uses this shortcut");
}

namespace {

// Builds a 128-byte block with the maker, product and serial filled in. Without a name the second
// descriptor stays all zero.
Bytes sampleEdid(bool withName, std::uint32_t serial) {
  Bytes e(128, 0);
  static const std::uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::copy(header, header + 8, e.begin());
  // "DEL": D=4, E=5, L=12 -> 0 00100 00101 01100
  std::uint16_t id = (4 << 10) | (5 << 5) | 12;
  // The maker id is stored high byte first (0x10AC becomes 10 AC), while product and serial below
  // are stored low byte first.
  e[8] = std::uint8_t(id >> 8);
  e[9] = std::uint8_t(id & 0xFF);
  e[10] = 0xC4;
  e[11] = 0xA0;  // product 0xA0C4
  for (int i = 0; i < 4; ++i) e[12 + i] = std::uint8_t(serial >> (8 * i));
  // First block: a detailed timing (non-zero pixel clock), ignored.
  e[54] = 0x01;
  e[55] = 0x1D;
  if (withName) {
    // Descriptors are 18 bytes long, so the second starts at 54 + 18 = 72. Its text field holds 13
    // bytes, and the newline ends the name.
    std::uint8_t* d = &e[72];
    d[3] = 0xFC;
    const char* name = "DELL U2720Q\n ";
    std::copy(name, name + 13, d + 5);
  }
  // Must stay the last step: the final byte makes all 128 bytes add up to 0 modulo 256. The outer
  // modulo turns 256 into 0 when the sum is already a multiple.
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += e[i];
  e[127] = std::uint8_t((256 - sum % 256) % 256);
  return e;
}

}  // namespace

TEST(Edid, ReadsMakerProductSerialAndName) {
  auto info = x11::parseEdid(view(sampleEdid(true, 0x01020304)));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->manufacturer, "DEL");
  EXPECT_EQ(info->product, 0xA0C4);
  EXPECT_EQ(info->serial, 0x01020304u);
  EXPECT_EQ(info->name, "DELL U2720Q");
  EXPECT_EQ(x11::stableScreenId(info, "DP-1"), "edid-DEL-a0c4-01020304");
  // The same monitor on another port keeps its id; one without a serial does not.
  EXPECT_EQ(x11::stableScreenId(info, "HDMI-2"), "edid-DEL-a0c4-01020304");
  auto noSerial = x11::parseEdid(view(sampleEdid(false, 0)));
  // A serial of 0 counts as no serial, so the connector name takes its place in the id.
  EXPECT_EQ(x11::stableScreenId(noSerial, "DP-1"), "edid-DEL-a0c4-DP-1");
  EXPECT_EQ(x11::stableScreenId(std::nullopt, "eDP-1"), "output-eDP-1");
}

TEST(Edid, RefusesBrokenBlocks) {
  auto good = sampleEdid(true, 7);
  auto badSum = good;
  // No other assertion or field uses this byte, so only the checksum can give the block away.
  badSum[20] ^= 1;
  auto badHeader = good;
  badHeader[0] = 1;
  Bytes shortBlock(good.begin(), good.begin() + 100);
  for (auto* b : {&badSum, &badHeader, &shortBlock}) EXPECT_EQ(x11::parseEdid(view(*b)), std::nullopt);
}

TEST(AlphaShape, MergesEqualRowsIntoBands) {
  // 6x4: rows 0-1 drawn at x 1..3, row 2 at x 0 and x 4..5, row 3 empty.
  std::uint32_t px[4][6] = {};
  for (int y = 0; y < 2; ++y)
    for (int x = 1; x < 4; ++x) px[y][x] = 0x80000000;
  px[2][0] = px[2][4] = px[2][5] = 0xFF112233;
  // The stride is in bytes: 6 pixels of 4 bytes make 24.
  PixelImage img{6, 4, 24, reinterpret_cast<const std::uint8_t*>(px)};
  // Rectangles are x, y, width, height. Rows 0 and 1 merge into one of height 2, and the gap in
  // row 2 splits it into two.
  EXPECT_EQ(x11::drawnRects(img),
            (std::vector<x11::PixelRect>{{1, 0, 3, 2}, {0, 2, 1, 1}, {4, 2, 2, 1}}));
}

TEST(DisplayLink, TicksAtTheScreensRateOrTheReducedOneWhileUnpaused) {
  ManualClock clock;
  RunLoop loop(clock);
  DisplayLink link(loop, 120);
  int frames = 0;
  double lastTime = 0;
  link.onFrame = [&](double t) {
    ++frames;
    lastTime = t;
  };
  clock.advance(1s);
  EXPECT_EQ(frames, 0);  // paused from the start

  link.setPaused(false);
  clock.advance(1s);
  // One frame of slack covers a tick that falls right on the edge of the second.
  EXPECT_NEAR(frames, 120, 1);
  EXPECT_NEAR(lastTime, link.now(), 1.0 / 120);

  frames = 0;
  link.setReduced(true);
  EXPECT_EQ(link.framesPerSecond(), 30);
  clock.advance(1s);
  EXPECT_NEAR(frames, 30, 1);

  DisplayLink slow(loop, 24);  // a screen slower than the reduced rate keeps its own
  slow.setReduced(true);
  EXPECT_EQ(slow.framesPerSecond(), 24);

  frames = 0;
  link.invalidate();
  // Invalidating is final: unpausing afterwards brings no more frames.
  link.setPaused(false);
  clock.advance(1s);
  EXPECT_EQ(frames, 0);
}
