/*
 * Draws the open panel and decides what its header controls show and do. ExpandedState reaches the
 * rest of the program through a context of callbacks that may be absent, and keeps little itself:
 * whether the capture menu is open, the mode strip, and the pin it must give back after a prompt.
 * ExpandedView::body reads that context when it runs and stacks header, banner, stage and dock,
 * with the capture menu and the camera check as layers above. Clicks go back through the state
 * object, to its own flags or to a callback.
 */
#include "pager/ExpandedView.hpp"

#include <algorithm>
#include <array>

#include "kit/controls/Chips.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "pager/SeatGrid.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// An absent callback counts as no, so a feature that is not wired up reads as off.
bool ask(const std::function<bool()>& f) { return f && f(); }

// The table is indexed by the enum's numeric value, so its order must follow HeaderChrome: if an
// enumerator is moved or added without its row, controls show each other's icons. The empty fourth
// row is the battery, which is drawn as text. The table is static, so the returned reference stays
// valid.
const std::vector<std::string>& chromePaths(HeaderChrome item) {
  static const std::array<std::vector<std::string>, 6> paths = {{
      {"M12 3l1.9 5.8a2 2 0 0 0 1.3 1.3L21 12l-5.8 1.9a2 2 0 0 0-1.3 1.3L12 21l-1.9-5.8a2 2 0 0 0-1.3-1.3L3 12l5.8-1.9a2 2 0 0 0 1.3-1.3z"},
      {"M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2z",
       "M12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z"},
      {"M17 8h1a4 4 0 0 1 0 8h-1", "M3 8h14v9a4 4 0 0 1-4 4H7a4 4 0 0 1-4-4V8z", "M6 1v3", "M10 1v3", "M14 1v3"},
      {},
      {"M12 3v12", "M7 10l5 5 5-5", "M5 21h14"},
      {"M12 2v3", "M12 19v3", "M5.6 5.6l2.1 2.1", "M16.3 16.3l2.1 2.1", "M2 12h3", "M19 12h3", "M5.6 18.4l2.1-2.1",
       "M16.3 7.7l2.1-2.1", "M12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z"},
  }};
  return paths[static_cast<std::size_t>(item)];
}

Animation itemAnimation(bool reduce) {
  if (reduce) return Animation::linear(0.12);
  auto a = Animation::curve(0.2, 0.8, 0.2, 1.0, 0.22);
  a.delay = 0.06;
  return a;
}
Animation quickAnimation(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14); }
Animation bannerAnimation(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.3); }
Animation doneAnimation(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.26); }

// Each control's own identity in the header row: the battery chip or the update control
// coming and going moves the ones after it without handing them another's hover.
std::string_view chromeKey(HeaderChrome item) {
  switch (item) {
    case HeaderChrome::spark: return "chrome-spark";
    case HeaderChrome::capture: return "chrome-capture";
    case HeaderChrome::keepAwake: return "chrome-keepAwake";
    case HeaderChrome::battery: return "chrome-battery";
    case HeaderChrome::update: return "chrome-update";
    case HeaderChrome::settings: return "chrome-settings";
  }
  return "chrome";
}

// Hit testing is off so that a click on the dot reaches the button it lies on.
View recordingDot() {
  return Shape::circle().fill(Palette::statusRed).frame(6, 6).padding(6).allowsHitTesting(false);
}
}  // namespace

// Fixes the order of the row, with the optional controls between keep-awake and settings. With an
// update but no battery it gives spark, capture, keepAwake, update, settings.
std::vector<HeaderChrome> ExpandedState::chromeItems(bool showUpdate, bool showBattery) {
  std::vector<HeaderChrome> out{HeaderChrome::spark, HeaderChrome::capture, HeaderChrome::keepAwake};
  if (showBattery) out.push_back(HeaderChrome::battery);
  if (showUpdate) out.push_back(HeaderChrome::update);
  out.push_back(HeaderChrome::settings);
  return out;
}

