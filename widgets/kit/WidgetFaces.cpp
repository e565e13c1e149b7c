/*
 * Builds a widget's view from its kind and size, and holds the helpers the faces share for state
 * cards, toasts, time and text. `widget` hands a kind to its own view, with codes and passwords
 * going through local wrappers that look up their model in the environment when the body runs. A
 * kind without a face, or codes without a model, ends in `leastWidgetFace`, which fills an empty
 * state and draws it through `widgetStateCard`.
 */
#include "widgets/kit/WidgetFaces.hpp"

#include <chrono>

#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/PagerState.hpp"
#include "pager/WidgetAccent.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"
#include "widgets/codes/CodesWidget.hpp"
#include "widgets/dev/AgentsWidget.hpp"
#include "widgets/dev/HostsWidget.hpp"
#include "widgets/dev/PullRequestsWidget.hpp"
#include "widgets/media/ClipboardWidget.hpp"
#include "widgets/media/CloudWidget.hpp"
#include "widgets/media/DropWidget.hpp"
#include "widgets/media/MusicWidget.hpp"
#include "widgets/media/RecorderWidgets.hpp"
#include "widgets/media/ShelfWidget.hpp"
#include "widgets/passwords/PasswordsWidget.hpp"
#include "widgets/planner/CalendarWidget.hpp"
#include "widgets/planner/FocusWidget.hpp"
#include "widgets/planner/NotesWidget.hpp"
#include "widgets/planner/RemindersWidget.hpp"
#include "widgets/system/BatteriesWidget.hpp"
#include "widgets/system/ControlsWidget.hpp"
#include "widgets/system/SystemWidget.hpp"
#include "widgets/weather/WeatherWidget.hpp"

namespace halvo {

using namespace ui;

namespace {
// The codes and passwords widgets over their models, when the app lends them.
struct CodesFace {
  WidgetSize size = WidgetSize::small;
  View body(Ctx& ctx) const {
    auto services = ctx.env(widgetenv::services);
    // The bundle and its `codes` function can each be absent, and the function can return null;
    // all three leave `model` null and lead to the least face.
    auto model = services && services->codes ? services->codes() : nullptr;
    if (!model) return leastWidgetFace(WidgetKind::codes, size);
    auto open = services->openCodesScreen;
    return View(CodesWidget{size, model, ctx.env(kitenv::isEditingSpace), open});
  }
};
struct PasswordsFace {
  WidgetSize size = WidgetSize::small;
  View body(Ctx& ctx) const {
    // A model set above wins; else the one the open notch lends.
    if (ctx.env(PasswordsWidgetModelKey)) return View(PasswordsWidget{size});
    auto services = ctx.env(widgetenv::services);
    // A null result is still put under the key, so without a model `PasswordsWidget` itself draws,
    // where codes would fall back to the least face.
    auto model = services && services->passwords ? services->passwords() : nullptr;
    return View(PasswordsWidget{size}).env(PasswordsWidgetModelKey, std::move(model));
  }
};
}  // namespace

View widget(WidgetKind kind, WidgetSize size) {
  switch (kind) {
    case WidgetKind::calendar: return View(CalendarWidget{size});
    case WidgetKind::reminders: return View(RemindersWidget{size});
    case WidgetKind::notes: return View(NotesWidget{size});
    case WidgetKind::focus: return View(FocusWidget{size});
    case WidgetKind::system: return View(SystemWidget{size});
    case WidgetKind::batteries: return View(BatteriesWidget{size});
    case WidgetKind::controls: return View(ControlsWidget{size});
    case WidgetKind::codes: return View(CodesFace{size});
    case WidgetKind::passwords: return View(PasswordsFace{size});
    case WidgetKind::weather: return View(WeatherWidget{size});
    case WidgetKind::music: return View(MusicWidget{size, nullptr});
    case WidgetKind::shelf: return View(ShelfWidget{size});
    case WidgetKind::clipboard: return View(ClipboardWidget{size});
    case WidgetKind::drop: return View(DropWidget{size});
    case WidgetKind::cloud: return View(CloudWidget{size});
    case WidgetKind::vidlo: return View(VidloWidget{size});
    case WidgetKind::parlo: return View(ParloWidget{size});
    // Their own faces come with their features.
    case WidgetKind::prs: return View(PullRequestsWidget{size});
    case WidgetKind::hosts: return View(HostsWidget{size});
    case WidgetKind::agents: return View(AgentsWidget{size});
    case WidgetKind::zeruzi:
    case WidgetKind::notifications: return leastWidgetFace(kind, size);
  }
  // Reached only by a value that matches no case, which would otherwise run off the end of the
  // function.
  return leastWidgetFace(kind, size);
}

WidgetLabel widgetLabel(WidgetKind kind) { return WidgetLabel{std::string(title(kind)), glyph(kind)}; }

// `state` is taken by value and moved into the view, so anything needed from it, such as whether
// it has an action, must be read before that move.
View widgetStateCard(WidgetSize size, const WidgetLabel& label, SurfaceState state, std::optional<View> trailing) {
  if (size == WidgetSize::small) {
    View tile = View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::tile, label});
    // Level with the tile's own label, at the same inset.
    if (trailing) tile = tile.overlay(trailing->frame(std::nullopt, 12).padding(EdgeInsets{12, 0, 0, 12}), Alignment::topTrailing());
    return tile;
  }
  // A long sentence (a system's own words) is cut so the label and the button stay in the card.
  const bool oneRow = rows(size) == 1;
  // The cap follows the height and whether an action shares the card: a one-row card allows 3
  // lines, or 2 with an action, and a taller one 8, or 5 with an action.
  const int lines = state.action ? (oneRow ? 2 : 5) : (oneRow ? 3 : 8);
  View head = trailing ? View(HStack(VAlign::center, 5, {View(label), Spacer(0), *trailing}))
                       : View(label).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
  return VStack(HAlign::center, 0,
                {head,
                 View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::compact, std::nullopt}).env(kitenv::surfaceSentenceLines, std::optional<int>(lines))
                     .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))})
      .padding(12);
}

