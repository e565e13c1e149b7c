/*
 * Turns the engine's current state into the views of the camera check, without starting or
 * stopping a device itself. The pane adds the title and hands its card a close action; the card
 * reads the machine state, the devices and the meter anew in each body call, then builds the
 * preview side and the column beside it. Taps go back to the engine through actions that hold it
 * weakly, and the redraw that follows shows the result. The open chooser and the refused-settings
 * note are view state kept by the card. The card also tells the engine when it appears and
 * disappears, and the check closes once the last such screen has gone.
 */
#include "features/system/camera_check/screens/CameraCheckViews.hpp"

#include <algorithm>

#include "kit/FocusIn.hpp"
#include "kit/HoldsNotchOpen.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/Log.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

namespace {

const PaletteColor kLightInk = Palette::inkSecondary;

// Brings a palette entry to the type of the view colours, so that both sides of a choice such as
// open or closed ink have one type.
Color color(const PaletteColor& c) { return Color{c.r, c.g, c.b, c.a}; }

// The style is built on the first call and then shared, so redraws don't build it again and the
// returned reference stays valid.
const HalvoType& promptType() {
  static const HalvoType t = textStyle(12.5, HalvoType::Weight::regular, 1.35, 0, kLightInk);
  return t;
}
const HalvoType& smallType() {
  static const HalvoType t = textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, kLightInk);
  return t;
}
const HalvoType& nameType() {
  static const HalvoType t = textStyle(13, HalvoType::Weight::medium, 1.3, 0, Palette::ink);
  return t;
}

View cameraCheckViewsWords(const HalvoType& t, std::string s) { return t.apply(Text(std::move(s))); }

// The chooser crossfade and the rows' open look move together on this spring.
Animation chooserSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// An empty result makes the rows leave the note out altogether, so a working device gets no blank
// gap beside its name.
std::optional<std::string> cameraCheckViewsSuspendedNote(const CameraCheck::Device& d) {
  return d.isSuspended ? std::optional<std::string>("switched off") : std::nullopt;
}

// The card's own entrance: item 1 (the preview) and item 2 (the right column) of the surface.
double entranceDelay(int item, FocusIn::Change change) {
  // The base depends on how the surface changes, and each item adds a fixed step. While growing,
  // item 2 waits 0.06 + 0.026 * 2 = 0.112; while shrinking it waits 0.03 + 0.052 = 0.082. Item 0
  // is the pane's title, so the title leads, then the preview, then the column.
  const double base = change == FocusIn::Change::growing ? 0.06 : change == FocusIn::Change::shrinking ? 0.03 : 0;
  return base + 0.026 * item;
}

// The pane's title repeats these same motion values with item 0. Change both places together, or
// the title and the card will move differently.
View entering(const View& v, int item, FocusIn::Change change) {
  return focusIn(v, entranceDelay(item, change), -3, 0.965, SpringConfig{0.46, 0.84});
}

// No desktop here has a camera privacy pane, so a refused open says so under its button.
constexpr const char* kSettingsUnopened = "Nothing opened: this computer has no privacy settings for the camera.";

// Picks the remedy by kind: restricted gets none, denied gets the settings link, and every other
// kind gets a retry. The state handle is passed in because the tap happens long after this call
// has returned and must still reach the card's stored flag.
View problemButton(const CameraCheck::Problem& p, const std::shared_ptr<CameraCheck>& check, State<bool> unopened) {
  if (p.kind == CameraCheck::Problem::Kind::restricted) return EmptyView();
  if (p.kind == CameraCheck::Problem::Kind::denied) {
    HalvoButton settings;
    settings.title = "Open Settings";
    settings.kind = HalvoButton::Kind::primary();
    settings.size = HalvoButton::Size::small;
    // Held weakly so that a button's action does not by itself keep the check alive; once the
    // check is gone, a tap does nothing.
    std::weak_ptr<CameraCheck> weak = check;
    settings.action = [weak, unopened] {
      static const std::string link = "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";
      auto c = weak.lock();
      if (!c) return;
      const auto& open = c->devices().openSettings;
      // An unset handler counts as a refusal just like one that returns false, because the &&
      // stops before the call.
      const bool opened = open && open(link);
      if (!opened)
        platform::Log::line("Halvo camera check: System Settings would not open at Privacy > Camera (this desktop has "
                            "no privacy settings for the camera)");
      // Written on success too, so the note left by an earlier refusal goes away when a later tap
      // does open the settings.
      unopened.set(!opened);
    };
    View button = View(settings).fixedSize().help("Opens Privacy & Security > Camera").padding(EdgeInsets{4, 0, 0, 0});
    if (!unopened.get()) return button;
    return VStack(HAlign::center, 4,
                  {button, cameraCheckViewsWords(smallType(), kSettingsUnopened)
                               .multilineTextAlignment(TextAlignment::center)
                               .fixedSize(false, true)});
  }
  // Reached by noCamera, suspended, busy, disconnected and failed, where opening again may succeed
  // without any change of permission.
  HalvoButton b;
  b.title = "Try again";
  b.kind = HalvoButton::Kind::secondary();
  b.size = HalvoButton::Size::small;
  std::weak_ptr<CameraCheck> weak = check;
  b.action = [weak] {
    if (auto c = weak.lock()) c->openNow();
  };
  return View(b).fixedSize().help("Ask the camera again").padding(EdgeInsets{4, 0, 0, 0});
}

