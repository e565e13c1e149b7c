/*
 * Draws the camera check card and the icon button that opens it. The card is built from the
 * engine's state: the main area shows a chooser list, the live preview, a problem or a waiting
 * line, and the column beside it holds the camera and mic rows. Rows and card share one piece of
 * view state, `choosing`, which a row toggles and which a pick or the end of the presentation
 * clears. Clicks reach the engine through weak pointers, while the appear and disappear handlers
 * hold it strongly.
 */
#include "features/system/camera_check/screens/CameraCheckView.hpp"

#include <algorithm>
#include <cmath>

#include "features/system/camera_check/screens/CameraCheckViews.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

namespace {

const std::vector<std::string> kCamera{"M22 8l-6 4 6 4V8z",
                                       "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"};
const std::vector<std::string> kMic{"M12 1a3 3 0 0 0-3 3v8a3 3 0 0 0 6 0V4a3 3 0 0 0-3-3z", "M19 10v2a7 7 0 0 1-14 0v-2",
                                    "M12 19v4", "M8 23h8"};
const std::vector<std::string> kCross{"M18 6L6 18", "M6 6l12 12"};
const std::vector<std::string> kCheck{"M20 6L9 17l-5-5"};
const std::vector<std::string> kChevrons{"m7 15 5 5 5-5", "m7 9 5-5 5 5"};
constexpr double kMicTrack = 44, kMicHeight = 3, kLeastLevel = 3;  // points

View words(std::string s, double size, int weight, Color ink) {
  return plainText(std::move(s), size, weight, ink);
}

View icon(const std::vector<std::string>& paths, double size, double weight, Color ink) {
  return View(LucideIcon{paths, size, weight}).foregroundColor(ink).frame(size, size).accessibilityHidden();
}

// With reduced motion the change is linear over 0.12 seconds, otherwise it eases out over 0.14.
// The rows use it for hover, the card for the swap to and from the chooser.
Animation hoverTiming(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

View hairlineBorder(double radius) { return Shape::roundedRect(radius).strokeBorder(Palette::wash085, 1); }

// One row of the side column: the device in use, with room at the end for a level bar. With
// nothing to choose, the button is disabled and has an empty action, and its help text gives the
// full name, which the row may have cut to fit one line.
struct DeviceRow {
  std::vector<std::string> glyph;
  std::string name;
  std::optional<std::string> note;
  // `choosable` means there is another device to pick; `open` means this row's list is showing.
  bool choosable = false, open = false;
  std::string help;
  std::function<void()> action;
  View trailing;

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    std::vector<View> items{icon(glyph, 12, 1.9, Palette::faintInk),
                            words(name, 10.5, Font::regular, open ? Palette::strongInk : Palette::normalInk)
                                .lineLimit(1)
                                .truncationMode(TruncationMode::tail)
                                .layoutPriority(1)};
    if (note) items.push_back(words(*note, 10.5, Font::regular, Palette::faintInk).lineLimit(1));
    items.push_back(Spacer(8));
    items.push_back(trailing);
    // The chevrons turn transparent instead of being left out, so the level bar keeps its place
    // when a second device arrives or leaves.
    items.push_back(icon(kChevrons, 12, 1.9, open ? Palette::strongInk : Palette::faintInk).opacity(choosable ? 1 : 0));
    // An open row stays lit without the pointer, and a row with no choice doesn't light on hover.
    const bool lit = open || (hovering.get() && choosable);
    View label = HStack(VAlign::center, 8, std::move(items))
                     .padding(Edge::horizontal, 10)
                     .frame(FrameSpec().maxWidth(INFINITY).minHeight(28).maxHeight(28))
                     .background(View(lit ? Palette::wash055 : Palette::whiteClear))
                     .contentShape(Shape::rect());
    return kitHover(Button(label, choosable ? action : std::function<void()>{})
                        .buttonStyle(NoPressStyle{})
                        .disabled(!choosable)
                        .help(choosable ? help : name)
                        .accessibilityLabel(name),
                    true, false, [hovering](bool on) { hovering.set(on); })
        .animation(hoverTiming(reduce), hovering.get());
  }
};

// One device in the chooser. The current one isn't disabled: picking it again sends the same
// choice and closes the list.
struct ListRow {
  std::string name;
  std::optional<std::string> note;
  bool current = false;
  std::function<void()> action;

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    // The check mark is laid out on every row and made transparent where it doesn't apply, so the
    // names line up.
    std::vector<View> items{icon(kCheck, 12, 2.2, Palette::strongInk).opacity(current ? 1 : 0),
                            words(name, 12, Font::semibold, current ? Palette::strongInk : Palette::normalInk)
                                .lineLimit(1)
                                .truncationMode(TruncationMode::tail)
                                .layoutPriority(1)};
    if (note) items.push_back(words(*note, 10.5, Font::regular, Palette::faintInk).lineLimit(1));
    items.push_back(Spacer(0));
    View label = HStack(VAlign::center, 8, std::move(items))
                     .padding(Edge::horizontal, 10)
                     .frame(FrameSpec().maxWidth(INFINITY).minHeight(28).maxHeight(28))
                     .background(Shape::roundedRect(7).fill(hovering.get() ? Palette::fillSoft : Palette::whiteClear))
                     .contentShape(Shape::rect());
    return kitHover(Button(label, action).buttonStyle(NoPressStyle{}).accessibilityLabel(name), true, false,
                    [hovering](bool on) { hovering.set(on); })
        .animation(hoverTiming(reduce), hovering.get());
  }
};