View leastWidgetFace(WidgetKind kind, WidgetSize size) {
  SurfaceState state;
  state.kind = SurfaceState::Kind::empty;
  state.glyph = glyph(kind);
  state.sentence = std::string(blurb(kind));
  return widgetStateCard(size, widgetLabel(kind), std::move(state)).id(ViewId("least"));
}

void sayOnWidgetToasts(const std::shared_ptr<NotchViewModel>& vm, const std::string& text) {
  sayOnToasts(text, vm && vm->sayToast ? vm->sayToast : std::function<void(const std::string&)>{});
}

double widgetNow(const Ctx& ctx) {
  if (auto s = ctx.env(widgetenv::services); s && s->now) return s->now();
  return std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
}

// With a services clock at 1060 and the host at 1000 this gives 60. Without one, both readings
// come from the host, so the result is zero or the tiny gap between them.
double widgetClockOffset(const Ctx& ctx) {
  return widgetNow(ctx) - std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
}

// Walks the kept bytes one UTF-8 sequence at a time. `text` is indexed with offsets into `kept`,
// which holds only while `kept` starts at the first byte of `text`.
std::string plainLine(const std::string& text, std::size_t limit) {
  // Cut on whole characters, so an accent or a joined emoji is never split from its base.
  const std::string_view kept = platform::firstCharacters(text, limit);
  std::string out;
  for (std::size_t i = 0; i < kept.size();) {
    // Unsigned, because with a signed `char` the bytes from 0x80 up would be negative and pass the
    // `< 0x20` test.
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 shifted right by 5 is 0x6, so two bytes. A byte that
    // can't lead a sequence counts as one, so the loop still advances.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence that would run past the kept bytes is dropped whole.
    if (i + len > kept.size()) break;
    if (c < 0x20 || c == 0x7F)
      out.push_back(' ');
    else
      out.append(kept, i, len);
    i += len;
  }
  return out;
}

}  // namespace halvo