View cameraCheckViewsProblemView(const CameraCheck::Problem& p, const std::shared_ptr<CameraCheck>& check,
                                 State<bool> unopened) {
  // For a restricted camera the last item is an empty view, so the stack ends with the message.
  return VStack(HAlign::center, 6,
                {glyphs::view(Glyph::camera, 15.4 * glyphs::sizeFactor(Glyph::camera), Font::regular, 22)
                     .foregroundColor(color(Palette::inkTertiary))
                     .frame(22, 22)
                     .accessibilityHidden(),
                 cameraCheckViewsWords(HalvoType::rowTitle, std::string(cameraProblemTitle(p)))
                     .foregroundColor(Palette::ink),
                 cameraCheckViewsWords(smallType(), p.message()).multilineTextAlignment(TextAlignment::center).fixedSize(false, true),
                 problemButton(p, check, unopened)})
      .padding(EdgeInsets{0, 20, 0, 20});
}

}  // namespace

// The returned views point at string literals, so they stay valid after the problem itself is
// gone.
std::string_view cameraProblemTitle(const CameraCheck::Problem& p) {
  using K = CameraCheck::Problem::Kind;
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // later without a title.
  switch (p.kind) {
    case K::denied: return "Halvo can't see the camera";
    case K::restricted: return "The camera is blocked on this Mac";
    case K::noCamera: return "No camera found";
    case K::suspended: return "The camera is switched off";
    case K::busy: return "Another app has the camera";
    case K::disconnected: return "The camera was unplugged";
    case K::failed: return "The camera didn't start";
  }
  // Reached only by a value outside the listed kinds; without it the function would run off its
  // end, which is undefined for a non-void function.
  return "The camera didn't start";
}

// ---- Rows

View CameraCheckDeviceRow::body(Ctx&) const {
  // The name has layout priority over the note and the trailing view, so it is given room first
  // and is cut at its tail only when the row is still too narrow.
  std::vector<View> items{
      glyphs::view(glyph, 9.1 * glyphs::sizeFactor(glyph), Font::medium, 13)
          .foregroundColor(color(kLightInk))
          .frame(13, 13)
          .frame(18, std::nullopt)
          .accessibilityHidden(),
      cameraCheckViewsWords(nameType(), name).lineLimit(1).truncationMode(TruncationMode::tail).layoutPriority(1),
  };
  if (note) items.push_back(cameraCheckViewsWords(smallType(), *note).lineLimit(1));
  items.push_back(Spacer(6));
  items.push_back(trailing);
  // The chevron stays in the row at zero opacity when there is nothing to choose, so the trailing
  // level bar keeps its place whether or not a second device is present.
  items.push_back(glyphs::view(Glyph::chevronDown, 7 * glyphs::sizeFactor(Glyph::chevronDown), Font::semibold, 10)
                      .foregroundColor(open ? Color(Palette::ink) : color(Palette::inkTertiary))
                      .frame(10, 10)
                      .rotationEffect(Angle::degrees(open ? 180 : 0))
                      .opacity(choosable ? 1 : 0)
                      .accessibilityHidden());
  // The equal minimum and maximum pin the row to 34 points. The content shape makes the whole
  // rectangle take the pointer, including the empty stretch at the spacer.
  View label = HStack(VAlign::center, 8, std::move(items))
                   .padding(EdgeInsets{0, 10, 0, 10})
                   .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(34).maxHeight(34))
                   .background(View(Palette::hairline).opacity(open ? 1 : 0))
                   .modifier(HoverFill{Shape::rect(), std::nullopt, Palette::hairline})
                   .contentShape(Shape::rect());
  // A row without a choice remains a button but is disabled and has an empty action, and its help
  // falls back to the device name, which may be cut short on the row.
  return Button(label, choosable ? action : std::function<void()>{})
      .buttonStyle(NoPressStyle{})
      .disabled(!choosable)
      .help(choosable ? help : name)
      .accessibilityLabel(name);
}

