#include "widgets/passwords/PasswordsWidgetParts.hpp"

#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/WidgetCard.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
namespace Ink = PasswordsWidgetInk;
using Widget = PasswordsWidgetModel;

namespace {

// A glyph in a square box at 0.7 of the box times its optical factor, hidden from readers.
View passwordsWidgetPartsBoxedGlyph(Glyph g, double box, int weight) {
  return glyphs::view(g, box * 0.7 * glyphs::sizeFactor(g), weight, box).frame(box, box).accessibilityHidden();
}

bool classic(LookStyle::Kind look) { return look == LookStyle::Kind::classic; }

// A face's control keeps its click from the card around the widget.
View passwordsWidgetPartsOwnTap(View v) { return v.modifier(WidgetOwnTap{}); }

View passwordsWidgetPartsHovered(const View& content, State<bool> hovering) {
  return kitHover(content, true, true, [hovering](bool on) mutable { hovering.set(on); });
}

}  // namespace

Animation passwordsQuickEase() { return Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15); }

void passwordsWidgetStart(const std::weak_ptr<Widget>& model, std::function<platform::Task<void>(Widget&)> action) {
  if (auto m = model.lock()) m->begin(action(*m));
}

void passwordsWidgetAskUnlock(const std::weak_ptr<Widget>& model) {
  auto m = model.lock();
  if (!m) return;
  m->begin([](std::shared_ptr<Widget> held) -> platform::Task<void> {
    auto asking = held->askUnlock(PasswordsUnlockReason::unlockFromWidget(), "show");
    (void)co_await std::move(asking);  // the model logs and marks the outcome itself
  }(m));
}

// ---- pill, link, ghost ----

PasswordsWidgetPill::Colors PasswordsWidgetPill::colors(Kind kind, bool hovering, LookStyle::Kind look) {
  switch (kind) {
    case Kind::primary:
      return {hovering ? Palette::paper : Ink::white, Palette::black};
    case Kind::secondary:
      if (look == LookStyle::Kind::glass) return {Ink::whiteAt(hovering ? 0.20 : 0.13), Ink::white};
      return {Ink::whiteAt(hovering ? 0.17 : 0.11), Ink::white};
    case Kind::done: break;
  }
  return {PaletteColor{Ink::green.r, Ink::green.g, Ink::green.b, 0.3}, Ink::lightGreen};
}

View PasswordsWidgetPill::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const auto c = colors(kind, hovering.get(), ctx.env(kitenv::lookStyle).kind);
  std::vector<View> parts;
  if (glyph) parts.push_back(passwordsWidgetPartsBoxedGlyph(*glyph, fontSize + 1, kind == Kind::done ? Font::bold : Font::medium));
  parts.push_back(styledText(title, textStyle(fontSize, HalvoType::Weight::semibold)).lineLimit(1).truncationMode(TruncationMode::tail));
  View label = HStack(VAlign::center, 4, std::move(parts)).foregroundColor(c.ink);
  if (fills) label = label.frame(FrameSpec{}.maxWidth(INFINITY));
  label = kitChip(std::move(label), ChipStyle{height, padding, padding, std::nullopt}, c.fill).contentShape(Shape::capsule());
  return passwordsWidgetPartsOwnTap(passwordsWidgetPartsHovered(Button(std::move(label), action).buttonStyle(PressStyle{0.94}), hovering));
}

PaletteColor PasswordsWidgetLink::ink(bool hovering) { return hovering ? Ink::white : Ink::secondary; }

View PasswordsWidgetLink::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  View label = styledText(title, textStyle(10.5, HalvoType::Weight::semibold, 1.0, 0, ink(hovering.get())))
                   .lineLimit(1)
                   .padding(EdgeInsets{2, 0, 2, 0})
                   .padding(EdgeInsets{0, 4, 0, 4})
                   .contentShape(Shape::rect());
  return passwordsWidgetPartsOwnTap(passwordsWidgetPartsHovered(Button(std::move(label), action).buttonStyle(PressStyle{0.94}), hovering)).padding(Edge::trailing, -4);
}

const std::array<std::pair<double, double>, 3>& PasswordsWidgetGhost::bars() {
  static const std::array<std::pair<double, double>, 3> rows{{{0.62, 0.40}, {0.48, 0.54}, {0.56, 0.34}}};
  return rows;
}

PaletteColor PasswordsWidgetGhost::tone(LookStyle::Kind look) { return Ink::whiteAt(classic(look) ? 0.07 : 0.08); }