// The battery is shown only when a percentage is known and the machine is running on it. An absent
// charging or power callback counts as no, so the percentage alone is then enough.
bool ExpandedState::showsBattery() const {
  const auto percent = context_.batteryPercent ? context_.batteryPercent() : std::nullopt;
  return percent && !ask(context_.charging) && !ask(context_.onACPower);
}

std::vector<HeaderChrome> ExpandedState::chromeItems() const {
  return chromeItems(ask(context_.updateShowing), showsBattery());
}

double ExpandedState::modeStripBudget() const {
  const double n = context_.notchWidth ? context_.notchWidth() : 0;
  // Half of what the padding and the notch leave, since the strip has one side of the header. With
  // a width of 600, a side padding of 20 and a notch of 200, that would be (600 - 40 - 200) * 0.5
  // = 180. A notch width that is not finite counts as 0, and the outer max keeps a very wide notch
  // from giving a negative budget.
  return std::max(0.0, (kWidth - 2 * kSidePadding - (std::isfinite(n) ? n : 0)) * 0.5);
}

// Built on first use and then kept, so the strip's state outlives a single run of the body.
// Without a mode store or a loop it stays null and the next call tries again; the body then leaves
// the left side of the header empty.
std::shared_ptr<ModeStripState> ExpandedState::strip() {
  if (!strip_ && context_.modes && context_.loop)
    strip_ = std::make_shared<ModeStripState>(*context_.modes, context_.stripPanel, *context_.loop);
  return strip_;
}

std::string ExpandedState::helpText(HeaderChrome item) const {
  switch (item) {
    case HeaderChrome::spark: return ask(context_.voiceMode) ? "Zeruzi is listening: open the conversation" : "Zeruzi";
    case HeaderChrome::capture:
      return ask(context_.isRecording) ? "Recording. Click to manage" : "Screenshot, screen recording and camera check";
    case HeaderChrome::keepAwake: return "Keep Mac awake";
    case HeaderChrome::battery: return "";
    case HeaderChrome::update: return "Update available";
    case HeaderChrome::settings: return "Settings";
  }
  return "";
}

// The tab alone does not light spark or settings: the module surface must be showing too. With no
// tab callback the tab is taken as nowPlaying, which lights neither.
bool ExpandedState::isOn(HeaderChrome item) const {
  const bool module = ask(context_.moduleSurface);
  const NotchTab t = context_.tab ? context_.tab() : NotchTab::nowPlaying;
  switch (item) {
    case HeaderChrome::spark: return module && (t == NotchTab::quickAI || t == NotchTab::prompter);
    case HeaderChrome::capture: return captureMenuOpen.peek();
    case HeaderChrome::keepAwake: return ask(context_.keepAwake);
    case HeaderChrome::settings: return module && t == NotchTab::settings;
    case HeaderChrome::battery:
    case HeaderChrome::update: return false;
  }
  return false;
}

void ExpandedState::click(HeaderChrome item) {
  switch (item) {
    case HeaderChrome::spark:
      if (context_.selectTab) context_.selectTab(NotchTab::quickAI);
      break;
    case HeaderChrome::capture: captureMenuOpen.set(!captureMenuOpen.peek()); break;
    case HeaderChrome::keepAwake:
      if (context_.setKeepAwake) context_.setKeepAwake(!ask(context_.keepAwake));
      break;
    case HeaderChrome::update:
    case HeaderChrome::settings:
      if (context_.selectTab) context_.selectTab(NotchTab::settings);
      break;
    case HeaderChrome::battery: break;
  }
}

// The menu is closed before the action runs, because the action may close the panel or open the
// camera check, and the menu should not still be open when it does.
void ExpandedState::runMenuAction(const std::function<void()>& action) {
  captureMenuOpen.set(false);
  if (action) action();
}

// The order matters: the panel is asked to close before the screenshot is requested, and the old
// problem is cleared first too, so that a problem reported by this capture is not wiped.
void ExpandedState::takeScreenshot(bool interactive) {
  if (context_.close) context_.close();
  if (context_.clearCaptureProblem) context_.clearCaptureProblem();
  if (context_.takeScreenshot) context_.takeScreenshot(interactive);
}