View CameraCheckListRow::body(Ctx&) const {
  // The check mark is faded out rather than left out, so the names of current and other devices
  // start at the same x.
  std::vector<View> items{
      glyphs::view(Glyph::check, 7.7 * glyphs::sizeFactor(Glyph::check), Font::semibold, 11)
          .foregroundColor(Palette::ink)
          .frame(11, 11)
          .opacity(current ? 1 : 0)
          .accessibilityHidden(),
      nameType()
          .apply(Text(name))
          .foregroundColor(current ? Color(Palette::ink) : color(kLightInk))
          .lineLimit(1)
          .truncationMode(TruncationMode::tail)
          .layoutPriority(1),
  };
  if (note) items.push_back(cameraCheckViewsWords(smallType(), *note).lineLimit(1));
  items.push_back(Spacer(0));
  View label = HStack(VAlign::center, 8, std::move(items))
                   .padding(EdgeInsets{0, 8, 0, 8})
                   .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(28).maxHeight(28))
                   .modifier(HoverFill{Shape::roundedRect(8), std::nullopt, Palette::fill})
                   .contentShape(Shape::rect());
  View row = Button(label, action).buttonStyle(PressStyle{0.94}).accessibilityLabel(name);
  // The check mark is hidden from accessibility, so this trait is what tells a screen reader which
  // device is in use.
  return current ? row.accessibilityAddTraits(AccessibilityTrait::selected) : row;
}

double CameraCheckMicBar::levelWidth(float level) {
  // The level is clamped before it is scaled, and the least width is applied last. A level of 0.05
  // gives 44 * 0.05 = 2.2 and is raised to 4; a level of 1.5 is cut to 1 and gives 44.
  return std::max(kLeastWidth, kWidth * std::clamp(static_cast<double>(level), 0.0, 1.0));
}

View CameraCheckMicBar::body(Ctx& ctx) const {
  // A row without a meter shows the silent bar, which is the 4-point dot.
  const float level = meter ? meter->level() : 0.0f;
  const bool reduce = ctx.env(env::reduceMotion);
  return ZStack(Alignment::leading(), {Shape::capsule().fill(Palette::fill),
                                       Shape::capsule().fill(Palette::green).frame(levelWidth(level), kHeight)})
      .frame(kWidth, kHeight, Alignment::leading())
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.11, 0.94), level)
      .help("Your microphone level: say something and the bar should answer");
}

// ---- Preview

