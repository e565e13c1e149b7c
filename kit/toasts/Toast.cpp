#include "kit/toasts/Toast.hpp"

#include <algorithm>
#include <cmath>

#include "kit/FocusIn.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

std::optional<NotchLook> KitSettings::notchLook() const {
  (void)revision_.get();
  return readNotchLook ? readNotchLook() : std::nullopt;
}
std::optional<MotionPreference> KitSettings::motionPreference() const {
  (void)revision_.get();
  return readMotionPreference ? readMotionPreference() : std::nullopt;
}

namespace {
PaletteColor inkOf(ToastTone tone) { return tone == ToastTone::light ? Palette::toastGrey17 : Palette::ink; }

View withShadow(const Ctx& ctx, const View& v) {
  if (!ctx.env(kitenv::windowTransparent)) return v;
  return v.shadow(Palette::toastBlack40, 15, 0, 10);
}

Animation spring(double response, double damping, double delay = 0) {
  return Animation::spring(response, damping, delay);
}
}  // namespace

View ToastGround::body(Ctx& ctx, const View& content) const {
  const LookStyle look = ctx.env(kitenv::lookStyle);
  const ToastTone tone = ctx.env(kitenv::toastTone);
  const bool light = tone == ToastTone::light;
  switch (look.kind) {
    case LookStyle::Kind::classic:
      // No material here: the ultra-thin material is a flat translucent fill.
      return withShadow(ctx, content.background(Shape::capsule().fill(Palette::toastGrey28))
                            .background(Shape::capsule().fill(Palette::toastGrey30))
                            .overlay(Shape::capsule().strokeBorder(Palette::toastWhite14, 0.5).padding(-0.5)));
    case LookStyle::Kind::frosted:
      return withShadow(ctx, content.background(Shape::capsule().fill(light ? Palette::toastPaper : Palette::toastGrey44))
                            .overlay(Shape::capsule().strokeBorder(Palette::toastWhite28, 0.5)));
    case LookStyle::Kind::glass:
      if (!ctx.env(kitenv::glassEffect)) return content;
      return withShadow(ctx, 
          content.background(Shape::capsule().fill(light ? Palette::toastWhite55 : Palette::toastGrey30))
              .overlay(Shape::capsule()
                           .strokeBorder(light ? Palette::toastWhite70 : Palette::toastWhite28, 0.5)
                           .allowsHitTesting(false)));
  }
  return content;
}

Size WidthLimit::sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
  if (s.empty()) return {0, 0};
  ProposedSize q = p;
  q.width = std::min(limit, p.width.value_or(INFINITY));
  return s.front().sizeThatFits(q);
}

void WidthLimit::placeSubviews(Rect bounds, ProposedSize p, const LayoutSubviews& s) const {
  if (s.empty()) return;
  ProposedSize q = p;
  q.width = std::min(limit, p.width.value_or(INFINITY));
  s.front().place({bounds.minX(), bounds.minY()}, UnitPoint::topLeading(), q);
}

Transition toastTransition(bool reduce) {
  const Animation quick = spring(0.16, 1);
  Transition lift = Transition::modifier(ToastLift{8, 0.94}, ToastLift{0, 1}).animation(reduce ? quick : spring(0.46, 0.56));
  Transition blur = Transition::modifier(ToastBlur{reduce ? 0.0 : 9.0}, ToastBlur{0}).animation(reduce ? quick : spring(0.085, 2.7));
  Transition fade = Transition::modifier(ToastFade{0}, ToastFade{1}).animation(reduce ? quick : spring(0.113, 1.2));
  Transition out = Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce})
                       .animation(reduce ? quick : spring(0.18, 1, 0.05));
  return Transition::asymmetric(lift.combined(blur).combined(fade), out);
}

