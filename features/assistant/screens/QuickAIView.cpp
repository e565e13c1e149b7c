/*
 * Draws the assistant page from the session's observable state and sends each tap back to that
 * session or to a callback of the desk. `body` picks a spinner, an install invitation or the full
 * page by engine state; the full page stacks header, mode line, composer, body area and footer,
 * built by a short-lived `Page`. The body area shows one thing at a time: results, then a plan,
 * then an answer, then the idle suggestions. Handlers hold the session weakly and read it at tap
 * time. The `quickai` functions at the end turn routes, actions and note targets into the words
 * shown.
 */
#include "features/assistant/screens/QuickAIView.hpp"


#include <algorithm>
#include <chrono>
#include <cctype>

#include "features/assistant/WidgetCatalog.hpp"
#include "features/assistant/actions/CopilotExecutor.hpp"
#include "features/notes/ListContinuation.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/CircleButton.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "platform/LocaleFormat.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/Clock.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kPrimary = Palette::strongInk;
const ui::Color kSecondary = Palette::normalInk;
const ui::Color kTertiary = Palette::faintInk;
const ui::Color kQuiet = Palette::wash055;
// The one alarm and activity colour of the page: it marks the listening dot, the mic while it is
// on, errors, failed results and usage at or over the hot threshold.
const Color kLive = Palette::statusRed;

// The page's chips: the route capsules, the plates of the offer and the examples, and the
// cap buttons' labels (their ground is the cap button's own).
constexpr ChipStyle kQuickAIRouteChip{24, 9, 9, std::nullopt};
// The third number is the trailing inset: `files` builds its own style with 3 there instead of 8
// to pull the clear cross towards the label. The last is the corner radius and matches the
// `roundedRect(7)` hit shapes used with this style; the route chip leaves it unset and is
// hit-tested as a capsule.
constexpr ChipStyle kQuickAIPlateChip{24, 9, 9, 7};
// The two insets of 8 are counted again by hand in `quickAIChipWidth`, so a change here has to be
// made there too.
constexpr ChipStyle kQuickAICapChip{24, 8, 8, 7};

namespace icon {
// Each icon is a list of SVG path strings, one per separate stroke, which `glyph` hands to
// `LucideIcon`. `planRow` keeps a pointer to one of these vectors while it builds a row, which
// works because they live as long as the program.
const std::vector<std::string> star{
    "M12 3l1.9 5.8a2 2 0 0 0 1.3 1.3L21 12l-5.8 1.9a2 2 0 0 0-1.3 1.3L12 21l-1.9-5.8a2 2 0 0 0-1.3-1.3L3 12l5.8-1.9a2 2 0 0 0 "
    "1.3-1.3z"};
const std::vector<std::string> play{"M5 3l14 9-14 9V3z"};
const std::vector<std::string> copy{"M20 9H11a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h9a2 2 0 0 0 2-2V11a2 2 0 0 0-2-2z",
                                    "M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1"};
const std::vector<std::string> check{"M20 6L9 17l-5-5"};
const std::vector<std::string> cross{"M18 6L6 18", "M6 6l12 12"};
const std::vector<std::string> bell{"M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9z", "M13.7 21a2 2 0 0 1-3.4 0"};
const std::vector<std::string> checklist{"M3 7l2 2 4-4", "M3 17l2 2 4-4", "M13 6h8", "M13 12h8", "M13 18h8"};
const std::vector<std::string> bubble{"M3 4h18v12a2 2 0 0 1-2 2h-9l-6 4z"};
const std::vector<std::string> calendar{"M8 2v4", "M16 2v4", "M3 6h18v15a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z", "M3 10h18"};
const std::vector<std::string> upRight{"M7 17L17 7", "M7 7h10v10"};
const std::vector<std::string> eyeOff{"M9.9 9.9a3 3 0 1 0 4.2 4.2", "M10.7 5.1A10 10 0 0 1 12 5c7 0 10 7 10 7a13 13 0 0 1-1.7 2.7",
                                      "M6.6 6.6A13.5 13.5 0 0 0 2 12s3 7 10 7a9.7 9.7 0 0 0 5.4-1.6", "M2 2l20 20"};
const std::vector<std::string> document{"M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z", "M14 2v6h6"};
const std::vector<std::string> mic{"M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3z", "M19 10v2a7 7 0 0 1-14 0v-2",
                                   "M12 19v3"};
const std::vector<std::string> stop{"M6 6h12v12H6z"};
const std::vector<std::string> up{"M12 19V5", "M5 12l7-7 7 7"};
}  // namespace icon

// Pass `tabular` for text whose digits change in place, such as the file count, the done count and
// the usage figures: equal-width digits keep the neighbours from shifting as the number moves.
View words(const std::string& text, double size, HalvoType::Weight weight, Color ink, bool tabular = false) {
  return styledText(text, textStyle(size, weight, 1.0, 0, PaletteColor(ink), tabular));
}

// The icon is hidden from accessibility, so a button whose face is only a glyph needs a label of
// its own, as the covert and clear-files buttons have. Where a text label stands beside the icon,
// that text is what gets read.
View glyph(const std::vector<std::string>& paths, double size, double weight, Color ink) {
  return View(LucideIcon{paths, size, weight}).foregroundColor(ink).accessibilityHidden(true);
}

// Takes the full width on offer and keeps the content at the leading edge, so short and long lines
// start at the same place.
View leading(View v) { return v.frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading())); }

