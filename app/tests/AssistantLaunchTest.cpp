// The assistant as a user meets it in the launched program on a fresh, empty home: the
// page menu's Ask Zeruzi opens its screen, a typed question and Return run the zeruzi
// tool (a stand-in script on PATH) and its answer streams onto the notch; Present puts
// it on the prompter strip; Go covert moves the asking to the strip under the top edge;
// the mic hears a recording played into a private sound server and sends what it heard.
#include <gtest/gtest.h>

#include "app/tests/HalvoLaunch.hpp"
#include "platform/tests/PrivatePulseServer.hpp"

#include <X11/keysym.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class AssistantLaunch : public test::LaunchSuite {
 protected:
  // The answer's Present button and the strip's End (its bar runs along the bottom), from the
  // screen's middle and its top.
  static constexpr int kPresentX = 186, kPresentY = 544;
  static constexpr int kEndX = 293, kEndY = 240;
  // The screen's Go covert button; the ask strip's field and close button.
  static constexpr int kCovertX = 218, kCovertY = 88;
  static constexpr int kStripFieldX = -100, kStripFieldY = 330;
  // The screen's field, under the route line (it takes the keys once clicked).
  static constexpr int kFieldX = -100, kFieldY = 176;
  static constexpr int kStripCloseX = 300, kStripCloseY = 20;
  // The first line of the answer, under the field, the send button and the question.
  static constexpr int kAnswerTop = 276;
  // The pace of a person's typing, key after key.
  static constexpr std::chrono::milliseconds kKeystrokeGap{25};
  std::filesystem::path tools() const { return home.path / "tools"; }
  std::filesystem::path argsFile() const { return home.path / "zeruzi-args"; }
  // The stand-in tool: writes its arguments one per line, then answers in two pieces.
  // With `reply`, the tool answers that text at once instead.
  void installTool(const std::string& reply = {}) {
    std::filesystem::create_directories(tools());
    const auto tool = tools() / "zeruzi";
    std::ofstream script(tool);
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << argsFile().string() << "'\n";
    if (!reply.empty()) {
      script << "cat <<'EOF'\n" << reply << "\nEOF\n";
      script.close();
      ::chmod(tool.c_str(), 0755);
      return;
    }
    script << "printf 'It is nine in the evening '\n"
           << "sleep 1\n"
           << "printf 'in Tokyo.'\n"
           // Long enough for the prompter strip to scroll.
           << "for i in $(seq 1 30); do printf '\\nLine %s of the answer, read aloud.' $i; done\n";
    script.close();
    ::chmod(tool.c_str(), 0755);
  }
  std::unique_ptr<LaunchedHalvo> launch(std::map<std::string, std::string> environment = {}) {
    LaunchedHalvo::Options o{server->display, home.path, std::move(environment)};
    const char* path = std::getenv("PATH");
    o.environment["PATH"] = tools().string() + ":" + (path ? path : "/usr/bin:/bin");
    o.environment["SHELL"] = "/bin/sh";
    return std::make_unique<LaunchedHalvo>(o);
  }
  int left() const { return desk->width() / 2 - 265; }
  // The page menu's Ask Zeruzi on the open notch, once the page with its More stands
  // still; false when no screen opened.
  bool openAskZeruzi() {
    if (!settled(left() - 10, left() + 540, 0, 120)) return false;
    const int pageWidth = panelWidth();
    const int itemX = left() + 530 - 12 - 120, itemY = 36 + 5 + 14 + 30;
    // The menu's rows where its item will be: shown once their pixels change, clicked once still.
    const auto rows = [&] {
      return countIn(itemX - 80, itemX + 80, itemY - 24, itemY + 24, [](unsigned rgb) { return (rgb & 0xFF) > 0x90; });
    };
    const int before = rows();
    desk->clickAt(left() + 530 - 14 - 15, 18);
    if (!DesktopDriver::waitFor([&] { return rows() != before; }, kChange)) return false;
    settled(itemX - 80, itemX + 80, itemY - 24, itemY + 24);
    desk->clickAt(itemX, itemY);
    return DesktopDriver::waitFor([&] { return panelWidth() > pageWidth + 6; }, kChange);
  }
  int panelWidth() const {
    const auto [l, r] = edges(40);
    return r - l;
  }
  // The assistant's screen, wider than the page, down to `y1`: still once it has come in.
  bool screenAtRest(int y1 = 420) const {
    const int mid = desk->width() / 2;
    return settled(mid - 300, mid + 300, 0, y1);
  }
  // A strip's bar is drawn once End's grey cross stands there (the window maps black
  // first), and the bar stands still; End is pressed only then.
  bool stripBarAtRest() const {
    const int mid = desk->width() / 2;
    const auto ink = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 0x60 && (rgb >> 8 & 0xFF) > 0x60 && (rgb & 0xFF) > 0x60; };
    return DesktopDriver::waitFor([&] { return countIn(mid + kEndX - 10, mid + kEndX + 10, kEndY - 8, kEndY + 8, ink) >= 8; },
                                  kChange) &&
           settled(mid + kEndX - 30, mid + kEndX + 30, kEndY - 12, kEndY + 12);
  }
  // The answer's Present has its grey pill under the answer: the tool has finished.
  bool presentDrawn() const {
    const int x = desk->width() / 2 + kPresentX;
    return countIn(x - 40, x + 40, kPresentY - 8, kPresentY + 8, [](unsigned rgb) {
             const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
             return r > 44 && r < 62 && g > 44 && g < 62 && b > 44 && b < 62;
           }) > 500;
  }
  // Light pixels in a band of rows across the middle (half as wide as given): tells text
  // appearing. One read of the band, quick enough to poll.
  int lightIn(int y0, int y1, int halfWidth = 260) const {
    const int mid = desk->width() / 2;
    return countIn(mid - halfWidth, mid + halfWidth - 1, y0, y1 - 1, [](unsigned rgb) { return (rgb & 0xFF) > 0xC0; });
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      KeySym k = c == ' ' ? XK_space : c == '?' ? XK_question : static_cast<KeySym>(c);
      if (c == '?') desk->chord({XK_Shift_L, k});
      else desk->chord({k});
      rest(kKeystrokeGap);
    }
  }
};