View CameraPreviewHost::body(Ctx& ctx) const {
  if (!frames) return View(Palette::clear);
  const auto count = frames->count();  // read, so a new frame redraws
  // This starts at the largest 64-bit value, which a running frame count does not reach in
  // practice, so the first pass fetches a frame whatever the count is, zero included.
  struct Shown {
    std::uint64_t count = ~std::uint64_t{0};
    std::shared_ptr<const ImageBitmap> bitmap;
  };
  // Kept between body calls, so the pixel conversion runs once per new count and not on redraws
  // that have other causes.
  auto shown = ctx.object<Shown>("shown", [] { return new Shown(); });
  if (shown->count != count) {
    shown->count = count;
    // Dropped before the fetch, so when there is no latest frame the old picture disappears
    // instead of staying up as if it were live.
    shown->bitmap.reset();
    if (auto f = frames->latest()) {
      auto b = std::make_shared<ImageBitmap>();
      b->width = f->width;
      b->height = f->height;
      // The cast comes before the product so that the multiplication is done in size_t and not in
      // the type of the frame's sides.
      b->pixels.resize(static_cast<std::size_t>(f->width) * f->height);
      for (std::size_t i = 0; i < b->pixels.size(); ++i) {
        const std::uint8_t* p = &f->rgba[i * 4];
        // Repacks four bytes in R, G, B, A order into one word with alpha on top and blue lowest:
        // 255, 0, 0, 255 becomes 0xFFFF0000. The index i * 4 relies on rows following each other
        // without padding, and on rgba holding width * height * 4 bytes.
        b->pixels[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      }
      shown->bitmap = std::move(b);
    }
  }
  if (!shown->bitmap) return View(Palette::clear);
  return Image(shown->bitmap, true, ContentMode::fill).clipped();
}

// ---- Card

View CameraCheckCard::body(Ctx& ctx) const {
  if (!check) return EmptyView();
  using S = CameraCheck::State::Kind;
  // firstChoosing only seeds this state; after that the rows' toggles, a pick and the close of the
  // check decide what it holds.
  auto choosing = ctx.state<std::optional<Choosing>>("choosing", firstChoosing);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto change = ctx.env(kitenv::surfaceChange);
  const auto& m = check->machine();
  const auto& camera = check->camera();
  const auto& mic = check->mic();
  const bool micLive = check->micAvailable();
  // Read once so that the left side, the rows' open look and the animation key agree within one
  // pass.
  const auto chosen = choosing.get();

  // Left: the picture, a waiting line, a problem, or a chooser.
  View inner;
  // An open chooser comes before every engine state, so it stays up even if the camera starts or
  // fails meanwhile.
  if (chosen) {
    const bool cams = *chosen == Choosing::camera;
    const auto& list = cams ? check->cameras() : check->mics();
    const auto& current = cams ? camera : mic;
    std::vector<View> rows;
    std::weak_ptr<CameraCheck> weak = check;
    for (const auto& d : list) {
      CameraCheckListRow row;
      row.name = d.name;
      row.note = cams ? cameraCheckViewsSuspendedNote(d) : std::nullopt;
      // Matched by id because two devices may share a name. With no current device no row is
      // marked.
      row.current = current && current->id == d.id;
      // The id is copied because d refers into the engine's list, which may change before the tap.
      // The pick goes to the engine first, then the chooser closes.
      row.action = [weak, id = d.id, cams, choosing] {
        if (auto c = weak.lock()) cams ? c->chooseCamera(id) : c->chooseMic(id);
        choosing.set(std::nullopt);
      };
      rows.push_back(View(row).id(d.id));
    }
    inner = VStack(HAlign::leading, 2,
                   {cameraCheckViewsWords(HalvoType::captionLabel, cams ? "Which camera" : "Which mic")
                        .padding(EdgeInsets{8, 10, 2, 10}),
                    ScrollView(VStack(HAlign::leading, 2, std::move(rows)).padding(EdgeInsets{0, 4, 0, 4}))})
                .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  } else if (m.state.kind == S::running) {
    // Frames given to the card replace the engine's own; a null pointer means the engine's are
    // shown.
    inner = View(CameraPreviewHost{frames ? frames : check->frames()});
  } else if (m.state.kind == S::unavailable && m.state.problem) {
    inner = cameraCheckViewsProblemView(*m.state.problem, check, ctx.state("settingsUnopened", false));
  } else {
    // Everything else lands here, including an unavailable state that carries no problem; only
    // asking gets the line about the prompt.
    const char* prompt = m.state.kind == S::asking ? "Allow the camera in the macOS prompt and the check fills in."
                                                   : "Waking the camera\u2026";
    inner = cameraCheckViewsWords(promptType(), prompt).multilineTextAlignment(TextAlignment::center).padding(EdgeInsets{0, 20, 0, 20});
  }
  // The chooser and the state view are two layers, each fading in and out as they swap.
  View preview = ZStack({View(Palette::hairline), inner.transition(Transition::opacity()).id(ViewId(chosen ? "chooser" : "state"))})
                     .frame(kPreviewWidth, kPreviewHeight)
                     .clipShape(Shape::roundedRect(14))
                     .compositingGroup();

  // Right: the devices, the notes and "Done".
  std::vector<View> column;
  // While the system asks, the rows stay away. With neither a camera nor a live mic the group is
  // skipped as well, so no empty rounded box is drawn.
  if (m.state.kind != S::asking && (camera || micLive)) {
    std::vector<View> group;
    auto toggle = [choosing](Choosing which) {
      return [choosing, which] {
        // Read at the time of the tap, not when the row was built. Tapping the mic row with the
        // mic list open closes it; tapping it with the camera list open switches straight to the
        // mics.
        const auto now = choosing.get();
        choosing.set(now == which ? std::nullopt : std::optional(which));
      };
    };
    if (camera) {
      CameraCheckDeviceRow row;
      row.glyph = Glyph::camera;
      row.name = camera->name;
      row.note = cameraCheckViewsSuspendedNote(*camera);
      row.choosable = check->cameras().size() >= 2;
      // An empty chooser compares unequal to either value, so both rows look closed when no list
      // is open.
      row.open = chosen == Choosing::camera;
      row.help = "The camera the check is showing. Click to pick another";
      row.action = toggle(Choosing::camera);
      group.push_back(View(row));
    }
    if (camera && micLive)
      group.push_back(View(Palette::fillSoft).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(1).maxHeight(1)).padding(EdgeInsets{0, 34, 0, 0}));
    if (micLive) {
      CameraCheckDeviceRow row;
      row.glyph = Glyph::mic;
      // The mic can be live while no device is known; the row then carries a general name and
      // cannot be opened.
      row.name = mic ? mic->name : "Microphone";
      row.choosable = mic && check->mics().size() >= 2;
      row.open = chosen == Choosing::mic;
      row.help = "The mic the level reads. Click to pick another";
      row.action = toggle(Choosing::mic);
      // The bar gets a bare pointer into the check, so the check has to outlive the row that draws
      // it.
      row.trailing = View(CameraCheckMicBar{&check->meter()});
      group.push_back(View(row));
    }
    // The clip cuts the rows' square hover and open fills to the rounded corners of the group.
    column.push_back(VStack(HAlign::leading, 0, std::move(group))
                         .background(Shape::roundedRect(12).fill(Palette::hairline))
                         .clipShape(Shape::roundedRect(12)));
    if (micLive && check->micSparedHeadphones())
      column.push_back(cameraCheckViewsWords(smallType(), "Using the Mac's mic so your headphones keep full sound.")
                           .fixedSize(false, true)
                           .padding(EdgeInsets{8, 0, 0, 0}));
  }
  column.push_back(cameraCheckViewsWords(HalvoType::captionFaint, "Both are on only while this card is open.")
                       .fixedSize(false, true)
                       .padding(EdgeInsets{8, 0, 0, 0}));
  // Takes up the spare height, which keeps "Done" at the bottom of a column that is as tall as the
  // preview.
  column.push_back(Spacer(8));
  HalvoButton done;
  done.title = "Done";
  done.kind = HalvoButton::Kind::primary();
  done.size = HalvoButton::Size::regular;
  done.action = onClose;
  column.push_back(HStack({Spacer(), View(done).fixedSize().help("Close (turns the camera and the mic off)")}));
  View right = VStack(HAlign::leading, 0, std::move(column))
                   .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kPreviewHeight).maxHeight(kPreviewHeight).alignment(Alignment::topLeading()));

  // Held strongly, unlike in the button actions: the disappear report must still reach the engine
  // after the other owners have let go, so that each appearance is matched by a departure.
  std::shared_ptr<CameraCheck> engine = check;
  // The spring is tied to the chooser value, so it runs when a list opens, switches or closes.
  // When the check stops being presented the chooser is cleared, so the next opening starts on the
  // state view.
  return HStack(VAlign::top, 14, {entering(preview, 1, change), entering(right, 2, change)})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .animation(chooserSpring(reduce), chosen)
      .onChange(m.isPresented, std::function<void(const bool&, const bool&)>([choosing](const bool&, const bool& now) {
                  if (!now) choosing.set(std::nullopt);
                }))
      .onAppear([engine] { engine->screenMounted(); })
      .onDisappear([engine] { engine->screenUnmounted(); });
}