// Copy holds are stored as absolute times on this scale and later compared with a fresh reading of
// it, so both sides must come from the same clock through this function.
double hostSeconds(const platform::Clock& clock) {
  return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

// With reduced motion the change still fades, with a short linear curve in place of the eased one,
// so callers pass the flag and need no branch of their own.
Animation stateAnimation(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

// The chip look of the module links and the answer controls.
View chip(const std::vector<std::string>& paths, double iconSize, const std::string& label, Color ink,
          std::function<void()> action) {
  // The spacing of 4, the 9.5 semibold label and the cap chip's insets are what `quickAIChipWidth`
  // adds up. `fixedSize` keeps the chip at that natural width; if it could shrink or stretch, the
  // room reserved beside the answer controls would no longer match what is drawn.
  return Button(kitChip(HStack(VAlign::center, 4,
                               {glyph(paths, iconSize, 2, ink), words(label, 9.5, HalvoType::Weight::semibold, ink).lineLimit(1)}),
                        kQuickAICapChip, std::nullopt)
                    .contentShape(Shape::roundedRect(7)),
                std::move(action))
      .buttonStyle(CapButtonStyle{7})
      .fixedSize();
}

// The shared plate behind results, plan and answer. The idle suggestions go without it and sit
// directly on the page.
View panel(View content) { return content.background(Shape::roundedRect(7).fill(kQuiet)); }

// The width `chip` draws a label and its icon at.
double quickAIChipWidth(double iconSize, const std::string& label) {
  // Measures the label in the same size and weight that `chip` draws, then adds leading inset,
  // icon, gap and trailing inset. A label 30 wide with a 9 icon gives 8 + 9 + 4 + 30 + 8 = 59.
  HalvoType t;
  t.size = 9.5;
  t.weight = HalvoType::Weight::semibold;
  return 8 + iconSize + 4 + TextMeasure::runWidth(label, t.font()) + 8;
}

// How far in from the answer's trailing edge the Present and Copy chips reach (with
// "Copied", the wider word, so the lines beside them keep still), and a gap.
double quickAIControlsReach() {
  // Mirrors the layout of `answerControls`: its padding of 5 on both sides, the gap of 4 between
  // the chips, and 6 more as clearance. With a Present chip of 60 and a Copied chip of 55 the
  // reach is 5 + 60 + 4 + 55 + 5 + 6 = 135.
  return 5 + quickAIChipWidth(9, "Present") + 4 + std::max(quickAIChipWidth(10, "Copy"), quickAIChipWidth(10, "Copied")) + 5 + 6;
}

// Gathers what the view builders share during a single `body` call. It is filled by position, so
// the order of the fields matters. It holds the view by reference and is gone when `body` returns,
// so a handler must not capture `this` or `v`; the handlers here copy the few values they need,
// such as `v.desk`, `v.reduceMotion` or the weak session.
struct Page {
  const QuickAIView& v;
  std::shared_ptr<ZeruziSession> s;
  // What button handlers capture. A strong pointer kept inside a view's own closure would hold the
  // session alive for as long as that view exists, so each handler locks this one and does nothing
  // when the session is gone.
  std::weak_ptr<ZeruziSession> weak;
  State<bool> copied;
  // Clipboard text suggested by the idle page, empty when there is nothing to offer. `body` fills
  // it when the page appears; `idle` only reads it.
  State<std::optional<std::string>> offer;
  // When each Copy tap's hold ends, in seconds on the host's clock.
  State<std::vector<double>> copyResets;
  // Borrowed from the context. The Copy handler and the reset task both keep this raw pointer, so
  // the clock has to outlive the views built here.
  platform::Clock* clock;

  // The route the user chose and the route an automatic run took are marked apart. With Auto
  // chosen and the run sent to Ask, the Auto chip is semibold and the Ask chip carries the word
  // "routed"; both get the stronger fill.
  View header() const {
    std::vector<View> items;
    const auto route = s->route.get();
    const auto routedTo = s->routedTo.get();
    for (auto r : {ZeruziRoute::automatic, ZeruziRoute::act, ZeruziRoute::ask}) {
      const bool chosen = route == r;
      const bool tagged = quickai::routed(route, routedTo, r);
      std::vector<View> label{words(quickai::chipLabel(r), 10.5,
                                    chosen ? HalvoType::Weight::semibold : HalvoType::Weight::medium,
                                    chosen ? kPrimary : kSecondary)};
      if (tagged) label.push_back(words("routed", 8, HalvoType::Weight::semibold, kTertiary));
      items.push_back(Button(kitChip(HStack(VAlign::center, 4, std::move(label)), kQuickAIRouteChip,
                                     chosen || tagged ? Palette::fillSoft : kQuiet)
                                 .contentShape(Shape::capsule()),
                             [weak = weak, r, reduce = v.reduceMotion] {
                               // The route is set inside the animation so that the chips' weight
                               // and fill ease over together. The capture by reference relies on
                               // `withAnimation` calling the function before it returns.
                               if (auto live = weak.lock()) withAnimation(stateAnimation(reduce), [&] { live->route.set(r); });
                             })
                          .buttonStyle(NoPressStyle{})
                          .accessibilityLabel(quickai::chipLabel(r))
                          .fixedSize()
                          .id(ViewId("quickai.route." + quickai::chipLabel(r))));
    }
    if (s->voiceMode.get())
      items.push_back(HStack(VAlign::center, 4,
                             {Shape::circle().fill(kLive).frame(5, 5),
                              words("listening", 9, HalvoType::Weight::regular, kTertiary).fixedSize()})
                          .padding(Edge::leading, 4)
                          .id(ViewId("quickai.listening")));
    items.push_back(Spacer(6));
    const auto d = v.desk;
    // The strip is an ordinary window on X11: nothing there is hidden from a screen share.
    items.push_back(Button(glyph(icon::eyeOff, 12, 1.9, kTertiary).frame(26, 24).contentShape(Shape::roundedRect(7)),
                           [d] {
                             // The panel closes before the conversation moves to the strip. The
                             // handler works on its own copy of the desk, so it still has
                             // `goCovert` to call once closing has taken the panel's views away. A
                             // callback that was not supplied is skipped.
                             if (d.closePanel) d.closePanel();
                             if (d.goCovert) d.goCovert();
                           })
                        .buttonStyle(CapButtonStyle{7})
                        .help("Go covert: this conversation moves to the strip under the notch")
                        .accessibilityLabel("Go covert")
                        .id(ViewId("quickai.covert")));
    items.push_back(files());
    // A session without a copilot gets no model chip. The tap steps on from the model current at
    // that moment, not from the one drawn, so quick taps keep advancing even before the label is
    // redrawn.
    if (auto copilot = s->copilot) {
      std::weak_ptr<CopilotStore> store = copilot;
      items.push_back(Button(kitChip(words(std::string(zeruziModelTitle(copilot->model.get())), 9.5,
                                           HalvoType::Weight::semibold, kSecondary),
                                     kQuickAICapChip, std::nullopt)
                                 .contentShape(Shape::roundedRect(7)),
                             [store] {
                               if (auto c = store.lock()) c->setModel(nextZeruziModel(c->model.peek()));
                             })
                          .buttonStyle(CapButtonStyle{7})
                          .help("Zeruzi model: tap to switch")
                          .fixedSize()
                          .id(ViewId("quickai.model")));
    }
    return HStack(VAlign::center, 4, std::move(items));
  }

  // Label and clear cross are two buttons on one plate: the chips have no ground of their own and
  // the row draws it behind both. The names of the loaded files, joined with commas, serve as the
  // tooltip; with no files it explains what to add.
  View files() const {
    const auto contexts = s->copilot ? s->copilot->contexts.get() : std::vector<CopilotContextItem>{};
    std::weak_ptr<CopilotStore> store = s->copilot;
    std::string names;
    for (const auto& c : contexts) {
      if (!names.empty()) names += ", ";
      names += c.name;
    }
    std::vector<View> parts;
    // With files, the clear cross sits close after the label on the same plate.
    ChipStyle filesChip{24, 8, contexts.empty() ? 8.0 : 3.0, 7};
    parts.push_back(Button(kitChip(HStack(VAlign::center, 4,
                                          {glyph(icon::document, 10, 1.8, kSecondary),
                                           words(zeruzireading::filesTitle(contexts.size()), 9.5,
                                                 HalvoType::Weight::semibold, kSecondary, true)
                                               .lineLimit(1)}),
                                   filesChip, std::nullopt)
                               .contentShape(Shape::rect()),
                           [store, pick = v.desk.pickFiles, weak = weak] {
                             // Without a copilot the weak pointer is empty from the start, so the
                             // tap does nothing. The store is locked here and handed to the picker
                             // as a strong pointer, while the reply handler holds only the weak
                             // session, which may be gone by the time files have been chosen and
                             // read.
                             auto c = store.lock();
                             if (!c || !pick) return;
                             // Files that gave no text are named in the page's error line.
                             pick(c, [weak](const std::vector<std::string>& unread) {
                               auto session = weak.lock();
                               // A pick in which every file could be read leaves the current error
                               // line as it is. With `a.pdf` and `b.doc` unread the line becomes
                               // "Couldn't read a.pdf, b.doc".
                               if (!session || unread.empty()) return;
                               std::string line = "Couldn't read ";
                               for (std::size_t i = 0; i < unread.size(); ++i) {
                                 if (i) line += ", ";
                                 line += unread[i];
                               }
                               // An error takes the answer's place in the body area and removes
                               // its controls, but results or a pending plan come first there, so
                               // the line stays out of view until those are cleared.
                               session->errorText.set(line);
                             });
                           })
                        .buttonStyle(NoPressStyle{})
                        .help(contexts.empty() ? "Give Zeruzi context: a PDF, a doc, notes. Files stay on your Mac." : names)
                        .fixedSize()
                        .id(ViewId("quickai.files")));
    if (!contexts.empty())
      parts.push_back(Button(glyph(icon::cross, 8, 2.2, kTertiary).frame(18, 24).contentShape(Shape::rect()),
                             [store] {
                               if (auto c = store.lock()) {
                                 // The list of files that could not be read belongs to the same
                                 // pick, so it is emptied together with the contexts; left behind,
                                 // it would describe files no longer in use.
                                 c->contexts.set({});
                                 c->unreadable.set({});
                               }
                             })
                          .buttonStyle(NoPressStyle{})
                          .help("Clear context files")
                          .accessibilityLabel("Clear context files")
                          .id(ViewId("quickai.files.clear")));
    return HStack(VAlign::center, 0, std::move(parts)).background(Shape::roundedRect(7).fill(kQuiet)).fixedSize();
  }

  View composer() const {
    // Shared by the editor and the Send button, so both submit in the same way. The text is read
    // when the handler runs, not when the view is built, so the latest typing is what gets asked.
    const auto send = [weak = weak] {
      if (auto live = weak.lock()) live->ask(live->input.peek(), false);
    };
    InsetTextEditor editor;
    // The field has no text of its own: it reads and writes the session's input. That is how an
    // example, the clipboard offer or the Clear button of the results can change what it shows. If
    // the session is gone it reads as empty and drops writes.
    editor.text = Binding<std::string>([weak = weak] {
                                         auto live = weak.lock();
                                         return live ? live->input.get() : std::string();
                                       },
                                       [weak = weak](std::string text) {
                                         if (auto live = weak.lock()) live->input.set(std::move(text));
                                       });
    editor.inset = {12, 11};
    editor.submitsOnReturn = true;
    editor.onCommandReturn = send;
    View field = View(editor).frame(FrameSpec{}.maxWidth(infinity).minHeight(QuickAIView::kFieldHeight).maxHeight(
                     QuickAIView::kFieldHeight));
    // The placeholder's overlay stays while text is typed (empty), so the editor keeps its place and the keys.
    View placeholder = EmptyView();
    // The inset of 11 from the top and 12 from the side repeats the editor's own `{12, 11}`, so
    // the placeholder sits where the first typed character will. Hit testing is off on the
    // overlay, letting clicks reach the editor beneath.
    if (s->input.get().empty())
      placeholder = words(s->voiceMode.get() ? "Listening\u2026 ask anything" : "Type it or say it\u2026", 12,
                          HalvoType::Weight::regular, kTertiary)
                        .padding(EdgeInsets{11, 12, 0, 0});
    field = field.overlay(placeholder.allowsHitTesting(false), Alignment::topLeading());
    const bool on = s->voiceMode.get();
    View mic = View(CircleButton{.fill = on ? kLive : Palette::fillSoft,
                                 .face = glyph(icon::mic, 12, 2, on ? kPrimary : kSecondary),
                                 .help = on ? "Turn the mic off"
                                            : "Talk instead of typing: the mic stays on and Zeruzi takes each question it "
                                              "hears. Speech stays on this Mac.",
                                 .label = on ? "Turn the mic off" : "Talk to Zeruzi",
                                 .action =
                                     [weak = weak] {
                                       // Flips the mode as it is at the tap. Using the `on`
                                       // captured while drawing would set a stale value if voice
                                       // mode had been changed elsewhere in between.
                                       if (auto live = weak.lock()) live->setVoiceMode(!live->voiceMode.peek());
                                     }})
                   .id(ViewId("quickai.mic"));
    const bool running = s->running.get();
    const bool canSend = zeruzireading::canSend(s->input.get(), running);
    View button;
    // Stop and Send share one place and carry different ids, so a run replaces one button with the
    // other. Send stays visible but disabled and pale while `canSend` refuses the input; during a
    // run there is no Send button at all.
    if (running)
      button = View(CircleButton{.fill = Palette::fillSoft,
                                 .face = glyph(icon::stop, 11, 2, kPrimary),
                                 .label = "Stop",
                                 .action =
                                     [weak = weak] {
                                       if (auto live = weak.lock()) live->stop();
                                     }})
                   .id(ViewId("quickai.stop"));
    else
      button = View(CircleButton{.fill = canSend ? Palette::amber : kQuiet,
                                 .face = glyph(icon::up, 13, 2.4, canSend ? Palette::amberInk : kTertiary),
                                 .label = "Send",
                                 .action = send})
                   .disabled(!canSend)
                   .id(ViewId("quickai.send"));
    return HStack(VAlign::bottom, 8,
                  {field.id(ViewId("quickai.field")), mic.padding(Edge::bottom, 15),
                   button.animation(stateAnimation(v.reduceMotion), running).padding(Edge::bottom, 15)});
  }

  View idle() const {
    std::vector<View> items;
    const auto offered = offer.get();
    // The offer shows only while the field is empty, so it cannot overwrite typed text. Tapping it
    // fills the field, which hides it again; emptying the field brings it back, since `offer`
    // itself is unchanged. The tap inserts the whole offered text, whatever shortened form the
    // label has.
    if (offered && s->input.get().empty())
      items.push_back(Button(kitChip(HStack(VAlign::center, 5,
                                            {glyph(icon::copy, 9, 1.9, kSecondary),
                                             words("Use what you copied: " + zeruzireading::offerText(*offered), 10,
                                                   HalvoType::Weight::regular, kSecondary)
                                                 .lineLimit(1)}),
                                     kQuickAIPlateChip, Palette::hairline)
                                 .contentShape(Shape::roundedRect(7)),
                             [weak = weak, text = *offered] {
                               if (auto live = weak.lock()) live->input.set(text);
                             })
                          .buttonStyle(NoPressStyle{})
                          .help("Put your clipboard in the field")
                          .id(ViewId("quickai.offer")));
    const auto& examples = ZeruziInvite::examples();
    // Lays out up to four examples in two rows: row 0 takes indices 0 and 1, row 1 takes 2 and 3.
    // The size check copes with a shorter list, and examples from index 4 on are not shown. A tap
    // only fills the field; nothing is asked until the user sends it.
    for (std::size_t row = 0; row < 2; ++row) {
      std::vector<View> pills;
      for (std::size_t i = row * 2; i < row * 2 + 2 && i < examples.size(); ++i) {
        std::string quoted = "\u201c";
        quoted += examples[i];
        quoted += "\u201d";
        pills.push_back(Button(kitChip(words(quoted, 10, HalvoType::Weight::regular, kTertiary).lineLimit(1),
                                       kQuickAIPlateChip, kQuiet)
                                   .contentShape(Shape::roundedRect(7)),
                               [weak = weak, text = examples[i]] {
                                 if (auto live = weak.lock()) live->input.set(text);
                               })
                            .buttonStyle(NoPressStyle{})
                            .fixedSize()
                            .id(ViewId("quickai.example." + std::to_string(i))));
      }
      items.push_back(HStack(VAlign::center, 6, std::move(pills)));
    }
    items.push_back(Spacer(0));
    return VStack(HAlign::leading, 6, std::move(items))
        .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
        .id(ViewId("quickai.idle"));
  }

  // Shows the question and then one of three things: an error, a spinner while a run has produced
  // no text yet, or the answer. Text that arrives during a run is shown as it grows, but the
  // module links wait until the run has ended.
  View answer() const {
    std::vector<View> items;
    const auto question = s->lastQuestion.get();
    const auto answerText = s->answer.get();
    const auto error = s->errorText.get();
    const bool running = s->running.get();
    // Beside the answer's controls the question keeps clear of them, wrapping rather than
    // running under them.
    const bool controls = !error && !answerText.empty() && !running;
    // `controls` has to agree with the condition under which `bodyArea` overlays the answer
    // controls. The 12 taken off is the trailing padding the whole column already has: a reach of
    // 135 leaves 123 to add here. Without the controls the question may use the full width.
    if (!question.empty())
      items.push_back(leading(words(question, 10.5, HalvoType::Weight::semibold, kSecondary).fixedSize(false, true))
                          .padding(Edge::trailing, controls ? std::max(quickAIControlsReach() - 12, 0.0) : 0.0)
                          .id(ViewId("quickai.question")));
    // An error that is set but holds an empty string draws no red line here and falls through to
    // the spinner or the answer. It still counts as an error for the controls, which stay hidden.
    if (error && !error->empty()) {
      items.push_back(leading(words(*error, 11, HalvoType::Weight::regular, kLive).fixedSize(false, true)).id(ViewId("quickai.error")));
    } else if (running && answerText.empty()) {
      items.push_back(HStack(VAlign::center, 7,
                             {View(BusySpinner{Palette::faintInk, 12}).id(ViewId("quickai.thinking.spinner")),
                              words("Zeruzi is thinking\u2026", 11, HalvoType::Weight::regular, kTertiary)})
                          .id(ViewId("quickai.thinking")));
    } else {
      HalvoType t;
      t.size = 11;
      // The line height is a multiple of the font size: a base line of 1.2 times 11 is 13.2, plus
      // 3.5 extra makes 16.7, and 16.7 / 11 is about 1.52.
      t.lineHeight = (11 * 1.2 + 3.5) / 11;
      t.ink = PaletteColor(kPrimary);
      // The answer can be selected and copied, across its lines too.
      TextFieldOptions selectable;
      // The answer sits in a text editor for the sake of selection. Being read-only and bound to a
      // constant, it has no way to write back into the session.
      selectable.readOnly = true;
      items.push_back(leading(t.apply(TextEditor(Binding<std::string>::constant(answerText), nullptr, selectable)).fixedSize(false, true))
                          .padding(Edge::trailing, 96)
                          .id(ViewId("quickai.answer")));
      if (!running && v.moduleLink) {
        std::vector<View> links;
        // One chip per module named, though two (the shelf and the clipboard) open one tab.
        for (const auto id : widgetcatalog::mentionedIDs(answerText)) {
          // An id for which the desk has no link is passed over, and when none remain the row is
          // left out, so no empty gap appears under the answer. The id also goes into the view id,
          // which keeps two chips that open the same tab distinct.
          auto link = v.moduleLink(std::string(id));
          if (!link) continue;
          std::string label = "Open ";
          label += link->title;
          std::string help = "Open the ";
          help += link->title;
          help += " module";
          links.push_back(chip(link->iconPaths, 9, label, kSecondary, link->open).help(help).id(ViewId("quickai.link." + std::string(id))));
        }
        if (!links.empty()) items.push_back(HStack(VAlign::center, 4, std::move(links)).padding(Edge::top, 2));
      }
    }
    return VStack(HAlign::leading, 6, std::move(items)).padding(EdgeInsets{10, 12, 10, 12});
  }

  View answerControls() const {
    const auto d = v.desk;
    const bool isCopied = copied.get();
    const auto reduce = v.reduceMotion;
    View present = chip(icon::play, 9, "Present", kSecondary, [weak = weak, d] {
                     auto live = weak.lock();
                     if (!live) return;
                     // The script is put together before the panel closes, while the session is
                     // locked. Its title is cut from the start of the question, the body is the
                     // full answer, and the time is 0 when the session has no time source.
                     PrompterStore::Script script{platform::Uuid::random(),
                                                  zeruzireading::firstCharacters(live->lastQuestion.peek(), QuickAIView::kTitleChars),
                                                  live->answer.peek(), live->now ? live->now() : 0};
                     if (d.closePanel) d.closePanel();
                     if (d.present) d.present(std::move(script));
                   })
                       .help("Read it under the camera: scrolls on the strip")
                       .id(ViewId("quickai.present"));
    View copy = chip(isCopied ? icon::check : icon::copy, 10, isCopied ? "Copied" : "Copy",
                     isCopied ? Palette::statusGreen : kSecondary,
                     [weak = weak, d, copied = copied, resets = copyResets, clock = clock, reduce] {
                       auto live = weak.lock();
                       if (!live) return;
                       if (d.copy) d.copy(live->answer.peek());
                       withAnimation(stateAnimation(reduce), [&] { copied.set(true); });
                       // Each tap's own reset, kept by the page rather than this row: the row goes
                       // with a new question, and "Copied" must not come back on its answer.
                       auto due = resets.get();
                       // Stores the moment the hold ends, not its length. The task in `body` can
                       // then work out the remaining delay whenever it starts, even if the page
                       // has been rebuilt in between.
                       due.push_back(hostSeconds(*clock) + QuickAIView::kCopiedHold);
                       resets.set(std::move(due));
                     })
                    .id(ViewId(isCopied ? "quickai.copied" : "quickai.copy"));
    // The spacing of 4 and the padding of 5 are counted in `quickAIControlsReach`. Changing either
    // here alone would let a long question run under the chips or stop too early.
    return HStack(VAlign::center, 4, {present, copy}).padding(5);
  }

  // One row of the plan, and the whole row is the button that ticks it. The tap passes the
  // action's id to the session, which owns the ticks; the row keeps no state and is redrawn from
  // `checked`.
  View planRow(const CopilotAction& a, bool ticked) const {
    std::vector<View> text;
    text.push_back(words(a.title, 11.5, HalvoType::Weight::medium, kPrimary).lineLimit(1));
    std::vector<View> meta{words(quickai::kindLabel(a.kind), 9, HalvoType::Weight::semibold, kTertiary)};
    // Notes, links and undated actions give an empty string here, and then only the kind label is
    // shown.
    if (const auto when = quickai::whenText(a, v.locale, v.timeZone); !when.empty())
      meta.push_back(words(when, 9, HalvoType::Weight::regular, kTertiary));
    text.push_back(HStack(VAlign::center, 5, std::move(meta)));
    // Only notes get extra lines: a preview of their text and, when a notes store is present, the
    // place the note will land. Each is left out when there is nothing to say, so the height of a
    // row varies.
    if (a.kind == CopilotActionKind::note) {
      if (auto preview = a.notePreview()) text.push_back(words(*preview, 9, HalvoType::Weight::regular, kTertiary).lineLimit(1));
      if (v.notes)
        if (auto landing = quickai::noteLanding(a, *v.notes))
          text.push_back(words(*landing, 9, HalvoType::Weight::regular, kTertiary).lineLimit(1).id(ViewId("quickai.landing")));
    }
    const std::vector<std::string>* kindIcon = &icon::checklist;
    switch (a.kind) {
      case CopilotActionKind::reminder: kindIcon = &icon::bell; break;
      case CopilotActionKind::todo: kindIcon = &icon::checklist; break;
      case CopilotActionKind::note: kindIcon = &icon::bubble; break;
      case CopilotActionKind::event: kindIcon = &icon::calendar; break;
      case CopilotActionKind::open: kindIcon = &icon::upRight; break;
    }
    View box = ticked ? ZStack({Shape::roundedRect(6).fill(kPrimary), Shape::roundedRect(6).strokeBorder(kPrimary, 1.5),
                                glyph(icon::check, 9, 2.6, Palette::black)})
                      : View(Shape::roundedRect(6).strokeBorder(kTertiary, 1.5));
    // One shape serves for both fill and hit area, so the row reacts to a tap exactly where its
    // plate is drawn, including the empty stretch to the right of the text.
    const Shape plate = Shape::roundedRect(7);
    return Button(HStack(VAlign::center, 9,
                         {box.frame(16, 16), glyph(*kindIcon, 12, 1.7, kTertiary).frame(15, std::nullopt),
                          VStack(HAlign::leading, 1, std::move(text)), Spacer(0)})
                      .padding(EdgeInsets{6, 8, 6, 8})
                      .background(plate.fill(ticked ? Color(Palette::fillSoft) : Color(Palette::wash035)))
                      .contentShape(plate),
                  [weak = weak, id = a.id] {
                    if (auto live = weak.lock()) live->toggle(id);
                  })
        .buttonStyle(NoPressStyle{})
        .id(ViewId("quickai.plan." + a.id.toString()));
  }

  View plan() const {
    const auto& checked = s->checked.get();
    std::vector<View> rows;
    for (const auto& a : s->pendingActions.get()) rows.push_back(planRow(a, checked.contains(a.id)));
    std::string doIt = "Do it";
    // The count is the number of ticked ids: two ticks read "Do it (2)". With none the number is
    // dropped and the button is disabled.
    if (!checked.empty()) {
      doIt += " (";
      doIt += std::to_string(checked.size());
      doIt += ")";
    }
    QuietPill cancel;
    cancel.title = "Cancel";
    cancel.action = [weak = weak] {
      if (auto live = weak.lock()) {
        // Plan and ticks are cleared together, so no tick outlives the action it belonged to. With
        // no pending actions left, `bodyArea` falls back to the answer or the idle page.
        live->pendingActions.set({});
        live->checked.set({});
      }
    };
    AmberPill run;
    run.title = doIt;
    run.disabled = checked.empty();
    run.action = [weak = weak] {
      if (auto live = weak.lock()) live->runChecked();
    };
    return VStack(HAlign::leading, 0,
                  {HStack(VAlign::center, 5,
                          {glyph(icon::star, 10, 2, kTertiary),
                           words("Zeruzi will do", 10, HalvoType::Weight::semibold, kSecondary), Spacer(0)})
                       .padding(EdgeInsets{9, 10, 6, 10}),
                   ScrollView(VStack(HAlign::leading, 4, std::move(rows)).padding(Edge::horizontal, 8), Axis::vertical)
                       .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity)),
                   HStack(VAlign::center, 8, {View(cancel).id(ViewId("quickai.cancel")), Spacer(0), View(run).id(ViewId("quickai.doit"))})
                       .padding(EdgeInsets{8, 10, 8, 10})})
        .id(ViewId("quickai.planned"));
  }

  View results(const std::vector<CopilotActionResult>& list) const {
    // Counts the successes against the whole list: two good results among three read "Done · 2 of
    // 3". A failed action keeps its row, with a cross and its message.
    const auto ok = std::count_if(list.begin(), list.end(), [](const CopilotActionResult& r) { return r.ok; });
    std::string done = "Done \u00b7 ";
    done += std::to_string(ok);
    done += " of ";
    done += std::to_string(list.size());
    QuietPill clear;
    clear.title = "Clear";
    clear.action = [weak = weak] {
      if (auto live = weak.lock()) {
        // The results are an optional, and `bodyArea` tests whether it is set, not whether the
        // list has entries, so it must be reset to nothing; an empty list would go on showing "0
        // of 0". The input is emptied as well, ready for the next request.
        live->actionResults.set(std::nullopt);
        live->input.set({});
      }
    };
    std::vector<View> rows;
    for (const auto& r : list)
      rows.push_back(HStack(VAlign::center, 9,
                            {glyph(r.ok ? icon::check : icon::cross, 11, 2.2, r.ok ? Palette::statusGreen : kLive).frame(15, std::nullopt),
                             VStack(HAlign::leading, 1,
                                    {words(r.action.title, 11.5, HalvoType::Weight::medium, kPrimary).lineLimit(1),
                                     words(r.message, 9, HalvoType::Weight::regular, kTertiary)}),
                             Spacer(0)})
                         .padding(EdgeInsets{6, 8, 6, 8}));
    return VStack(HAlign::leading, 0,
                  {HStack(VAlign::center, 5,
                          {glyph(icon::check, 10, 2.4, Palette::statusGreen), words(done, 10, HalvoType::Weight::semibold, kSecondary, true),
                           Spacer(0), View(clear).id(ViewId("quickai.clear"))})
                       .padding(EdgeInsets{9, 10, 6, 10}),
                   ScrollView(VStack(HAlign::leading, 4, std::move(rows)).padding(Edge::horizontal, 8), Axis::vertical)
                       .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity))})
        .id(ViewId("quickai.results"));
  }

  View bodyArea() const {
    const auto fill = FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading());
    // The order of these tests is the page's priority: results hide a plan, a plan hides an error
    // or an answer, and the idle page appears only when none of them applies. Moving a test
    // changes what the user sees when several are set at once.
    if (const auto list = s->actionResults.get()) return panel(results(*list).frame(fill));
    if (!s->pendingActions.get().empty()) return panel(plan().frame(fill));
    const auto error = s->errorText.get();
    const bool hasError = error.has_value();
    if (hasError || !s->answer.get().empty() || s->running.get()) {
      View scroll = ScrollView(answer().frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::topLeading())), Axis::vertical)
                        .frame(fill);
      // The controls are laid over the scroll view, not placed inside it, so they stay in the
      // corner while a long answer scrolls. They need a finished answer without an error, because
      // Present and Copy take the answer's text as it stands.
      if (!hasError && !s->answer.get().empty() && !s->running.get()) scroll = scroll.overlay(answerControls(), Alignment::topTrailing());
      return panel(scroll);
    }
    return idle();
  }

  View footer() const {
    std::vector<View> items{glyph(icon::star, 9, 1.8, kTertiary),
                            words("Zeruzi \u00b7 your subscription, no API key", 9, HalvoType::Weight::regular, kTertiary)
                                .lineLimit(1),
                            Spacer(0)};
    // Two things may be absent: the callback and the limits it returns. Either window can be
    // absent too, and if both are, no empty row is added to the footer.
    if (v.desk.usage)
      if (const auto limits = v.desk.usage()) {
        std::vector<View> readings;
        // Captures by reference because it is called only within this block. The figure turns red
        // at the threshold itself, not just above it.
        const auto reading = [&](const char* label, const UsageBridge::Window& w) {
          std::string figure = std::to_string(w.percent);
          figure += "%";
          readings.push_back(HStack(VAlign::center, 3,
                                    {words(label, 8, HalvoType::Weight::regular, kTertiary),
                                     words(figure, 9.5, HalvoType::Weight::light,
                                           w.percent >= QuickAIView::kHotPercent ? kLive : kSecondary, true)})
                                 .id(ViewId(std::string("quickai.usage.") + label)));
        };
        if (limits->fiveHour) reading("5h", *limits->fiveHour);
        if (limits->sevenDay) reading("7d", *limits->sevenDay);
        if (!readings.empty()) items.push_back(HStack(VAlign::center, 10, std::move(readings)));
      }
    return HStack(VAlign::center, 5, std::move(items)).id(ViewId("quickai.footer"));
  }

  View invitation() const {
    AmberPill install;
    install.title = "Install Zeruzi Code";
    install.action = [open = v.desk.openURL] {
      // The address opener is copied into the handler, since the page object is gone by the time
      // of a tap. Without an opener the button does nothing.
      if (open) open(std::string(kZeruziInstallPage));
    };
    return VStack(HAlign::center, 10,
                  {glyph(icon::star, 24, 1.8, kTertiary), words("Zeruzi runs on your Zeruzi", 13, HalvoType::Weight::semibold, kPrimary),
                   words("Install Zeruzi Code and sign in with your Zeruzi subscription, no API key. Then ask, plan your day by "
                         "talking, and go covert, right from the notch.",
                         11, HalvoType::Weight::regular, kTertiary)
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true)
                       .frame(FrameSpec{}.maxWidth(340)),
                   View(install).id(ViewId("quickai.install"))})
        .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity))
        .id(ViewId("quickai.missing"));
  }
};

}  // namespace

