// Another program that is slow to give what it drags or copies: a drop answered seconds
// late and a large picture sent in pieces both land on the Shelf while the notch goes on
// drawing; a clipboard owner that never answers leaves paste and the clipboard history
// answering, and is named once in the log.
#include <gtest/gtest.h>

#include <zlib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/HalvoLaunch.hpp"
#include "app/tests/ClipboardOwner.hpp"
#include "app/tests/XdndTestSource.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Paths.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::ClipboardOwner;
using test::DesktopDriver;
using test::LaunchedHalvo;
using test::XdndAnswers;
using test::XdndSource;

class SlowDropLaunch : public test::LaunchSuite {};

// A point inside the bay's Shelf tile, above its label.
constexpr int kTileTop = 52;

// A PNG of `side` × `side` pixels of noise, stored without compression: `side` 2600 makes
// about 20 MB.
std::vector<unsigned char> noisePNG(unsigned side) {
  std::vector<unsigned char> raw;
  raw.reserve(std::size_t(side) * (side * 3 + 1));
  std::uint32_t seed = 12345;
  for (unsigned y = 0; y < side; ++y) {
    raw.push_back(0);  // no filter
    for (unsigned i = 0; i < side * 3; ++i) {
      seed = seed * 1103515245u + 12345u;
      raw.push_back(static_cast<unsigned char>(seed >> 24));
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 0);
  packed.resize(packedSize);
  std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [&](std::vector<unsigned char>& to, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) to.push_back(static_cast<unsigned char>(v >> s));
  };
  auto chunk = [&](const char* type, const std::vector<unsigned char>& body) {
    be32(png, std::uint32_t(body.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    be32(png, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  };
  std::vector<unsigned char> header;
  be32(header, side);
  be32(header, side);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

// The width and height a PNG file's header names; zeros when it is none.
std::pair<unsigned, unsigned> pngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> head(24);
  if (!in.read(reinterpret_cast<char*>(head.data()), 24)) return {0, 0};
  auto be = [&](int at) { return unsigned(head[at]) << 24 | unsigned(head[at + 1]) << 16 | unsigned(head[at + 2]) << 8 | head[at + 3]; };
  return {be(16), be(20)};
}

TEST_F(SlowDropLaunch, ALateDropAndAPictureInPiecesLandOnTheShelfWhileTheNotchGoesOn) {
  const auto dir = std::filesystem::path(home.path);
  { std::ofstream(dir / "late.txt") << "late but whole"; }
  // Resting on the island peeks, and does not open the notch over the bay.
  home.setDefaults({{Settings::openOnHoverKey, false}});
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  const Window target = notchWindow();
  ASSERT_NE(target, 0u);
  const int mid = desk->width() / 2;
  const auto said = [&] { return (halvo.endWith(SIGTERM), halvo.standardError()); };
  // One drag let go on the Shelf tile; while its source holds the answers the notch is
  // hovered and must show it heard.
  const auto letGo = [&](const std::string& list, const std::string& type, XdndAnswers answers, const char* shot) {
    XdndSource source(server->display, target, {mid, 10}, {mid - 42, 76}, list, type, std::move(answers));
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard() && desk->darkAt(mid - 42, kTileTop); }, kChange))
        << "no bay";
    rest(600ms);  // the tiles settle
    source.dropNow();
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.asked() || source.finished(); }, kChange)) << "never read";
    // The pointer comes to rest on the island while the drop is read.
    desk->moveTo(mid, 12);
    desk->moveTo(mid + 1, 12);
    rest(400ms);
    desk->screenshot(shot, 200);
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, 30s)) << "the drop never finished";
    desk->moveTo(640, 600);
    return source.accepted();
  };
  const auto folded = [&] { return DesktopDriver::waitFor([&] { return !desk->darkAt(mid - 42, kTileTop); }, kChange); };
  // The shelf's own list on disk (written shortly after each change) and its rows.
  const auto kept = [&] {
    std::ifstream in(dir / "data" / "shelf.json");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto rows = [&] {
    const auto list = nlohmann::json::parse(kept(), nullptr, false);
    return list.is_array() ? list.size() : std::size_t{0};
  };
  EXPECT_TRUE(letGo("file://" + (dir / "late.txt").string() + "\r\n", "text/uri-list", {.late = 3s, .png = {}}, "slow-drop-late")) << said();
  ASSERT_TRUE(halvo.running()) << halvo.standardError();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return rows() == 1 && kept().find("late.txt") != std::string::npos; }, kChange))
      << "the late drop did not reach the shelf: " << kept();
  ASSERT_TRUE(folded()) << said();
  // The pointer left the island's peek: with an activity showing it closes after a longer
  // delay, and the next drag starts once it is closed again.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !desk->darkAt(mid, 45); }, kChange)) << said();
  const auto picture = noisePNG(2600);
  ASSERT_GT(picture.size(), 20'000'000u);
  EXPECT_TRUE(letGo("a picture", "UTF8_STRING", {.late = 0ms, .png = picture}, "slow-drop-pieces")) << said();
  ASSERT_TRUE(halvo.running()) << halvo.standardError();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return rows() == 2; }, kChange)) << "the picture did not reach the shelf: " << kept();
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  const auto log = halvo.standardError();
  EXPECT_EQ(log.find("the drop could not be read"), std::string::npos) << log;
  EXPECT_NE(kept().find("late.txt"), std::string::npos) << kept();
  bool whole = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.path().extension() == ".png" && pngSize(entry.path()) == std::pair<unsigned, unsigned>{2600, 2600})
      whole = true;
  EXPECT_TRUE(whole) << "the 20 MB picture was not kept whole\n" << kept();
}