// ---- Pane

View CameraCheckPane::body(Ctx& ctx) const {
  if (!check) return EmptyView();
  const auto change = ctx.env(kitenv::surfaceChange);
  std::weak_ptr<CameraCheck> weak = check;
  // "Done" goes through the engine as a close event, so the machine decides what closing means and
  // the pane changes no state of its own.
  CameraCheckCard card{check, frames, [weak] {
                         if (auto c = weak.lock()) c->send(CameraCheck::Event::close());
                       },
                       std::nullopt};
  HalvoType title = textStyle(12, HalvoType::Weight::medium, 1.0, 0, kLightInk);
  // The title is hidden from accessibility because the pane as a whole already carries the same
  // words as its label.
  return VStack(HAlign::center, 0,
                {focusIn(title.apply(Text("Camera check"))
                             .lineLimit(1)
                             .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(37).maxHeight(37).alignment(Alignment::trailing()))
                             .padding(EdgeInsets{0, 14, 0, 14}),
                         entranceDelay(0, change), -3, 0.965, SpringConfig{0.46, 0.84})
                     .accessibilityHidden(),
                 View(card).padding(EdgeInsets{0, 14, 14, 14})})
      .foregroundColor(Palette::ink)
      // The notch stays open while the system asks for the camera or the microphone.
      .modifier(HoldsNotchOpen{check->machine().state.kind == CameraCheck::State::Kind::asking || check->micAsking()})
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Camera check");
}

}  // namespace halvo