View QuickAIView::body(Ctx& ctx) const {
  // Nothing below copes with a null session, so this check has to stay first.
  if (!session) return EmptyView();
  // The names given to `ctx.state` identify the values from one `body` call to the next; renaming
  // one would start it again from its default. The session is passed twice, once for the strong
  // field and once for the weak one.
  Page page{*this, session, session, ctx.state("copied", false),
            ctx.state<std::optional<std::string>>("clipboardOffer", std::nullopt),
            ctx.state<std::vector<double>>("copyResets", {}), &ctx.clock()};
  const auto appear = [weak = page.weak, offer = page.offer, clipboard = desk.clipboard] {
    auto live = weak.lock();
    if (!live) return;
    // Asks again at each showing whether the engine is available, so the choice between spinner,
    // invitation and full page does not rest on an earlier check.
    if (live->copilot) live->copilot->refreshZeruziAvailability();
    // Read once per showing: a later copy changes nothing until the page shows again.
    offer.set(zeruzireading::offered(clipboard ? clipboard() : std::nullopt));
    // A reply finished while this page shows is seen here, not announced on the closed notch.
    live->watch();
  };
  const auto disappear = [weak = page.weak] {
    // The counterpart of `watch` in `appear`. The two have to stay paired: if this were dropped,
    // the session would go on counting a page that is no longer shown as a watcher.
    if (auto live = weak.lock()) live->unwatch();
  };
  View content;
  // Chooses the content only. The reset task and the appear and disappear handlers are attached
  // after the switch, so they apply in all three states, and a page that is still checking already
  // counts as watching.
  switch (zeruzireading::engine(session->copilot.get())) {
    case zeruzireading::Engine::checking:
      content = VStack(HAlign::center, 8,
                       {View(BusySpinner{Palette::faintInk, 14}).id(ViewId("quickai.checking.spinner")),
                        words("Checking for Zeruzi Code\u2026", 11, HalvoType::Weight::regular, kTertiary)})
                    .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity))
                    .id(ViewId("quickai.checking"));
      break;
    case zeruzireading::Engine::missing: content = page.invitation(); break;
    case zeruzireading::Engine::zeruziCode:
      content = VStack(HAlign::leading, 7,
                       {page.header(),
                        leading(words(quickai::modeLine(session->route.get()), 9.5, HalvoType::Weight::regular, kTertiary)
                                    .lineLimit(1)),
                        page.composer(), page.bodyArea().frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity)),
                        page.footer()})
                    .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
      break;
  }
  // Each Copy tap's hold ends on its own, whatever the page shows by then.
  const auto resets = page.copyResets;
  // The list of end times is also the task's key, because a tap that adds a time needs a timer of
  // its own. It is attached to the page's outer content, since the row with the Copy chip can
  // vanish before a hold ends.
  content = content.task(resets.get(), [resets, copied = page.copied, clock = page.clock, reduce = reduceMotion](TaskScope& t) {
    const double now = hostSeconds(*clock);
    // Delays come from the stored end times, so a later start of the task does not lengthen a
    // hold. An end of 13.5 seen at 12.0 waits 1.5 seconds; one already past is clamped to 0 and
    // ends at once.
    for (const double due : resets.get())
      t.after(std::max(0.0, due - now), [resets, copied, reduce, due] {
        withAnimation(stateAnimation(reduce), [&] { copied.set(false); });
        // The list is read again here because further taps may have added times since the timer
        // was set. Only entries equal to this end time go: from 12.0 and 13.5, the first timer
        // leaves 13.5 in place.
        auto left = resets.get();
        std::erase(left, due);
        resets.set(std::move(left));
      });
  });
  return content.onAppear(appear).onDisappear(disappear).id(ViewId("quickai"));
}