// Another program takes the clipboard and never answers a read of it.
class SilentClipboardOwner {
 public:
  explicit SilentClipboardOwner(const std::string& display) {
    thread_ = std::thread([this, display] {
      Display* d = XOpenDisplay(display.c_str());
      if (!d) return;
      Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
      XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
      XSync(d, False);
      while (!stop_) {
        while (XPending(d)) {
          XEvent ev;
          XNextEvent(d, &ev);
          if (ev.type == SelectionRequest) asked_ = true;  // heard, never answered
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      XDestroyWindow(d, w);
      XCloseDisplay(d);
    });
  }
  ~SilentClipboardOwner() {
    stop_ = true;
    thread_.join();
  }
  bool asked() const { return asked_; }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false}, asked_{false};
};

std::size_t occurrences(const std::string& text, const std::string& of) {
  std::size_t n = 0;
  for (auto at = text.find(of); at != std::string::npos; at = text.find(of, at + of.size())) ++n;
  return n;
}

bool nearCyan(unsigned c) {
  return std::abs(int((c >> 16) & 0xFF) - 100) < 40 && std::abs(int((c >> 8) & 0xFF) - 210) < 40 &&
         std::abs(int(c & 0xFF) - 255) < 40;
}

// While the silent owner is asked, the island still peeks under a resting pointer and the
// next program's copy is kept and pasted; one line names the silent owner.
TEST_F(SlowDropLaunch, AClipboardOwnerThatNeverAnswersLeavesTheNotchAndTheHistoryAnswering) {
  home.setDefaults({{Settings::openOnHoverKey, false}});
  LaunchedHalvo halvo({server->display, home.path, {{"HALVO_POST_ACTIVITIES", "download"}}});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { auto [l, r] = edges(4); return r - l > 260; }, kLaunch));
  rest(600ms);  // the wings settle
  const std::string next = "https://example.com/after-the-silent-one";
  {
    SilentClipboardOwner owner(server->display);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return owner.asked(); }, kChange)) << "the new owner was never asked";
    desk->moveTo(desk->width() / 2, 12);
    const bool peek = DesktopDriver::waitFor(
        [&] { return anyIn(desk->width() / 2 - 200, desk->width() / 2 - 100, 60, 110, nearCyan); }, kChange);
    desk->screenshot("slow-clipboard-peek", 200);
    EXPECT_TRUE(peek) << "the island did not peek while the clipboard was read";
    desk->moveTo(640, 600);
    // The next program copies while the silent one still holds its read.
    ClipboardOwner copier(server->display, next);
    ASSERT_TRUE(copier.owning());
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return copier.served() > 0; }, kChange)) << "the next copy was never read";
    const auto list = platform::Paths(home.path).applicationSupport() / "clipboard.json";
    EXPECT_TRUE(DesktopDriver::waitFor(
        [&] {
          std::ifstream kept(list);
          const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
          return text.find(next) != std::string::npos;
        },
        kChange))
        << "the history did not keep the next copy";
  }
  const auto result = halvo.endWith(SIGTERM);
  ASSERT_TRUE(result);
  const auto log = halvo.standardError();
  EXPECT_EQ(occurrences(log, "the clipboard's owner did not answer"), 1u) << log;
}

}  // namespace
}  // namespace halvo