TEST_F(AssistantLaunch, AQuestionTypedOnTheScreenStreamsTheToolsAnswer) {
  installTool();
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(openIslandWithClick(island));
  // More, then the menu's Ask Zeruzi.
  ASSERT_TRUE(openAskZeruzi()) << "Ask Zeruzi opened no screen (" << panelWidth() << " wide)";
  ASSERT_TRUE(screenAtRest()) << "the assistant screen never came to rest";
  desk->clickAt(desk->width() / 2 + kFieldX, kFieldY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOn("Halvo notch"); }, kChange))
      << "the screen's field never took the keyboard";
  desk->screenshot("assistant-screen", 420);
  // The answer's line, under the route chips: only the invite's grey sentence before.
  const int before = lightIn(kAnswerTop, kAnswerTop + 25);
  const auto typedBefore = printOf(desk->width() / 2 - 300, desk->width() / 2 + 300, 40, kAnswerTop - 1);
  typeText("what time is it in tokyo?");
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return printOf(desk->width() / 2 - 300, desk->width() / 2 + 300, 40, kAnswerTop - 1) != typedBefore; },
      kChange))
      << "the typed question never showed";
  ASSERT_TRUE(screenAtRest()) << "the typed question never came to rest";
  desk->screenshot("assistant-typed", 420);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(argsFile()); }, kChange))
      << "the tool was never run\n" << halvo->standardError();
  const bool grew = DesktopDriver::waitFor([&] { return lightIn(kAnswerTop, kAnswerTop + 25) > before + 150; }, kChange);
  // The second piece comes a second later; once the tool has ended, Present shows under
  // the whole answer, which then stands.
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return presentDrawn(); }, kChange)) << "the answer never ended with Present";
  EXPECT_TRUE(screenAtRest(719)) << "the answer never came to rest";
  desk->screenshot("assistant-answer", 720);
  EXPECT_TRUE(grew) << "no answer appeared on the screen";
  std::ifstream in(argsFile());
  std::stringstream args;
  args << in.rdbuf();
  const std::string a = args.str();
  EXPECT_TRUE(a.starts_with("[-p]\n[what time is it in tokyo?]\n[--tools]\n[]\n[--append-system-prompt]\n[You are "))
      << a.substr(0, 300);
  EXPECT_NE(a.find("- Now is "), std::string::npos) << "the auto route's plan prompt";
  EXPECT_EQ(a.find("[--model]"), std::string::npos) << "the default model passes none";
  // Present closes the notch and hangs the answer on the strip under the top edge; it
  // scrolls by itself, and End takes it away.
  desk->clickAt(desk->width() / 2 + kPresentX, kPresentY);
  const int mid = desk->width() / 2;
  // The strip's right end, where no script line reaches.
  const auto stripShown = [&] { return DesktopDriver::dark(desk->pixelAt(mid + 300, 200)); };
  const bool showed = DesktopDriver::waitFor(stripShown, kChange);
  if (showed) (void)stripBarAtRest();
  desk->screenshot("assistant-present", 300);
  if (!showed) {
    halvo->endWith(SIGTERM);
    FAIL() << "Present showed no strip\n" << halvo->standardError();
  }
  // The strip has come down once its bar, with End, is drawn and stands still.
  ASSERT_TRUE(stripBarAtRest()) << "the strip never came to rest";
  const auto first = desk->screenshot("assistant-strip", 300);
  const auto rows = [&] {
    std::vector<unsigned> out;
    for (int y = 50; y < 250; y += 2)
      for (int x = mid - 300; x < mid + 300; x += 3) out.push_back(desk->pixelAt(x, y));
    return out;
  };
  const auto early = rows();
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return rows() != early; }, kChange)) << "the strip's script did not move";
  desk->screenshot("assistant-strip-later", 300);
  desk->clickAt(mid + kEndX, kEndY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !stripShown(); }, kChange)) << "End left the strip up";
  desk->screenshot("assistant-strip-ended", 300);
  (void)first;
  desk->moveTo(640, 700);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

