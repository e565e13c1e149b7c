#include "codes/screen/CodesAddKit.hpp"

#include <algorithm>
#include <cmath>

#include "codes/parts/CodesParts.hpp"
#include "kit/Glyph.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/Palette.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using Route = CodesModel::Route;
using AddKind = CodesModel::AddStep::Kind;

namespace {

constexpr const char* kWayScheme = "halvo-codes-way:";
constexpr double kWayLine = 12 * 1.65;  // points: the sentence's line height

std::string phrase(CodesOtherWays::Way way) {
  using W = CodesOtherWays::Way;
  switch (way) {
    case W::window: return "pick its window";
    case W::image: return "use an image";
    case W::paste: return "paste a setup link";
    case W::key: return "type a key";
    case W::import: return "import from another app";
  }
  return "";
}

std::string noBreak(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ')
      out += "\u00a0";
    else
      out += c;
  }
  return out;
}

// The plain text that follows the i-th of n links.
std::string separator(std::size_t i, std::size_t n) {
  if (i + 1 == n) return ".";
  if (i + 2 == n) return " or ";
  return ", ";
}

}  // namespace

void queueOnMain(const std::function<void()>& work) {
  if (!work) return;
  if (platform::RunLoop::hasMain())
    platform::RunLoop::main().post(work);
  else
    work();  // no loop to wait for
}

void fireOnceWhenReady(bool ready, const Binding<bool>& marker, const std::function<void()>& later,
                       const std::function<bool()>& veto, const std::function<void()>& action) {
  if (!ready) return;
  if (marker.get()) {
    marker.set(false);
    return;
  }
  if (veto && veto()) return;
  marker.set(true);
  if (action) action();
  // On a later turn: claiming the keys can move the caret first.
  queueOnMain(later);
}

View CodesField::body(Ctx&) const {
  return VStack(HAlign::leading, 6,
                {styledText(label, HalvoType::sectionLabel), field})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

// ---- band

View CodesPeekBand::body(Ctx&) const {
  return HStack(VAlign::center, 0,
                {HStack(VAlign::center, 8, left), Spacer(), HStack(VAlign::center, 8, right)})
      .padding(EdgeInsets{0, 14, 0, 14})
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(37).maxHeight(37));
}

std::vector<View> codesAddBandLeft() {
  return {glyphs::view(Glyph::qrScan, 11.9, Font::medium, 17).frame(17, 17).foregroundColor(Palette::teal).accessibilityHidden(),
          styledText("Add a code", HalvoType::rowTitle).lineLimit(1)};
}

// ---- other ways

std::string CodesOtherWays::name(Way way) {
  switch (way) {
    case Way::window: return "window";
    case Way::image: return "image";
    case Way::paste: return "paste";
    case Way::key: return "key";
    case Way::import: return "import";
  }
  return "";
}

std::string CodesOtherWays::url(Way way) { return kWayScheme + name(way); }

std::vector<CodesOtherWays::Way> CodesOtherWays::offered(bool picks) {
  std::vector<Way> ways;
  if (picks) ways.push_back(Way::window);
  for (Way w : {Way::image, Way::paste, Way::key, Way::import}) ways.push_back(w);
  return ways;
}

std::string CodesOtherWays::sentence(bool picks) {
  const auto ways = offered(picks);
  std::string s = "Or ";
  for (std::size_t i = 0; i < ways.size(); ++i) {
    s += noBreak(phrase(ways[i]));
    s += separator(i, ways.size());
  }
  return s;
}

bool CodesOtherWays::open(const std::shared_ptr<CodesModel>& model, const std::string& link) {
  for (Way w : {Way::window, Way::image, Way::paste, Way::key, Way::import}) {
    if (link != url(w)) continue;
    if (!model) return true;
    switch (w) {
      case Way::window: model->setRoute(Route::adding(AddKind::pick)); break;
      case Way::image: model->setRoute(Route::adding(AddKind::image)); break;
      case Way::paste: model->setRoute(Route::adding(AddKind::paste)); break;
      case Way::key: model->setRoute(Route::adding(AddKind::typeKey)); break;
      case Way::import: model->startImport(); break;
    }
    return true;
  }
  return false;
}