View Toast::body(Ctx& ctx) const {
  const ToastTone tone = ctx.env(kitenv::toastTone);
  View text = halvoType(Text(message), HalvoType::toastTitle)
                  .foregroundColor(inkOf(tone))
                  .lineLimit(1)
                  .truncationMode(TruncationMode::middle)
                  .padding(EdgeInsets{9, 16, 9, 16})
                  .modifier(ToastGround{});
  return Layout(WidthLimit{ToastMetrics::maxWidth}, {text})
      .accessibilityElement(AccessibilityChildren::combine)
      .accessibilityAddTraits(AccessibilityTrait::staticText)
      .accessibilityLabel(message);
}

View OfferToast::body(Ctx& ctx) const {
  const ToastTone tone = ctx.env(kitenv::toastTone);
  View message = halvoType(Text(item.message), HalvoType::toastTitle)
                     .foregroundColor(inkOf(tone))
                     .lineLimit(1)
                     .truncationMode(TruncationMode::middle);
  View label = halvoType(Text(item.action), HalvoType::toastTitle)
                   .foregroundColor(tone == ToastTone::light ? Palette::toastBlue : Palette::blue)
                   .padding(Edge::vertical, 4)
                   .contentShape(Shape::rect());
  View button = Button(label, take)
                    .buttonStyle(PressStyle{0.94})
                    .accessibilityLabel(item.action + ": " + item.message)
                    .fixedSize();
  return HStack(VAlign::center, ToastMetrics::offerSpacing, {message, button})
      .padding(EdgeInsets{5, ToastMetrics::offerLeading, 5, ToastMetrics::offerTrailing})
      .modifier(ToastGround{})
      .frame(FrameSpec().maxWidth(ToastMetrics::maxWidth))
      .fixedSize(true, false)
      .accessibilityElement(AccessibilityChildren::contain);
}

View ToastLook::body(Ctx& ctx, const View& content) const {
  const LookStyle look = ctx.env(kitenv::lookStyle);
  bool light = false;
  if (backdrop)
    if (auto l = backdrop->light()) light = l->lum > 0.4 && look.kind != LookStyle::Kind::classic;
  return content.env(kitenv::toastTone, light ? ToastTone::light : ToastTone::dark);
}

View ToastStage::body(Ctx& ctx) const {
  const bool reduce = (settings && settings->motionPreference() == MotionPreference::reduced) ||
                      ctx.env(env::reduceMotion);
  const ShellToasts::Showing showing = toasts.showing();
  View pill;
  if (showing.kind == ShellToasts::Showing::Kind::toast) {
    pill = View(Toast{showing.toast->message})
               .transition(toastTransition(reduce))
               .id("toast-" + std::to_string(showing.toast->id));
  } else if (showing.kind == ShellToasts::Showing::Kind::offer) {
    auto undo = toasts.undo;
    pill = View(OfferToast{*showing.offer, [undo] { undo->accept(); }})
               .transition(toastTransition(reduce))
               .id("offer-" + std::to_string(showing.offer->id));
  }
  const Animation anim = reduce ? spring(0.16, 1) : spring(0.3, 0.84);
  const NotchLook look = settings ? settings->notchLook().value_or(NotchLook::classic) : NotchLook::classic;
  return ZStack(Alignment::bottom(), {View(Palette::clear), pill})
      .padding(Edge::bottom, ToastMetrics::bottom)
      .animation(anim, showing)
      .env(env::reduceMotion, reduce)
      .modifier(ToastLook{backdrop})
      .modifier(LookRoot{look, glassAvailable});
}

Rect offerPillRect(const std::string& message, const std::string& action) {
  const double m = HalvoType::toastTitle.width(message), a = HalvoType::toastTitle.width(action);
  const double w = std::min(m + ToastMetrics::offerLeading + ToastMetrics::offerSpacing + a +
                                ToastMetrics::offerTrailing,
                            ToastMetrics::maxWidth);
  return {std::floor((ToastMetrics::windowWidth - w) / 2), ToastMetrics::bottom, std::ceil(w),
          ToastMetrics::offerHeight};
}

}  // namespace halvo