namespace quickai {

// Used for more than the visible text: `header` also builds the button's accessibility label and
// its view id from it, such as `quickai.route.Auto`. A changed or translated label therefore
// changes the id as well.
std::string chipLabel(ZeruziRoute route) {
  switch (route) {
    case ZeruziRoute::automatic: return "Auto";
    case ZeruziRoute::act: return "Do";
    case ZeruziRoute::ask: return "Ask";
  }
  // Reached only for a value outside the enumeration. The switch has no default, which lets a
  // compiler warn when a new route is added without a label.
  return "Auto";
}

std::string modeLine(ZeruziRoute route) {
  switch (route) {
    case ZeruziRoute::automatic:
      return "You talk or type; Zeruzi answers questions and plans real actions, which you approve.";
    case ZeruziRoute::act:
      return "Turns your words into real reminders, todos, notes and calendar events. You review, then one tap.";
    case ZeruziRoute::ask:
      return "Answers in text: questions, summaries, rewrites, translations. Nothing gets added \u2014 that's Do.";
  }
  return {};
}

bool routed(ZeruziRoute chosen, std::optional<ZeruziRoute> routedTo, ZeruziRoute chip) {
  // True only on the chip an automatic run was sent to. Chosen Auto with routedTo Ask marks Ask;
  // choosing Ask directly marks nothing, as that chip is already highlighted. Before any routing
  // the optional is empty and equals no chip, so the result is false.
  return chosen == ZeruziRoute::automatic && chip != ZeruziRoute::automatic && routedTo == chip;
}

std::string kindLabel(CopilotActionKind kind) {
  switch (kind) {
    case CopilotActionKind::reminder: return "Reminder";
    case CopilotActionKind::todo: return "To-do";
    case CopilotActionKind::note: return "Note";
    case CopilotActionKind::event: return "Event";
    case CopilotActionKind::open: return "Open";
  }
  return {};
}

std::string whenText(const CopilotAction& action, const std::string& locale, const std::string& timeZone) {
  std::optional<double> at;
  // Reminders and to-dos are placed by their due time, events by their start. Other kinds leave
  // the time unset and yield an empty string, which `planRow` takes as nothing to show.
  if (action.kind == CopilotActionKind::reminder || action.kind == CopilotActionKind::todo) at = action.due;
  if (action.kind == CopilotActionKind::event) at = action.start;
  if (!at) return {};
  // Action times are in seconds and the formatters take milliseconds, hence the factor of 1000.
  // The skeleton asks for short weekday, short month and day, and the locale decides their order.
  // In American English the result looks like "Tue, Mar 4 · 9:00 AM".
  const auto day = platform::formatDateSkeleton(*at * 1000, "EEEMMMd", locale, timeZone);
  const auto time =
      platform::formatDateStyle(*at * 1000, platform::DateStyle::none, platform::DateStyle::shortStyle, locale, timeZone);
  // If either half cannot be formatted the whole text is dropped, so a row never shows a date with
  // a dangling separator.
  if (!day || !time) return {};
  // Narrow and no-break spaces as plain ones.
  std::string text = platform::withPlainSpaces(*day);
  text += " \u00b7 ";
  text += platform::withPlainSpaces(*time);
  return text;
}

std::optional<NoteLandingPlace> noteLandingPlace(const CopilotAction& action, const QuickNotesStore& notes) {
  // An action that names no mode counts as a fresh note. Target, mode, stored notes and categories
  // all go to `notetarget::resolve`, which makes the decision; this function only describes its
  // outcome and changes no note.
  const auto mode = action.noteMode.value_or(CopilotAction::NoteMode::fresh);
  const auto& stored = notes.notes.get();
  const auto where = notetarget::resolve(action.noteTarget, mode, stored, notes.categories());
  if (const auto* append = std::get_if<notetarget::AppendToNote>(&where)) {
    const auto note = std::find_if(stored.begin(), stored.end(), [&](const auto& n) { return n.id == append->id; });
    // The resolved id is looked up again in the stored notes because title, category and existing
    // text are needed. If no note has that id there is no place to describe, and the plan row
    // leaves the line out.
    if (note == stored.end()) return std::nullopt;
    // The line numbers depend on the text already in the note, so they hold only for its current
    // content; they are worked out afresh each time the row is built.
    const auto [first, last] = ListContinuation::appendedLineRange(action.noteText(), note->text);
    return NoteLandingPlace{true, note->title(28), note->category, first, last};
  }
  if (const auto* fresh = std::get_if<notetarget::NewInCategory>(&where)) return NoteLandingPlace{false, {}, fresh->category};
  return std::nullopt;
}

std::optional<std::string> noteLanding(const CopilotAction& action, const QuickNotesStore& notes) {
  const auto place = noteLandingPlace(action, notes);
  if (!place) return std::nullopt;
  // The category is a name the user typed: upper-cased by the rules of their language.
  const auto upper = [](const std::string& s) { return platform::uppercasedInUserLanguage(s); };
  // A new note has no title or line range to report, so only its category is named: a category
  // "home" gives "new note · HOME". Appending names the note, its category and the lines the text
  // will take up.
  if (!place->appends) return "new note \u00b7 " + upper(place->category);
  std::string line = "appends to \u201c";
  line += place->title;
  line += "\u201d \u00b7 ";
  line += upper(place->category);
  line += " \u00b7 as ";
  line += lineRangeLabel(place->first, place->last);
  return line;
}

}  // namespace quickai
}  // namespace halvo