// Laid out as words and link phrases that wrap alike: plain words break at their spaces,
// a phrase never does.
View CodesOtherWays::body(Ctx&) const {
  const HalvoType plain = textStyle(12, HalvoType::Weight::regular, 1.65, 0, Palette::inkTertiary);
  const HalvoType link = textStyle(12, HalvoType::Weight::medium, 1.65, 0, Palette::ink);
  std::vector<View> pieces;
  auto words = [&](const std::string& text) {
    std::string word;
    for (char c : text) {
      word += c;
      if (c == ' ') {
        pieces.push_back(styledText(word, plain).fixedSize().frame(std::nullopt, kWayLine));
        word.clear();
      }
    }
    if (!word.empty()) pieces.push_back(styledText(word, plain).fixedSize().frame(std::nullopt, kWayLine));
  };
  std::weak_ptr<CodesModel> weak = model;
  const auto ways = offered(picks);
  words("Or ");
  for (std::size_t i = 0; i < ways.size(); ++i) {
    const std::string target = url(ways[i]);
    const std::string sep = separator(i, ways.size());
    // The comma or full stop stays with its phrase.
    const bool glued = sep.front() != ' ';
    std::vector<View> run;
    run.reserve(2);
    run.push_back(styledText(noBreak(phrase(ways[i])), link).fixedSize());
    if (glued) run.push_back(styledText(sep, plain).fixedSize());
    pieces.push_back(HStack(VAlign::center, 0, std::move(run))
                         .frame(std::nullopt, kWayLine)
                         .contentShape(Shape::rect())
                         .onTapGesture([weak, target] { open(weak.lock(), target); })
                         .accessibilityLabel(phrase(ways[i]))
                         .accessibilityAddTraits(AccessibilityTrait::link));
    if (!glued) words(sep);
  }
  return Layout(FlowRows{0}, std::move(pieces)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

// ---- text entries

std::string CodesMonoText::withoutBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

Size CodesMonoText::Measure::sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
  const double w = std::max(1.0, p.width.value_or(idealWidth));
  const double h = empty || s.empty() ? 0 : s.front().sizeThatFits({w, std::nullopt}).height;
  return {w, std::max(lineHeight, std::ceil(2 * h) / 2)};
}

void CodesMonoText::Measure::placeSubviews(Rect b, ProposedSize, const LayoutSubviews& s) const {
  for (const auto& v : s) v.place({b.minX(), b.minY()}, UnitPoint::topLeading(), {b.width(), b.height()});
}

View CodesMonoText::body(Ctx& ctx) const {
  const auto focused = ctx.state<bool>("focused", false);
  const auto first = ctx.state<bool>("first", focusFirst);
  // The text the entry holds as far as it knows: its own edits and what it was last given.
  // A text the owner sets in its place moves the caret to the end.
  struct Held {
    std::string text;
    int given = 0;
  };
  const auto held = ctx.object<Held>("held", [&] { return new Held{text.get(), 0}; });
  auto bound = text;
  if (const std::string now = bound.get(); now != held->text) {
    held->text = now;
    ++held->given;
  }
  Binding<std::string> clean([bound] { return bound.get(); },
                             [bound, held](std::string v) {
                               held->text = withoutBreaks(v);
                               bound.set(held->text);
                             });
  TextFieldOptions options;
  options.caretColor = Palette::ink;
  if (held->given > 0) options.caretRequest = TextFieldOptions::CaretRequest{held->given, held->text.size()};
  HalvoType type = textStyle(12.5, HalvoType::Weight::medium, 1.45);
  type.face = HalvoType::Face::mono;
  // Return is swallowed; Tab moves on to the next control, in any window; Super+V pastes
  // as Command-V does, without line breaks (Ctrl+V is the editor's own).
  std::weak_ptr<platform::Pasteboard> board = ctx.envObjectPtr<platform::Pasteboard>();
  auto hook = [board](const KeyEvent& e, EditorAccess& access) {
    if (e.key == Key::returnKey) return true;
    if (e.key == Key::tab && e.modifiers == 0) {
      access.focusNext();
      return true;
    }
    if (e.key != Key::character || !e.has(Modifier::super) || (e.text != "v" && e.text != "V")) return false;
    auto pb = board.lock();
    if (!pb) return true;
    auto paste = [pb](EditorAccess& editor) {
      if (const std::string pasted = withoutBreaks(pb->string().value_or("")); !pasted.empty()) editor.insert(pasted);
    };
    if (access.pasteboardReadOr(*pb, paste)) paste(access);
    return true;
  };
  const auto tell = onFocus;
  const CodesKeyboard kb = keyboard;
  View editor = halvoType(TextEditor(clean, hook, options), type)
                    .foregroundColor(Palette::ink)
                    .focused(Binding<bool>([focused] { return focused.get(); },
                                           [focused, tell, kb](bool on) {
                                             // A click while the panel lacks the keys claims them first.
                                             if (on && !focused.get() && kb.hasIt && !kb.hasIt() && kb.take) kb.take();
                                             focused.set(on);
                                             if (tell) tell(on);
                                           }));
  // Once, on a later turn, after the entry has settled in its window: the claim, the focus
  // and the caret at the end; an entry gone by then is left alone.
  std::weak_ptr<Held> alive = held;
  return Layout(Measure{held->text.empty()}, {editor}).onAppear([first, focused, kb, tell, alive] {
    if (!first.get()) return;
    first.set(false);
    queueOnMain([focused, kb, tell, alive] {
      const auto still = alive.lock();
      if (!still) return;
      if (kb.hasIt && !kb.hasIt() && kb.take) kb.take();
      ++still->given;  // the caret to the end of the text
      focused.set(true);
      if (tell) tell(true);
    });
  });
}

std::optional<PaletteColor> CodesInput::ring(bool bad, bool focused) {
  if (bad) return Palette::codesRed75;
  if (focused) return Palette::codesWhite35;
  return std::nullopt;
}

View CodesInput::body(Ctx& ctx) const {
  const auto focused = ctx.state<bool>("focused", false);
  const auto monoFocused = ctx.state<bool>("monoFocused", false);
  const auto retook = ctx.state<bool>("retook", false);
  const auto appeared = ctx.state<bool>("appeared", false);
  const CodesKeyboard kb = ctx.env(codesKeyboard);
  const Shape plate = Shape::roundedRect(10);
  View entry;
  if (secure || !mono) {
    TextFieldOptions options;
    options.secure = secure;
    options.caretColor = Palette::ink;
    HalvoType type = mono ? textStyle(12.5, HalvoType::Weight::medium, 1.45)
                          : textStyle(13, HalvoType::Weight::medium, 1.35);
    if (mono) type.face = HalvoType::Face::mono;
    View f = halvoType(TextField(text, "", options), type).foregroundColor(Palette::ink);
    // A gain of focus while the panel lacks the keys claims them, then focuses again.
    Binding<bool> focus([focused] { return focused.get(); },
                        [focused, retook, kb](bool on) {
                          focused.set(on);
                          fireOnceWhenReady(on, retook.binding(), [focused] { focused.set(true); }, kb.hasIt, kb.take);
                        });
    // The selection keeper sits behind the field as a whole, outside its focus.
    entry = systemSelection(f.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())).focused(focus));
  } else {
    CodesMonoText m;
    m.text = text;
    m.focusFirst = focusFirst;
    m.keyboard = kb;
    m.onFocus = [monoFocused](bool on) { monoFocused.set(on); };
    entry = View(m);
  }
  View v = entry.padding(EdgeInsets{8, 12, 8, 12})
               .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(36).alignment(Alignment::leading()))
               .background(plate.fill(Palette::hairline));
  // Always an overlay, so the entry keeps its identity (and its focus) as the ring comes and goes.
  const auto r = ring(bad, focused.get() || monoFocused.get());
  v = v.overlay(plate.strokeBorder(r.value_or(Palette::whiteClear), 1.5));
  const bool first = focusFirst && (secure || !mono);  // the mono entry focuses itself
  return v.accessibilityLabel(placeholder).onAppear([appeared, first, kb, focused] {
    if (appeared.get()) return;
    appeared.set(true);
    if (!first) return;
    if (kb.hasIt && !kb.hasIt() && kb.take) kb.take();
    // On the next turn: taking the keys can reset which view holds the caret.
    queueOnMain([focused] { focused.set(true); });
  });
}

}  // namespace halvo
