#pragma once
// What the assistant's screens share: the look constants, the desk of outward actions
// (clipboard, files, links, the strip), and the small views both the notch's screen and
// the covert ask strip place: the answer with its buttons, the failure, the plan and its
// results, the invite with the clipboard offer and examples, the engine foot, the pills
// and the send button.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/assistant/PrompterStore.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "kit/FocusIn.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

enum class Glyph;
class QuickNotesStore;

inline constexpr PaletteColor kZeruziAccent{224 / 255.0, 122 / 255.0, 85 / 255.0, 1};
inline constexpr PaletteColor kZeruziAccentInk = Palette::peach;
inline constexpr PaletteColor kZeruziAccentWash{224 / 255.0, 122 / 255.0, 85 / 255.0, 0.2};

// Where the assistant's marked controls stand on screen, by name, in the host's space;
// one frame per name, so two controls of one name overwrite each other.
class ZeruziHitMap {
 public:
  std::map<std::string, ui::Rect> frames;
  // A frame without area takes the name out instead.
  void record(const std::string& name, ui::Rect frame);
  void forget(const std::string& name) { frames.erase(name); }
};

// Records `content`'s frame under `name` while it is on screen and as it moves, and drops
// it when the content goes; without a map the content is left as it is.
ui::View hitTarget(const ui::View& content, const std::string& name, const std::shared_ptr<ZeruziHitMap>& map);

// The outward actions of the assistant's views; an absent one does nothing.
struct ZeruziDesk {
  // The clipboard's text (none for a concealed or transient one, or no text).
  std::function<std::optional<std::string>()> clipboard;
  std::function<void(const std::string&)> copy;
  // Lets the user pick files for the store to read.
  // Picks files into the store's contexts; `unread` (when given) hears the names of those
  // that gave no text, once they are read.
  std::function<void(const std::shared_ptr<CopilotStore>&, std::function<void(const std::vector<std::string>& unread)>)> pickFiles;
  std::function<void(const std::string& url)> openURL;
  // Moves the question to the covert strip.
  std::function<void()> goCovert;
  // Reads a text under the camera.
  std::function<void(PrompterStore::Script)> present;
  // Opens a widget's module tab by its stored identifier (when no screen opener is set).
  std::function<void(const std::string& widgetId)> openWidget;
  // An opener bound to the notch this screen is on; none: the module tab serves.
  std::function<std::function<void(const std::string& widgetId)>()> openerHere;
  // Closes the notch panel this screen is on (before the strip comes down).
  std::function<void()> closePanel;
  // The subscription's usage windows; none: no quotas.
  std::function<std::optional<UsageBridge::Limits>()> usage;
  // Where the marked controls record their frames; none: nothing is recorded.
  std::shared_ptr<ZeruziHitMap> hitMap;
};

namespace zeruzilook {
const HalvoType& question();  // 12.5 semibold 1.3, secondary ink
const HalvoType& answer();    // 13 regular 1.45
const HalvoType& chip();      // 12 semibold 1.0
// The screen's pills: the route chips, "Follow my voice" and the invitations.
inline constexpr ChipStyle pillChip{26, 11, 11, std::nullopt};
}  // namespace zeruzilook

// The question line: at most two lines; nothing for an empty question.
ui::View zeruziQuestionLine(const std::string& question, const HalvoType& style = zeruzilook::question());

struct ZeruziAnswer {
  std::string question, answer;
  bool running = false;
  double cap = 250;    // points: taller than this, the answer scrolls
  double width = 476;  // points: where the answer is measured
  std::function<void(const std::string& widgetId)> open;
  std::function<void()> copy;
  std::function<void()> present;
  std::optional<HalvoType> style;  // none: the answer style
  std::shared_ptr<ZeruziHitMap> hits;  // where its open and present buttons are recorded
  static constexpr double kCopiedHold = 1.4;  // seconds "Copied" shows
  // The answer's height at `width` in `style` (one line at least).
  static double measuredHeight(const std::string& answer, const HalvoType& style, double width);
  ui::View body(ui::Ctx& ctx) const;
};

struct ZeruziFailure {
  std::string question, error;
  ui::View body(ui::Ctx& ctx) const;
};

// Where a note action lands among the stored notes ("Adds to “Groceries” in Home, as
// line 4", "A new note in Work"); none for other kinds, the general category or a gone note.
std::optional<std::string> zeruziNoteLanding(const CopilotAction& action, const QuickNotesStore& notes);
// The plan card: "Zeruzi will do", a row per pending action with its kind, facts and tick,
// then Cancel and "Do it (n)"; rows past `visibleRows` scroll. Without notes, no landing lines.
// Its blocks enter one after another from `firstOrder`, continuing the placing screen's
// stagger: the header, each shown row, then the footer with the rows that scroll.
ui::View zeruziPlan(const std::shared_ptr<ZeruziSession>& session, std::size_t visibleRows, FocusIn::Change change,
                    int firstOrder, const std::shared_ptr<ZeruziHitMap>& hits = nullptr,
                    const QuickNotesStore* notes = nullptr);
// The results of a plan carried out: "Done, n of m" with Clear, then each action with its
// badge and message; entries past the sixth enter with the sixth.
ui::View zeruziResults(const std::vector<CopilotActionResult>& results, FocusIn::Change change, int firstOrder,
                       std::function<void()> clear, const std::shared_ptr<ZeruziHitMap>& hits = nullptr);

struct ZeruziInvite {
  std::optional<std::string> clipboard;
  std::function<void(const std::string&)> fill;
  // How the screen around it changes, the entrance order of its first block, and where its
  // offer is recorded ("offer"); no map: it is not.
  FocusIn::Change change = FocusIn::Change::first;
  int firstOrder = 0;
  std::shared_ptr<ZeruziHitMap> hits;
  static const std::vector<std::string>& examples();
  ui::View body(ui::Ctx& ctx) const;
};

struct ZeruziEngineFoot {
  zeruzireading::Engine engine = zeruzireading::Engine::checking;
  std::vector<zeruzireading::Quota> quotas;
  static std::string engineText(zeruzireading::Engine engine);
  ui::View body(ui::Ctx& ctx) const;
};

// The kit's round icon button in the assistant's medium weight.
ui::View zeruziIconButton(Glyph glyph, std::string label, double glyphSize, PaletteColor ink, std::function<void()> action);
ui::View zeruziSmallPill(const std::string& title, std::optional<Glyph> glyph, const std::string& help,
                         std::function<void()> action);
// "Stop" while running, else "Send to Zeruzi" (disabled while there is nothing to send).
ui::View zeruziSendButton(bool running, bool canSend, bool small, std::function<void()> send,
                          std::function<void()> stop);
// The question line in `questionStyle` over the thinking orb.
ui::View zeruziThinking(const std::string& question, const HalvoType& questionStyle = zeruzilook::question());
// The mic: a 30-point circle, red while voice mode is on.
ui::View zeruziMicButton(bool on, std::function<void()> toggle);
// "listening" with a red dot while the mic is live, else "mic paused".
ui::View zeruziListeningBadge(bool hot);
namespace zeruzireading {
// Whether the mic counts as live for the badge: idle or listening.
bool micHot(const SpeechDictation::State& state);
// The dictation's language note while voice mode is on; none when it hears what was wanted.
std::optional<std::string> languageNote(const ZeruziSession& session);
}  // namespace zeruzireading

// A block that goes with the data leaves through the focus-out, quick and undelayed under
// reduce motion; it comes in by `in`.
ui::Transition zeruziLeavesFocusingOut(bool reduce, ui::Transition in);

}  // namespace halvo