View PasswordsWidgetGhost::body(Ctx& ctx) const {
  const PaletteColor t = tone(ctx.env(kitenv::lookStyle).kind);
  std::vector<View> rows;
  for (const auto& [upper, lower] : bars()) {
    View barsView = GeometryReader([t, upper, lower](const GeometryProxy& g) {
                      const double w = g.size.width;
                      return VStack(HAlign::leading, 6,
                                    {Shape::capsule().fill(t).frame(w * upper, 7), Shape::capsule().fill(t).frame(w * lower, 7)})
                          .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::leading()));
                    }).frame(std::nullopt, 26);
    rows.push_back(HStack(VAlign::center, 9, {Shape::roundedRect(7).fill(t).frame(26, 26), std::move(barsView)}));
  }
  return VStack(HAlign::leading, 9, std::move(rows)).accessibilityHidden();
}

View PasswordsSiteMark::body(Ctx&) const { return View(CodesMark{title, std::nullopt, size}); }

// ---- row and code ----

PaletteColor PasswordsWidgetRow::hoverFill(LookStyle::Kind look) { return Ink::whiteAt(classic(look) ? 0.07 : 0.10); }

std::string PasswordsWidgetRow::copiedText(CodesSecretPasteboard::ClearAfter choice) {
  using C = CodesSecretPasteboard::ClearAfter;
  switch (choice) {
    case C::never: return "Copied";
    case C::thirty: return "Copied, clears in 30 s";
    case C::minute: return "Copied, clears in 1 min";
    case C::twoMinutes: break;
  }
  return "Copied, clears in 2 min";
}

View PasswordsWidgetRow::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const auto look = ctx.env(kitenv::lookStyle).kind;
  const auto& marker = model->copied.get();
  const bool copied = marker && marker->id == login.id;
  const auto lineType = textStyle(10.5, HalvoType::Weight::regular, 13 / 10.5, 0, Ink::secondary);

  std::vector<View> top{styledText(title, textStyle(12, HalvoType::Weight::semibold, 1.2, 0, Ink::white))
                            .lineLimit(1)
                            .truncationMode(TruncationMode::tail)};
  if (showsPin && login.pinned) top.push_back(passwordsWidgetPartsBoxedGlyph(Glyph::pin, 10, Font::semibold).foregroundColor(Ink::pin));
  View second = styledText(line, lineType)
                    .lineLimit(1)
                    .truncationMode(TruncationMode::tail)
                    .opacity(copied ? 0 : 1)
                    .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(13).maxHeight(13).alignment(Alignment::leading()));
  if (copied) {
    const auto choice = model->seams.clearChoice ? model->seams.clearChoice() : CodesSecretPasteboard::ClearAfter::minute;
    // Laid over the line at its whole width: the words run on over the accessory, which is
    // hidden meanwhile, and move nothing.
    second = second.overlay(HStack(VAlign::center, 3,
                                   {passwordsWidgetPartsBoxedGlyph(Glyph::check, 11, Font::semibold),
                                    styledText(copiedText(choice), textStyle(10.5, HalvoType::Weight::regular, 13 / 10.5, 0, Ink::green))
                                        .lineLimit(1)})
                                .foregroundColor(Ink::green)
                                .fixedSize(true, false),
                            Alignment::leading());
  }
  View texts = VStack(HAlign::leading, 2,
                      {HStack(VAlign::center, 4, std::move(top)),
                       std::move(second)})
                   .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  const Shape tile = Shape::roundedRect(11);
  const PaletteColor fill = copied ? Ink::copiedFill : hovering.get() ? hoverFill(look) : Ink::whiteAt(0);
  View label = HStack(VAlign::center, 7,
                      {View(PasswordsSiteMark{login.title, 26}), std::move(texts),
                       right.opacity(copied ? 0 : 1).allowsHitTesting(!copied).layoutPriority(1)})
                   .padding(EdgeInsets{4, 6, 4, 6})
                   .background(tile.fill(fill).animation(passwordsQuickEase(), copied).animation(passwordsQuickEase(), hovering.get()))
                   .contentShape(tile);
  std::weak_ptr<Widget> weak = model;
  const auto summary = login;
  const auto what = act;
  View button = Button(std::move(label), [weak, summary, what] {
                  passwordsWidgetStart(weak, [summary, what](Widget& m) {
                    return what == PasswordsWidgetAct::code ? m.copyCode(summary) : m.copyPassword(summary);
                  });
                })
                    .buttonStyle(PressStyle{0.94})
                    .disabled(editing);
  button = passwordsWidgetPartsHovered(button, hovering);
  std::string name = act == PasswordsWidgetAct::code ? "Copy the code for " : "Copy the password for ";
  name += act == PasswordsWidgetAct::code ? login.title : title;
  return passwordsWidgetPartsOwnTap(button.accessibilityLabel(name));
}

std::string PasswordsWidgetCode::shown(const std::string& code) {
  std::string grouped = CodesMath::groupedCode(code, CodesItemKind::totp);
  std::string out;
  for (char ch : grouped) {
    if (ch == ' ') out += "\u00A0";
    else out += ch;
  }
  return out;
}