TEST_F(AssistantLaunch, GoCovertMovesTheQuestionToTheAskStripUnderTheTopEdge) {
  installTool();
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(openAskZeruzi()) << "Ask Zeruzi opened no screen";
  ASSERT_TRUE(screenAtRest()) << "the assistant screen never came to rest";
  const int mid = desk->width() / 2;
  // Go covert closes the notch and hangs the ask strip, 360 tall, under the top edge.
  desk->clickAt(mid + kCovertX, kCovertY);
  const auto stripShown = [&] { return DesktopDriver::dark(desk->pixelAt(mid + 310, 300)); };
  const bool showed = DesktopDriver::waitFor(stripShown, kChange);
  // The field is pressed once its placeholder is drawn (the window maps black first) and stands.
  const bool fieldDrawn = showed && DesktopDriver::waitFor(
      [&] {
        return countIn(mid - 300, mid + 120, kStripFieldY - 12, kStripFieldY + 12,
                       [](unsigned rgb) { return !DesktopDriver::dark(rgb); }) > 100;
      },
      kChange);
  const bool fieldStands =
      fieldDrawn && settled(mid + kStripFieldX - 100, mid + kStripFieldX + 100, kStripFieldY - 20, kStripFieldY + 20);
  desk->screenshot("assistant-covert", 400);
  if (!showed) {
    halvo->endWith(SIGTERM);
    FAIL() << "Go covert showed no strip\n" << halvo->standardError();
  }
  ASSERT_TRUE(fieldDrawn) << "the ask strip drew no field";
  ASSERT_TRUE(fieldStands) << "the ask strip never came to rest";
  // The answer's band in the strip: empty but for the invite's grey sentence.
  const auto lightInStrip = [&] { return lightIn(44, 110, 300); };
  const int before = lightInStrip();
  desk->clickAt(mid + kStripFieldX, kStripFieldY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOn("Halvo prompter"); }, kChange))
      << "the strip's field never took the keyboard";
  typeText("what time is it in tokyo?");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(argsFile()); }, kChange))
      << "the strip's question never ran the tool\n" << halvo->standardError();
  const bool answered = DesktopDriver::waitFor([&] { return lightInStrip() > before + 300; }, kChange);
  desk->screenshot("assistant-covert-answer", 400);
  EXPECT_TRUE(answered) << "no answer appeared on the strip";
  desk->clickAt(mid + kStripCloseX, kStripCloseY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !stripShown(); }, kChange)) << "Close left the strip up";
  desk->moveTo(640, 700);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

// pocketsphinx-testdata's "go forward ten meters", 16 kHz signed 16-bit mono.
constexpr const char* kSpokenWords = "/usr/share/pocketsphinx/test/data/goforward.raw";
// The screen's mic, at the leading edge under the field.
constexpr int kMicX = -223, kMicY = 218;
// While listening the badge has a line of its own under the chips: what is below moves down.
constexpr int kBadgeLine = 19;
// The strip's "Follow my voice" chip, in its bar along the bottom.
constexpr int kFollowX = -48, kFollowY = 240;

