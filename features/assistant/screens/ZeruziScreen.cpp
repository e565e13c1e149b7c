#include "features/assistant/screens/ZeruziScreen.hpp"

#include <algorithm>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

HalvoType type(double size, HalvoType::Weight weight, double lineHeight) {
  HalvoType t;
  t.size = size;
  t.weight = weight;
  t.lineHeight = lineHeight;
  return t;
}

View line(std::string text, const HalvoType& style, PaletteColor ink) {
  return halvoType(Text(std::move(text)), style)
      .foregroundColor(ink)
      .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()));
}

const char* routeTitle(ZeruziRoute r) {
  switch (r) {
    case ZeruziRoute::automatic: return "Auto";
    case ZeruziRoute::ask: return "Answer";
    case ZeruziRoute::act: return "Do";
  }
  return "Auto";
}

const char* kindLabel(CopilotActionKind k) {
  switch (k) {
    case CopilotActionKind::reminder: return "Reminder";
    case CopilotActionKind::todo: return "To-do";
    case CopilotActionKind::note: return "Note";
    case CopilotActionKind::event: return "Event";
    case CopilotActionKind::open: return "Open";
  }
  return "";
}

View button(std::string title, HalvoButton::Kind kind, std::function<void()> action, bool chosen = false) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.isChosen = chosen;
  b.action = std::move(action);
  return View(b).fixedSize();
}

}  // namespace