void ExpandedState::openCameraCheck() {
  if (context_.openCameraCheck) context_.openCameraCheck();
}

void ExpandedState::closeCameraCheck() {
  if (context_.closeCameraCheck) context_.closeCameraCheck();
}

void ExpandedState::panelChanged() { captureMenuOpen.set(false); }

// The pin is saved only on the first showing. If the panel was unpinned, false is saved and the
// pin is set; a second showing must not read the pin again, or it would save the prompt's own true
// and the panel would stay pinned after the prompt. Hiding puts the saved value back.
void ExpandedState::promptShowingChanged(bool showing) {
  if (showing && !heldForPrompt) pinnedBeforePrompt = ask(context_.pinnedOpen);
  heldForPrompt = showing;
  if (context_.setPinnedOpen) context_.setPinnedOpen(showing ? true : pinnedBeforePrompt);
}

// If the view appears while the state is still marked as held for a prompt, the saved pin is put
// back. heldForPrompt stays set, so a repeated showing does not overwrite the saved value.
void ExpandedState::restorePinOnAppear() {
  if (heldForPrompt && context_.setPinnedOpen) context_.setPinnedOpen(pinnedBeforePrompt);
}

// ---- Views

View CaptureMenuView::body(Ctx&) const {
  auto s = state;
  const bool recording = ask(s->context().isRecording);
  const auto white60 = Palette::normalInk;
  auto row = [s](const std::string& title, std::vector<std::string> paths, Color tint, std::function<void()> action) {
    View label = kitChip(HStack(VAlign::center, 9,
                                {View(LucideIcon{std::move(paths), 13, 2}).foregroundColor(tint).frame(16, 16),
                                 textStyle(12, HalvoType::Weight::semibold, 1.0, 0, Palette::strongInk).apply(Text(title)).lineLimit(1).fixedSize(),
                                 Spacer()}),
                         ChipStyle{32, 9, 9, 7, 1}, Palette::fillSoft, Palette::wash085)
                     .contentShape(Shape::roundedRect(7));
    // A row that closes the panel takes this view, and this button, away while it runs:
    // the state and the action are held here until the row is done.
    return Button(label, [s, action] {
             const auto held = s;
             const auto run = action;
             held->runMenuAction(run);
           })
        .buttonStyle(NoPressStyle{})
        .accessibilityLabel(title);
  };
  auto separator = [] { return View(Palette::wash085).frame(std::nullopt, 1).padding(Edge::vertical, 3); };
  std::vector<View> items;
  items.push_back(row("Screenshot", chromePaths(HeaderChrome::capture), white60, [s] { s->takeScreenshot(false); }));
  items.push_back(row("Region screenshot",
                      {"M3 7V5a2 2 0 0 1 2-2h2", "M17 3h2a2 2 0 0 1 2 2v2", "M21 17v2a2 2 0 0 1-2 2h-2", "M7 21H5a2 2 0 0 1-2-2v-2"},
                      white60, [s] { s->takeScreenshot(true); }));
  items.push_back(separator());
  if (recording)
    items.push_back(row("Stop recording", {"M6 6h12v12H6z"}, Palette::statusRed, [s] {
      if (s->context().stopRecording) s->context().stopRecording();
    }));
  else
    items.push_back(row("Record screen", {"M12 18a6 6 0 1 0 0-12 6 6 0 0 0 0 12z"}, Palette::statusRed, [s] {
      // Recording starts after the panel is asked to close; the stop row above closes only the
      // menu.
      if (s->context().close) s->context().close();
      if (s->context().startRecording) s->context().startRecording();
    }));
  items.push_back(separator());
  items.push_back(row("Camera check",
                      {"M22 8l-6 4 6 4V8z", "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"},
                      white60, [s] { s->openCameraCheck(); }));
  View card = VStack(HAlign::leading, 1, std::move(items))
                  .padding(6)
                  .frame(196, std::nullopt)
                  .background(Shape::roundedRect(12).fill(Palette::cardSurface))
                  .overlay(Shape::roundedRect(12).strokeBorder(Palette::wash085, 1))
                  .shadow(Palette::black35, 9, 0, 6)
                  .padding(EdgeInsets{44, 0, 0, 18});
  // The backdrop comes first in the stack, so the card lies over it: a tap beside the card closes
  // the menu, while one on a row runs that row.
  View backdrop = View(Palette::black40).contentShape(Shape::rect()).onTapGesture([s] { s->captureMenuOpen.set(false); });
  return ZStack(Alignment::topTrailing(), {backdrop, card});
}