// The recording as a WAV file the sound server can take as a sample.
void writeWav(const std::filesystem::path& raw, const std::filesystem::path& wav) {
  std::ifstream in(raw, std::ios::binary);
  const std::string pcm((std::istreambuf_iterator<char>(in)), {});
  const auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto u16 = [](std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  std::string h = "RIFF";
  u32(h, static_cast<std::uint32_t>(36 + pcm.size()));
  h += "WAVEfmt ";
  u32(h, 16);
  u16(h, 1);
  u16(h, 1);
  u32(h, 16000);
  u32(h, 32000);
  u16(h, 2);
  u16(h, 16);
  h += "data";
  u32(h, static_cast<std::uint32_t>(pcm.size()));
  std::ofstream(wav, std::ios::binary) << h << pcm;
}

// A private sound server whose only input is its null sink's monitor, holding the
// recording as the sample "spoken"; why not, when it can't.
std::string soundWithSpokenWords(platform::testing::PrivatePulseServer& pulse, const std::filesystem::path& folder) {
  if (!pulse.why().empty()) return pulse.why();
  if (!std::filesystem::exists(kSpokenWords) || !std::filesystem::exists("/usr/share/pocketsphinx/model/en-us"))
    return "needs pocketsphinx-en-us and pocketsphinx-testdata";
  if (!pulse.start()) return "pulseaudio did not start";
  if (!DesktopDriver::waitFor([&] { return pulse.pactl({"info"}).has_value(); }, std::chrono::seconds(15)))
    return "the private sound server never answered";
  const auto wav = folder / "spoken.wav";
  writeWav(kSpokenWords, wav);
  if (!pulse.pactl({"upload-sample", wav.string(), "spoken"})) return "the sound server took no sample";
  return {};
}

// Whether a record stream of that name is on the server.
bool recordingAs(const platform::testing::PrivatePulseServer& pulse, const std::string& name) {
  const auto streams = pulse.pactl({"list", "source-outputs"});
  return streams && streams->find(name) != std::string::npos;
}

// US English, the installed model's, whatever the machine's: no language note moves rows.
std::map<std::string, std::string> listeningEnvironment(const platform::testing::PrivatePulseServer& pulse) {
  return {{"XDG_RUNTIME_DIR", pulse.runtimeFolder()},
          {"LANG", "en_US.UTF-8"},
          {"LANGUAGE", ""},
          {"LC_ALL", ""},
          {"LC_MESSAGES", ""}};
}

TEST_F(AssistantLaunch, TheMicHearsASpokenQuestionAndSendsItAfterTheSilence) {
  platform::testing::PrivatePulseServer pulse;
  if (auto why = soundWithSpokenWords(pulse, home.path); !why.empty()) GTEST_SKIP() << why;
  installTool();
  IslandProbe island{*desk};
  auto halvo = launch(listeningEnvironment(pulse));
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(openAskZeruzi()) << "Ask Zeruzi opened no screen";
  ASSERT_TRUE(screenAtRest()) << "the assistant screen never came to rest";
  const int mid = desk->width() / 2;
  // The mic is clicked once its blocks have entered and it stands still.
  settled(mid + kMicX - 18, mid + kMicX + 18, kMicY - 16, kMicY + 16);
  desk->clickAt(mid + kMicX, kMicY);
  // The mic is live once its record stream is on the server.
  const bool recording = DesktopDriver::waitFor([&] { return recordingAs(pulse, "Zeruzi's mic"); }, kChange);
  // And the mic button turns red.
  const bool red = DesktopDriver::waitFor(
      [&] {
        const auto p = desk->pixelAt(mid + kMicX + 9, kMicY + kBadgeLine + 6);
        return ((p >> 16) & 0xFF) > 0xC0 && (p & 0xFF) < 0x80;
      },
      kChange);
  (void)screenAtRest();
  desk->screenshot("assistant-listening", 420);
  EXPECT_TRUE(red) << "the mic button never showed it listens";
  if (!recording) {
    halvo->endWith(SIGTERM);
    FAIL() << "the mic never recorded\n" << halvo->standardError();
  }
  const int before = lightIn(kAnswerTop + kBadgeLine, kAnswerTop + kBadgeLine + 25);
  ASSERT_TRUE(pulse.pactl({"play-sample", "spoken", "halvo_null"}));
  // Four words, then the silence: the question goes to the tool by itself.
  const bool sent = DesktopDriver::waitFor([&] { return std::filesystem::exists(argsFile()); }, kLaunch);
  if (!sent) {
    desk->screenshot("assistant-heard-nothing", 420);
    halvo->endWith(SIGTERM);
    FAIL() << "no spoken question reached the tool\n" << halvo->standardError();
  }
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        std::ifstream in(argsFile());
        std::stringstream args;
        args << in.rdbuf();
        return args.str().find("[--tools]") != std::string::npos;
      },
      kChange));
  std::ifstream in(argsFile());
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_TRUE(args.str().starts_with("[-p]\n[go forward ten meters]\n")) << args.str().substr(0, 120);
  const bool answered =
      DesktopDriver::waitFor([&] { return lightIn(kAnswerTop + kBadgeLine, kAnswerTop + kBadgeLine + 25) > before + 150; }, kChange);
  desk->screenshot("assistant-spoken-answer", 420);
  EXPECT_TRUE(answered) << "no answer appeared on the screen";
  // The row with the routed chip and the badge fits the column, so the notch's header stands
  // whole inside the panel: nothing drawn at either end of its line.
  const auto lit = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 0x18 || ((rgb >> 8) & 0xFF) > 0x18 || (rgb & 0xFF) > 0x18; };
  EXPECT_EQ(countIn(left(), left() + 6, 8, 28, lit), 0) << "\u201c\u2039 Home\u201d runs past the panel's start";
  EXPECT_EQ(countIn(left() + 524, left() + 530, 8, 28, lit), 0) << "\u201cZeruzi\u201d runs past the panel's end";
  desk->moveTo(640, 700);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