View ZeruziScreen::body(Ctx& ctx) const {
  if (!session) return EmptyView();
  std::weak_ptr<ZeruziSession> weak = session;
  const auto engine = zeruzireading::engine(session->copilot.get());
  const auto appear = [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->watch();
    if (s->copilot && s->copilot->zeruziAvailable.peek() != true) s->copilot->refreshZeruziAvailability();
  };
  const auto disappear = [weak, hold = holdPanel] {
    if (auto s = weak.lock()) s->unwatch();
    if (hold) hold(false);
  };
  const auto body = type(12.5, HalvoType::Weight::regular, 1.35);
  View content;
  if (engine == zeruzireading::Engine::checking) {
    content = line("Looking for Zeruzi Code on this computer…", type(12.5, HalvoType::Weight::medium, 1.3),
                   Palette::inkTertiary)
                  .id(ViewId("zeruzi.checking"));
  } else if (engine == zeruzireading::Engine::missing) {
    content = VStack(HAlign::leading, 8,
                     {line("Zeruzi needs Zeruzi Code", type(15, HalvoType::Weight::semibold, 1.25), Palette::ink),
                      line(ZeruziError{ZeruziError::Kind::notInstalled}.describe(), body, Palette::inkSecondary),
                      button("Check again", HalvoButton::Kind::secondary(), [weak] {
                        auto s = weak.lock();
                        if (s && s->copilot) s->copilot->refreshZeruziAvailability();
                      })})
                  .id(ViewId("zeruzi.missing"));
  } else {
    std::vector<View> parts;
    // The route chips.
    std::vector<View> chips;
    for (auto r : {ZeruziRoute::automatic, ZeruziRoute::ask, ZeruziRoute::act}) {
      const bool chosen = session->route.get() == r;
      chips.push_back(button(routeTitle(r),
                             chosen ? HalvoButton::Kind::tinted(Tint::of(kZeruziAccent)) : HalvoButton::Kind::secondary(),
                             [weak, r] {
                               if (auto s = weak.lock()) s->route.set(r);
                             },
                             chosen));
    }
    chips.push_back(Spacer(0));
    chips.push_back(halvoType(Text(zeruzireading::statusLine(session->running.get(), session->lastQuestion.get())).lineLimit(1),
                              type(11.5, HalvoType::Weight::medium, 1.0))
                        .foregroundColor(Palette::inkTertiary));
    parts.push_back(HStack(VAlign::center, 6, std::move(chips)));

    // The reading area.
    const auto showing = zeruzireading::showing(*session);
    switch (showing) {
      case zeruzireading::Showing::invite:
        parts.push_back(line("Ask anything, or say what to add: \u201cremind me to call the bank at 6\u201d.", body,
                             Palette::inkSecondary)
                            .id(ViewId("zeruzi.invite")));
        break;
      case zeruzireading::Showing::thinking:
        parts.push_back(HStack(VAlign::center, 8, {View(BusySpinner{kZeruziAccentInk, 12}),
                                                   line("Thinking\u2026", body, Palette::inkSecondary)})
                            .id(ViewId("zeruzi.thinking")));
        break;
      case zeruzireading::Showing::answer:
        parts.push_back(ScrollView(line(session->answer.get(), type(14, HalvoType::Weight::regular, 1.35), Palette::ink)
                                       .id(ViewId("zeruzi.answer")),
                                   Axis::vertical)
                            .frame(FrameSpec{}.maxWidth(infinity).maxHeight(150)));
        if (present && !session->running.get())
          parts.push_back(HStack(VAlign::center, 0,
                                 {Spacer(0), button("Present", HalvoButton::Kind::secondary(), [weak, show = present] {
                                    if (auto s = weak.lock()) show(s->answer.peek());
                                  }).id(ViewId("zeruzi.present"))}));
        break;
      case zeruzireading::Showing::failed:
        parts.push_back(line(session->errorText.get().value_or(""), body, kZeruziAlertRed).id(ViewId("zeruzi.failed")));
        break;
      case zeruzireading::Showing::plan: {
        const auto& checked = session->checked.get();
        for (const auto& a : session->pendingActions.get()) {
          const bool on = checked.contains(a.id);
          View row = HStack(VAlign::center, 8,
                            {halvoType(Text(on ? "\u2611" : "\u2610"), type(14, HalvoType::Weight::medium, 1.0))
                                 .foregroundColor(on ? kZeruziAccentInk : Palette::inkTertiary),
                             halvoType(Text(kindLabel(a.kind)), type(11, HalvoType::Weight::semibold, 1.0))
                                 .foregroundColor(Palette::inkSecondary)
                                 .frame(70, std::nullopt, Alignment::leading()),
                             line(a.title, type(13, HalvoType::Weight::medium, 1.2), Palette::ink)})
                         .contentShape(Shape::rect())
                         .onTapGesture([weak, id = a.id] {
                           if (auto s = weak.lock()) s->toggle(id);
                         });
          parts.push_back(row);
        }
        const auto n = checked.size();
        parts.push_back(HStack(VAlign::center, 8,
                               {Spacer(0),
                                button("Cancel", HalvoButton::Kind::secondary(),
                                       [weak] {
                                         if (auto s = weak.lock()) {
                                           s->pendingActions.set({});
                                           s->checked.set({});
                                         }
                                       }),
                                button(n ? "Do it (" + std::to_string(n) + ")" : "Do it", HalvoButton::Kind::primary(),
                                       [weak] {
                                         if (auto s = weak.lock()) s->runChecked();
                                       })
                                    .id(ViewId("zeruzi.doit"))}));
        break;
      }
      case zeruzireading::Showing::results: {
        const auto& results = *session->actionResults.get();
        parts.push_back(line(progressText(results), type(12, HalvoType::Weight::semibold, 1.0), Palette::inkSecondary));
        for (const auto& r : results)
          parts.push_back(VStack(HAlign::leading, 2,
                                 {line(r.action.title, type(13, HalvoType::Weight::medium, 1.2), Palette::ink),
                                  line(r.message, type(11.5, HalvoType::Weight::regular, 1.2),
                                       r.ok ? Palette::inkSecondary : kZeruziAlertRed)}));
        parts.push_back(HStack(VAlign::center, 0,
                               {Spacer(0), button("Clear", HalvoButton::Kind::secondary(), [weak] {
                                  if (auto s = weak.lock()) s->actionResults.set(std::nullopt);
                                })}));
        break;
      }
    }

    // The field: Return sends when there is something to send and nothing runs.
    Binding<std::string> text([weak] { auto s = weak.lock(); return s ? s->input.get() : std::string(); },
                              [weak, hold = holdPanel](std::string v) {
                                auto s = weak.lock();
                                if (!s) return;
                                if (hold) hold(!v.empty());
                                s->input.set(std::move(v));
                              });
    HalvoTextField field{"Type it or say it", text, PaletteColor{kZeruziAccent.r, kZeruziAccent.g, kZeruziAccent.b, 0.5},
                         [weak] {
                           auto s = weak.lock();
                           if (s && zeruzireading::canSend(s->input.peek(), s->running.peek()))
                             s->ask(s->input.peek(), false);
                         }};
    // The field has the keys as soon as the conversation shows.
    field.focus = ctx.state("fieldFocus", true).binding();
    parts.push_back(View(field).id(ViewId("zeruzi.field")));
    content = VStack(HAlign::leading, 10, std::move(parts));
  }
  // Every state keeps the screen at least this tall, so the panel does not jump while the
  // tool is looked for.
  return content.padding(EdgeInsets{4, 4, 4, 4})
      .frame(FrameSpec{}.maxWidth(infinity).minHeight(kMinHeight).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onAppear(appear)
      .onDisappear(disappear);
}

}  // namespace halvo