std::string removeHelp(NotchTab tab, bool armed, const std::string& modeTitle) {
  return (armed ? "Click again to remove " : "Remove ") + moduleTitle(tab) + " from " + modeTitle;
}

View ExpandedView::body(Ctx&) const {
  auto s = state;
  auto& c = s->context();
  const bool reduce = ask(c.reduceMotion);
  const double height = c.openHeight ? c.openHeight() : 300;
  (void)s->captureMenuOpen.get();
  // Snap mode replaces the whole panel: the zones get the same width and height, and no header,
  // stage or prompt handling is built.
  if (ask(c.snapMode))
    return (c.snapZones ? c.snapZones() : View(EmptyView()))
        .frame(ExpandedState::kWidth, height, Alignment::top());

  // The header: the strip of modes, the notch's width of nothing, the chrome or the Done pill.
  View left = EmptyView();
  if (auto strip = s->strip()) left = View(ModeStrip{strip, s->modeStripBudget(), c.wheelMonitor});
  // Both sides take all the width they can get, so they share it evenly and the empty notch-wide
  // view between them stays in the middle.
  left = left.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
  View right;
  // While tiles are being arranged, the controls give way to the mode's title and the Done pill,
  // so no header control can switch the tab until arranging ends.
  if (ask(c.arranging)) {
    const std::string title = c.modes ? c.modes->current().title : "Home";
    right = HStack(VAlign::center, 8,
                   {textStyle(10.5, HalvoType::Weight::regular, 1.0, 0, Palette::faintInk).apply(Text(title + " \u00b7 arranging")).lineLimit(1),
                    View(AmberPill{"Done", std::nullopt, std::nullopt, false, [s, reduce] {
                           if (s->context().setArranging)
                             withAnimation(doneAnimation(reduce), [&] { s->context().setArranging(false); });
                         }})});
  } else {
    std::vector<View> chrome;
    for (const auto item : s->chromeItems()) {
      // The battery is a label, with no click and no lit state. Tabular numerals give its digits
      // one width, so going from 71 to 68 does not shift its neighbours.
      if (item == HeaderChrome::battery) {
        const auto percent = c.batteryPercent ? c.batteryPercent() : std::nullopt;
        HalvoType t = textStyle(11.5, HalvoType::Weight::medium, 1.0, 0, Palette::normalInk);
        t.numerals = HalvoType::Numerals::tabular;
        chrome.push_back(t.apply(Text(std::to_string(percent.value_or(0)) + "%"))
                             .lineLimit(1)
                             .fixedSize()
                             .padding(Edge::horizontal, 6)
                             .id(ViewId(chromeKey(item))));
        continue;
      }
      std::optional<Color> tint;
      if (item == HeaderChrome::spark) tint = Palette::amber;
      View button = View(ControlButton{chromePaths(item), s->isOn(item), 13, 28, tint, [s, item, reduce] {
                      // Held: a click that takes the panel away takes this button with it.
                      const auto held = s;
                      // The module switches a click causes move with the item animation; the
                      // keep-awake flip is no move, and the capture menu has the root's quick curve.
                      if (item == HeaderChrome::capture || item == HeaderChrome::keepAwake)
                        held->click(item);
                      else
                        withAnimation(itemAnimation(reduce), [&] { held->click(item); });
                    }}).help(s->helpText(item));
      // The dot marks something live: voice mode on spark, a recording on capture. It is an
      // overlay, so the button keeps its size.
      const bool dot = (item == HeaderChrome::spark && ask(c.voiceMode)) ||
                       (item == HeaderChrome::capture && ask(c.isRecording));
      if (dot) button = button.overlay(recordingDot(), Alignment::topTrailing());
      chrome.push_back(button.accessibilityLabel(s->helpText(item)).id(ViewId(chromeKey(item))));
    }
    right = HStack(VAlign::center, 2, std::move(chrome));
  }
  const double notch = c.notchWidth ? std::max(0.0, c.notchWidth()) : 0;
  View header = HStack(VAlign::center, 0,
                       {left, View(Palette::clear).frame(notch, 1),
                        right.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::trailing()))})
                    .frame(std::nullopt, ExpandedState::kHeaderHeight);

  std::vector<View> column{header};
  // The banner is built by whoever knows the meetings; shown here only while the panel wants it.
  auto banner = ask(c.showsMeetingBanner) && c.meetingBanner ? c.meetingBanner([s] { s->openCameraCheck(); }) : std::nullopt;
  const bool bannerShown = banner.has_value();
  // With full motion the banner slides in from 50 above, its own height, while fading; with
  // reduced motion it only fades.
  if (banner)
    column.push_back(std::move(*banner)
                         .frame(std::nullopt, 50, Alignment::top())
                         .transition((reduce ? Transition::opacity() : Transition::opacity().combined(Transition::offset(0, -50)))
                                         .animation(bannerAnimation(reduce))));
  column.push_back((c.stage ? c.stage() : View(EmptyView()))
                       .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::top())));
  if (c.dock) column.push_back(c.dock());
  // The last argument decides when the column animates. Without a meetingKey callback it is "1"
  // with a banner and empty without one, so only the banner's coming and going counts; with the
  // callback, a change of key counts even if a banner stays up.
  View root = VStack(HAlign::center, 0, std::move(column))
                  .padding(EdgeInsets{0, ExpandedState::kSidePadding, 10, ExpandedState::kSidePadding})
                  .animation(bannerAnimation(reduce), c.meetingKey ? c.meetingKey() : std::string(bannerShown ? "1" : ""));
  std::vector<View> layers{root};
  // Layers come and go on their transitions' own curve: the parent's animation moves what stays.
  const Transition quickFade = Transition::opacity().animation(quickAnimation(reduce));
  // The z-index of 50 keeps the menu above the column and under the camera check, which uses 60.
  if (s->captureMenuOpen.peek()) layers.push_back(View(CaptureMenuView{s}).zIndex(50).transition(quickFade));
  const bool cameraShown = ask(c.cameraCheckPresented);
  if (cameraShown) {
    View card = c.cameraCheckView ? c.cameraCheckView() : View(EmptyView());
    // The dimming and the card are layers of their own, so the card leaves with its own
    // scale and fade rather than only with the dimming's.
    layers.push_back(View(Palette::black40)
                         .contentShape(Shape::rect())
                         .onTapGesture([s] { s->closeCameraCheck(); })
                         .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY))
                         .zIndex(60)
                         .transition(quickFade));
    layers.push_back(card.frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY))
                         .zIndex(60)
                         .transition(Transition::scale(0.96).combined(Transition::opacity()).animation(quickAnimation(reduce))));
  }
  const bool prompt = ask(c.promptShowing);
  // The two layers are packed into one number, menu 1 and camera 2, so a change in either alters
  // it. Picking the camera check closes the menu and opens the card: 1 becomes 2, where a single
  // flag for "some layer is shown" would stay the same and miss the change.
  return ZStack(Alignment::top(), std::move(layers))
      // The capture menu and the camera check come and go on the quick curve.
      .animation(quickAnimation(reduce), (s->captureMenuOpen.peek() ? 1 : 0) | (cameraShown ? 2 : 0))
      .frame(ExpandedState::kWidth, height, Alignment::top())
      .onChange(prompt, std::function<void(const bool&, const bool&)>([s](const bool&, const bool& now) { s->promptShowingChanged(now); }))
      .onAppear([s] { s->restorePinOnAppear(); });
}

}  // namespace halvo