PaletteColor PasswordsWidgetCode::hoverFill(LookStyle::Kind look) { return Ink::whiteAt(classic(look) ? 0.11 : 0.10); }

View PasswordsWidgetCode::body(Ctx& ctx) const {
  std::weak_ptr<Widget> weak = model;
  const std::string id = login.id;
  const bool hidden = locked;
  const double live = size, dots = maskedSize;
  auto now = [weak]() -> CodesTimePoint {
    auto m = weak.lock();
    return m && m->seams.now ? m->seams.now() : std::chrono::system_clock::now();
  };
  View content = View(CodesClock{now, [weak, id, hidden, live, dots](CodesTimePoint at) {
    std::optional<std::string> code;
    if (auto m = weak.lock(); m && !hidden && m->seams.code) code = m->seams.code(id, at);
    if (!code) return View(CodesCodeText{std::string(masked), dots, Ink::tertiary, 0.1});
    return View(CodesRollingCode{shown(*code), live, Ink::white, 0.01});
  }});
  if (!copies) return content;
  auto hovering = ctx.state("hovering", false);
  const auto look = ctx.env(kitenv::lookStyle).kind;
  View label = kitChip(content, ChipStyle{std::nullopt, 5, 5, 8, 0, 3}, hovering.get() ? hoverFill(look) : Ink::whiteAt(0))
                   .padding(EdgeInsets{-3, -5, -3, -5})
                   .contentShape(Shape::rect());
  const auto summary = login;
  View button = Button(std::move(label), [weak, summary] {
                  passwordsWidgetStart(weak, [summary](Widget& m) { return m.copyCode(summary); });
                }).buttonStyle(PressStyle{0.94});
  std::string name = "Copy the ";
  name += login.title;
  name += " code";
  return passwordsWidgetPartsOwnTap(passwordsWidgetPartsHovered(button, hovering).accessibilityLabel(name));
}

// ---- fill, Touch ID, Watch chip ----

View PasswordsFillButton::body(Ctx& ctx) const {
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const auto& filledID = model->filledID.get();
  const bool filled = filledID && *filledID == login.id;
  std::weak_ptr<Widget> weak = model;
  const auto summary = login;
  PasswordsWidgetPill pill{filled ? "Filled in" : "Fill in",
                           filled ? std::optional(Glyph::check) : std::nullopt,
                           height,
                           12,
                           11,
                           filled ? PasswordsWidgetPill::Kind::done
                                  : primary ? PasswordsWidgetPill::Kind::primary : PasswordsWidgetPill::Kind::secondary,
                           fills,
                           [weak, summary] { passwordsWidgetStart(weak, [summary](Widget& m) { return m.fill(summary); }); }};
  std::string name = "Fill in ";
  name += login.username;
  return View(std::move(pill)).disabled(filled || editing || model->asking.get()).accessibilityLabel(name);
}

PaletteColor PasswordsTouchIDButton::ink(bool hovering) { return hovering ? Ink::white : Ink::secondary; }

View PasswordsTouchIDButton::body(Ctx&) const {
  GlyphButton button{Glyph::touchID, "Unlock with Touch ID", 15, Font::medium, ink(false), ink(true), 22};
  button.action = action;
  // Drawn 18 across in its row: the 22-point square takes the clicks, the element is 18.
  button.padding = EdgeInsets{-2, 0, -2, -4};
  return passwordsWidgetPartsOwnTap(View(std::move(button)));
}

double PasswordsWatchChip::fillAlpha(LookStyle::Kind look, bool hovering) {
  if (classic(look)) return hovering ? 0.27 : 0.16;
  return hovering ? 0.32 : 0.22;
}

View PasswordsWatchChip::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const auto look = ctx.env(kitenv::lookStyle).kind;
  std::string words = PasswordsWidgetTexts::groupedCount(count);
  words += " to fix";
  View label = kitChip(HStack(VAlign::center, 4,
                               {passwordsWidgetPartsBoxedGlyph(Glyph::shieldWarn, 11, Font::semibold),
                                styledText(words, HalvoType::badge).lineLimit(1)})
                           .foregroundColor(Ink::amber),
                       style, PaletteColor{Ink::orange.r, Ink::orange.g, Ink::orange.b, fillAlpha(look, hovering.get())})
                   .contentShape(Shape::capsule());
  View button = passwordsWidgetPartsHovered(Button(std::move(label), action).buttonStyle(PressStyle{0.94}), hovering).fixedSize();
  words += ": open Watch";
  return passwordsWidgetPartsOwnTap(button.accessibilityLabel(words));
}

}  // namespace halvo