// The bar doesn't own the meter: the pointer comes from the engine, which must outlive its use
// here. With no meter the level is 0, and the fill shrinks to its least width, a dot 3 points wide
// and 3 high.
struct MicBar {
  MicMeter* meter = nullptr;
  View body(Ctx&) const {
    const float level = meter ? meter->level() : 0.0f;
    return ZStack(Alignment::leading(), {Shape::capsule().fill(Palette::wash055),
                                         Shape::capsule().fill(Palette::normalInk).frame(cameraCheckViewLevelWidth(level, kMicTrack), kMicHeight)})
        .frame(kMicTrack, kMicHeight, Alignment::leading())
        .animation(Animation::linear(0.08), level)
        .help("Your microphone level: say something and the bar should answer");
  }
};

std::optional<std::string> suspendedNote(const CameraCheck::Device& d) {
  return d.isSuspended ? std::optional<std::string>("switched off") : std::nullopt;
}

// The kind decides the button: denied offers the settings, restricted gets none, and the rest,
// such as busy or disconnected, offer another try through `openNow`. Both actions hold the engine
// weakly and do nothing once it is gone.
View problemView(const CameraCheck::Problem& p, const std::shared_ptr<CameraCheck>& check) {
  std::vector<View> parts{words(std::string(cameraProblemTitle(p)), 12, Font::semibold, Palette::normalInk),
                          words(p.message(), 10.5, Font::regular, Palette::faintInk)
                              .multilineTextAlignment(TextAlignment::center)
                              .fixedSize(false, true)};
  if (p.kind == CameraCheck::Problem::Kind::denied) {
    std::weak_ptr<CameraCheck> weak = check;
    // The desktop's answer is not read: the problem stays on screen either way.
    parts.push_back(View(AmberPill{"Open Settings", std::nullopt, std::string("Opens Privacy & Security > Camera"), false,
                                   [weak] {
                                     auto c = weak.lock();
                                     if (!c) return;
                                     if (const auto& open = c->devices().openSettings)
                                       (void)open("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera");
                                   }})
                        .fixedSize()
                        .padding(Edge::top, 2));
  } else if (p.kind != CameraCheck::Problem::Kind::restricted) {
    std::weak_ptr<CameraCheck> weak = check;
    parts.push_back(View(QuietPill{"Try again", std::string("Ask the camera again"), false,
                                   [weak] {
                                     if (auto c = weak.lock()) c->openNow();
                                   }})
                        .fixedSize()
                        .padding(Edge::top, 2));
  }
  return VStack(HAlign::center, 6, std::move(parts)).padding(Edge::horizontal, 18);
}

}  // namespace