TEST_F(AssistantLaunch, FollowMyVoiceMovesThePresentedScriptAsItsWordsAreHeard) {
  platform::testing::PrivatePulseServer pulse;
  if (auto why = soundWithSpokenWords(pulse, home.path); !why.empty()) GTEST_SKIP() << why;
  // The spoken words again and again: each one heard carries the reading further.
  std::string script;
  for (int i = 0; i < 40; ++i) script += "Go forward ten meters.\n";
  installTool(script);
  IslandProbe island{*desk};
  auto halvo = launch(listeningEnvironment(pulse));
  ASSERT_TRUE(openIslandWithClick(island));
  ASSERT_TRUE(openAskZeruzi()) << "Ask Zeruzi opened no screen";
  ASSERT_TRUE(screenAtRest()) << "the assistant screen never came to rest";
  desk->clickAt(desk->width() / 2 + kFieldX, kFieldY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOn("Halvo notch"); }, kChange))
      << "the screen's field never took the keyboard";
  typeText("what do i say?");
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(argsFile()); }, kChange))
      << "the tool was never run\n" << halvo->standardError();
  // Present is pressed once the answer's lines are drawn and the screen stands still.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return presentDrawn(); }, kChange)) << "no answer with its Present appeared";
  ASSERT_TRUE(screenAtRest(kPresentY + 20)) << "the answer never came to rest";
  const int mid = desk->width() / 2;
  desk->clickAt(mid + kPresentX, kPresentY);
  const auto stripShown = [&] { return DesktopDriver::dark(desk->pixelAt(mid + 300, 200)); };
  ASSERT_TRUE(DesktopDriver::waitFor(stripShown, kChange)) << "Present showed no strip\n" << halvo->standardError();
  ASSERT_TRUE(stripBarAtRest()) << "the strip never came to rest";
  ASSERT_TRUE(settled(mid + kFollowX - 40, mid + kFollowX + 40, kFollowY - 12, kFollowY + 12)) << "the strip never came to rest";
  desk->clickAt(mid + kFollowX, kFollowY);
  const bool listening = DesktopDriver::waitFor([&] { return recordingAs(pulse, "Follow my voice"); }, kChange);
  if (!listening) {
    desk->screenshot("assistant-follow-deaf", 300);
    halvo->endWith(SIGTERM);
    FAIL() << "Follow my voice never recorded\n" << halvo->standardError();
  }
  // The script rests while following (no timer): wait until two looks agree.
  const auto rows = [&] {
    std::vector<unsigned> out;
    for (int y = 50; y < 210; y += 2)
      for (int x = mid - 300; x < mid + 300; x += 3) out.push_back(desk->pixelAt(x, y));
    return out;
  };
  ASSERT_TRUE(settled(mid - 300, mid + 300, 50, 210)) << "the script never came to rest";
  const auto still = rows();
  desk->screenshot("assistant-follow-before", 300);
  ASSERT_TRUE(pulse.pactl({"play-sample", "spoken", "halvo_null"}));
  const bool moved = DesktopDriver::waitFor([&] { return rows() != still; }, kLaunch);
  desk->screenshot("assistant-follow-after", 300);
  EXPECT_TRUE(moved) << "the script did not follow the voice\n" << halvo->standardError();
  desk->clickAt(mid + kEndX, kEndY);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !stripShown(); }, kChange)) << "End left the strip up";
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return !recordingAs(pulse, "Follow my voice"); }, kChange))
      << "End left the microphone on";
  desk->moveTo(640, 700);
  const auto result = halvo->endWith(SIGTERM);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitCode, 0) << halvo->standardError();
}

}  // namespace
}  // namespace halvo
