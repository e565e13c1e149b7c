/*
 * Turns the lent monitor's lists into the agents tile. The outer body gathers everything for one
 * redraw (switches, the settings action, the time, sessions and pending approvals) into a content
 * value, and that value's body does the drawing. The content holds no link to the monitor, so it
 * draws whatever lists it is given. It filters the sessions first, and from what remains picks the
 * empty face or a column of rows.
 */
#include "widgets/dev/AgentsWidget.hpp"

#include "features/agents/AgentMonitor.hpp"
#include "features/agents/AgentSessionsReading.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/agents/AgentsScreen.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "notch/modules/DevActs.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;

namespace {

// The last case breaks to the return below the switch, so a value outside the listed ones also
// gets a palette entry.
Palette::Agent paletteAgent(AgentKind kind) {
  switch (kind) {
    case AgentKind::codex: return Palette::Agent::codex;
    case AgentKind::copilot: return Palette::Agent::copilot;
    case AgentKind::zeruziCode: break;
  }
  return Palette::Agent::zeruzi;
}

// Sets how the orb moves; idle, like a value outside the list, comes out calm.
AgentOrb::Motion motion(AgentStatus status) {
  switch (status) {
    case AgentStatus::running: return AgentOrb::Motion::working;
    case AgentStatus::waiting: return AgentOrb::Motion::waiting;
    case AgentStatus::idle: break;
  }
  return AgentOrb::Motion::calm;
}

// A row's token count, one line exactly its size tall (the header's title is the kit's row
// title, which is).
const HalvoType& tokenCountType() {
  static const HalvoType t{10.5, HalvoType::Weight::medium, 1.0, 0, HalvoType::Face::mono, Palette::inkTertiary};
  return t;
}

// The status line arrives ready made, so this needs neither the pending approvals nor the time. A
// waiting session is marked twice, by its ink and by a 14% wash of the agent's colour; other rows
// keep the same background shape at zero opacity.
View row(const AgentSession& s, const std::string& line) {
  const auto swatch = Palette::swatch(paletteAgent(s.agent));
  const bool waiting = s.status == AgentStatus::waiting;
  // Ink follows the agent's colour only while waiting, and zeruziCode then takes peach instead of
  // its swatch: a waiting codex row gets the codex swatch, a running one inkSecondary.
  const PaletteColor ink = !waiting ? Palette::inkSecondary : s.agent == AgentKind::zeruziCode ? Palette::peach : swatch;
  View title = View(AgentSessionTitle{s});
  View status = View(AgentSessionLine{line, ink, s.status == AgentStatus::running});
  std::vector<View> parts;
  parts.reserve(3);
  parts.push_back(View(AgentOrb{paletteAgent(s.agent), 22, motion(s.status), true}));
  // The text column takes all spare width, which pushes the token count to the trailing edge.
  parts.push_back(VStack(HAlign::leading, 2, {title, status}).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())));
  // Without a count text the row has two parts, not three. The fixed size keeps the count whole,
  // so a long title or status has to give way.
  if (auto tokens = tokenCountText(s.tokens))
    parts.push_back(halvoType(Text(*tokens), tokenCountType()).fixedSize());
  return HStack(VAlign::center, 10, std::move(parts))
      .padding(EdgeInsets{7, 6, 7, 6})
      .background(Shape::roundedRect(12).fill(Color(swatch.r, swatch.g, swatch.b, waiting ? 0.14 : 0)))
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace

std::string AgentsWidgetContent::agentName(AgentKind kind) {
  switch (kind) {
    case AgentKind::codex: return "Codex";
    case AgentKind::copilot: return "Copilot";
    case AgentKind::zeruziCode: break;
  }
  return "Zeruzi";
}

View AgentsWidgetContent::body(Ctx&) const {
  // Header, rows and empty face all work from this filtered list, so sessions that exist but
  // aren't listed still lead to the empty face.
  const auto visible = AgentsScreen::listed(sessions, storedBool);
  if (visible.empty()) {
    SurfaceState empty{SurfaceState::Kind::empty, Glyph::sparkle, "No agents running.", std::nullopt};
    // The button is offered only while answering is off; otherwise the card is a plain sentence.
    if (!AgentsScreen::answering(storedBool, answerPromptsOnNotch)) empty.action = SurfaceState::Action{"Turn on answering", openAgentSettings};
    return VStack(HAlign::center, 0,
                  {View(WidgetLabel{"Agents", Glyph::sparkle}).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())),
                   View(SurfaceStateView{std::move(empty), SurfaceStateView::Layout::compact, std::nullopt})
                       .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY))})
        .padding(12)
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityLabel("Agents");
  }
  std::vector<View> column;
  if (size != WidgetSize::medium)
    column.push_back(HStack(VAlign::firstTextBaseline, 8,
                            {halvoType(Text("Agents"), HalvoType::rowTitle), Spacer(8),
                             halvoType(Text(AgentSessionsReading::summary(visible).value_or("")), HalvoType::detailMedium)
                                 .lineLimit(1)})
                         .padding(EdgeInsets{2, 2, 6, 2}));
  // With five visible sessions at a large size four rows are drawn, though the summary is given
  // all five. The session's id is the view's identity, so a row stays the same view when the order
  // changes.
  for (std::size_t i = 0; i < std::min(rows(size), visible.size()); ++i)
    column.push_back(row(visible[i], visible[i].statusWords(pending, now)).id(ViewId(visible[i].id)));
  return VStack(HAlign::leading, 4, std::move(column))
      .padding(12)
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Agents");
}

View AgentsWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto agents = services && services->feeds ? services->feeds->agents : nullptr;
  // Held weakly because the settings action is stored in the content: it must not keep the view
  // model alive, and does nothing once that is gone.
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  AgentsWidgetContent content;
  content.size = size;
  content.storedBool = ctx.env(agentsenv::storedBool);
  content.answerPromptsOnNotch = ctx.env(agentsenv::answerPromptsOnNotch);
  content.openAgentSettings = [weakVm] {
    auto vm = weakVm.lock();
    if (!vm) return;
    // The window can go straight to the agents section; the fallback tab opens without naming one.
    if (vm->openSettingsWindow) vm->openSettingsWindow(std::string("agents"));
    else vm->open(NotchTab::settings, false);
  };
  // Read once, so all rows of a redraw measure from the same moment.
  content.now = ctx.clock().wallNow();
  // Without a monitor both lists stay empty and the empty face follows.
  if (agents) {
    (void)agents->revision();  // redrawn on every change the monitor announces
    content.sessions = agents->sessions();
    content.pending = agents->pending();
  }
  return View(content);
}

}  // namespace halvo