// Turns a level into a width in points. On a 44 point track 0.5 gives 22, 0.02 gives 0.88 and is
// raised to 3, and 1.7 is clamped to 1 and fills all 44. NaN and infinity count as 0, so they give
// 3 too.
double cameraCheckViewLevelWidth(float level, double track) {
  // The finite test has to come first, because `clamp` can't bring a NaN into range.
  const double l = std::isfinite(level) ? std::clamp(static_cast<double>(level), 0.0, 1.0) : 0.0;
  return std::max(kLeastLevel, track * l);
}

View CameraCheckView::body(Ctx& ctx) const {
  if (!check) return EmptyView();
  using S = CameraCheck::State::Kind;
  // Empty means no list is open. `firstChoosing` is just the starting value; the rows and the
  // handlers below change it from there.
  auto choosing = ctx.state<std::optional<Choosing>>("choosing", firstChoosing);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto& m = check->machine();
  const auto& camera = check->camera();
  const auto& mic = check->mic();
  const bool micLive = check->micAvailable();
  const auto chosen = choosing.get();
  std::weak_ptr<CameraCheck> weak = check;

  View area;
  // An open list hides whatever state the engine is in. After it come the live preview and the
  // problem; what is left gets the waiting line, including an unavailable state that carries no
  // problem.
  if (chosen) {
    const bool cams = *chosen == Choosing::camera;
    const auto& list = cams ? check->cameras() : check->mics();
    const auto& current = cams ? camera : mic;
    std::vector<View> rows;
    // Each action keeps its own copy of the device's id, not a place in the list, so a list that
    // changes before the click can't turn the choice into another device.
    for (const auto& d : list)
      rows.push_back(View(ListRow{d.name, cams ? suspendedNote(d) : std::nullopt, current && current->id == d.id,
                                  [weak, id = d.id, cams, choosing] {
                                    if (auto c = weak.lock()) cams ? c->chooseCamera(id) : c->chooseMic(id);
                                    // The list closes even when the engine is already gone.
                                    choosing.set(std::nullopt);
                                  }})
                         .id(d.id));
    area = VStack(HAlign::leading, 2,
                  {words(cams ? "Which camera" : "Which mic", 10.5, Font::regular, Palette::faintInk).padding(EdgeInsets{4, 10, 2, 10}),
                   ScrollView(VStack(HAlign::leading, 2, std::move(rows)))})
               .padding(4)
               .frame(kPreviewWidth, kPreviewHeight, Alignment::topLeading())
               .background(Shape::roundedRect(9).fill(Palette::wash055))
               .overlay(hairlineBorder(9));
  } else if (m.state.kind == S::running) {
    // Frames handed to the view come first; without them the preview shows the engine's own.
    area = View(CameraPreviewHost{frames ? frames : check->frames()})
               .frame(kPreviewWidth, kPreviewHeight)
               .clipShape(Shape::roundedRect(9))
               .overlay(hairlineBorder(9));
  } else if (m.state.kind == S::unavailable && m.state.problem) {
    area = problemView(*m.state.problem, check).frame(kPreviewWidth, kPreviewHeight);
  } else {
    const char* waiting = m.state.kind == S::asking ? "Allow the camera in the macOS prompt and the check fills in."
                                                    : "Waking the camera\u2026";
    area = ZStack({Shape::roundedRect(9).fill(Palette::wash055),
                   words(waiting, 10.5, Font::regular, Palette::faintInk)
                       .multilineTextAlignment(TextAlignment::center)
                       .padding(Edge::horizontal, 18)})
               .frame(kPreviewWidth, kPreviewHeight);
  }
  // The chooser and the state view are two layers, each fading in and out as they swap.
  View preview = ZStack({area.transition(Transition::opacity()).id(ViewId(chosen ? "chooser" : "state"))})
                     .frame(kPreviewWidth, kPreviewHeight);

  std::vector<View> body{preview};
  // While access is being asked for, the card holds the preview alone. After that the column needs
  // a camera or a live mic, so a machine with neither gets no empty box and no notes.
  if (m.state.kind != S::asking && (camera || micLive)) {
    auto toggle = [choosing](Choosing which) {
      // Reads the state at the click, not as it was drawn. With the camera list open, a click on
      // the mic row switches to the mics, and a second click there closes the list.
      return [choosing, which] { choosing.set(choosing.get() == which ? std::nullopt : std::optional(which)); };
    };
    std::vector<View> rows;
    if (camera)
      rows.push_back(View(DeviceRow{kCamera, camera->name, suspendedNote(*camera), check->cameras().size() >= 2,
                                    chosen == Choosing::camera, "The camera the check is showing. Click to pick another",
                                    toggle(Choosing::camera), EmptyView()}));
    if (camera && micLive) rows.push_back(View(Palette::wash085).frame(FrameSpec().maxWidth(INFINITY).minHeight(1).maxHeight(1)));
    // The mic can be live with no device known: the row then reads "Microphone" and can't be
    // opened, while its bar still follows the meter.
    if (micLive)
      rows.push_back(View(DeviceRow{kMic, mic ? mic->name : "Microphone", std::nullopt, mic && check->mics().size() >= 2,
                                    chosen == Choosing::mic, "The mic the level reads. Click to pick another",
                                    toggle(Choosing::mic), View(MicBar{&check->meter()})}));
    std::vector<View> notes;
    if (micLive && check->micSparedHeadphones())
      notes.push_back(words("Using the Mac's mic so your headphones keep full sound.", 10.5, Font::regular, Palette::normalInk)
                          .fixedSize(false, true)
                          .frame(188, std::nullopt, Alignment::leading()));
    notes.push_back(words("Both are on only while this card is open.", 10.5, Font::regular, Palette::faintInk).fixedSize(false, true));
    // The notes hang below the column and add nothing to the card's size.
    View hanging = VStack(HAlign::leading, 6, std::move(notes))
                       .padding(Edge::horizontal, 10)
                       .frame(kSideWidth, std::nullopt, Alignment::topLeading())
                       .fixedSize(false, true)
                       .offset(0, 13);
    // The notes are an overlay added after the clip, so the rounded shape doesn't cut them off.
    // They start at the column's own height: two 28 point rows and the 1 point line make 57, and
    // the 13 point offset puts the first note 70 points down.
    body.push_back(VStack(HAlign::center, 0, std::move(rows))
                       .frame(kSideWidth, std::nullopt)
                       .clipShape(Shape::roundedRect(9))
                       .overlay(hairlineBorder(9))
                       .overlay(GeometryReader([hanging](const GeometryProxy& g) {
                         return ZStack(Alignment::topLeading(), {hanging.offset(0, g.size.height)})
                             .frame(g.size.width, g.size.height, Alignment::topLeading());
                       }),
                                Alignment::topLeading()));
  }

  // A strong hold, unlike the clicks: `screenUnmounted` must reach the engine even if everyone
  // else has let go of it by then.
  std::shared_ptr<CameraCheck> engine = check;
  // Copied so that the button's action doesn't depend on this view value. The click does no more
  // than call it, and does nothing when it is unset.
  auto close = onClose;
  View header = HStack(VAlign::center, 7,
                       {words("Camera check", 10, Font::medium, Palette::faintInk), Spacer(6),
                        View(ControlButton{kCross, false, 11, 28, std::nullopt, [close] {
                                             if (close) close();
                                           }})
                            .help("Close (turns the camera off)")
                            .accessibilityLabel("Close")});
  return VStack(HAlign::center, 9, {header, HStack(VAlign::top, 13, std::move(body))})
      .padding(13)
      .fixedSize()
      .background(ZStack({Shape::roundedRect(12).fill(Palette::cardSurface), hairlineBorder(12)}))
      .shadow(Palette::black50, 22, 0, 14)
      .animation(hoverTiming(reduce), chosen)
      .onChange(m.isPresented, std::function<void(const bool&, const bool&)>([choosing](const bool&, const bool& now) {
                  // An open list is dropped when the card is put away, so the next showing begins
                  // with the camera's state and not with an old chooser.
                  if (!now) choosing.set(std::nullopt);
                }))
      .onAppear([engine] { engine->screenMounted(); })
      .onDisappear([engine] { engine->screenUnmounted(); });
}

// Uses the same `openNow` as the retry button, and a click does nothing once the engine is gone.
View CameraCheckButton::body(Ctx&) const {
  std::weak_ptr<CameraCheck> weak = check;
  return View(QuietIconButton{kCamera, 24, true, "Camera check: see yourself and your mic level before a call", [weak] {
    if (auto c = weak.lock()) c->openNow();
  }});
}

}  // namespace halvo
