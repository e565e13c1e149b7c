#pragma once
// Small pieces the agent cards and faces share: the band headline, the question's step
// label, the cards' key decisions, the closed face's width, the place and asked words.
#include <functional>
#include <optional>
#include <string>

#include "activity/LiveActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "kit/KeyRouter.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

class AgentMonitor;
namespace controls {
class SettingsPanels;
}  // namespace controls

class IslandModel;

// The headline of a request without the leading agent name ("wants to run make test").
std::string bandHeadline(const PendingApproval& approval);
// "1 of 3", then " · pick any" for a question that takes several answers.
std::string questionStepLabel(int step, int count, bool multiSelect);

enum class CardKeyDecision { returnKey, escape, extraKey, noMatch };
CardKeyDecision cardKeyDecision(const KeyRouter::Key& key, std::optional<KeyRouter::Key> extra1,
                                std::optional<KeyRouter::Key> extra2);

// What a key does on a question card.
struct CardKeyCommand {
  enum class Kind { option, dismiss, back, forward, next };
  Kind kind = Kind::next;
  int option = 0;
  bool operator==(const CardKeyCommand&) const = default;
};
std::optional<CardKeyCommand> cardKeyCommand(const KeyRouter::Key& key, bool editing,
                                             std::optional<KeyRouter::Key> backKey);

// The width the closed notch keeps for an agent's face, none for other activities.
std::optional<double> agentFaceWidth(const ActivityContent& content);

// A folder as a short place: as it is when it starts with "~" or has at most three parts,
// else "…/" and its last two.
std::string shortPlace(const std::string& path);
// "asked 12 s ago", or "in <place> · asked 12 s ago".
std::string askedLineText(const std::optional<std::string>& place, Date asked, Date now);

// The tallest the open panel can be (points): the agent cards' height ceiling.
double openPanelCeiling();

// The island's glow for a card that waits: off when the glow setting is off, else the
// tint breathing, strong or faint by the wait-glow setting (unset reads as on).
void applyWaitGlow(IslandModel* island, const Tint& tint,
                   const std::function<std::optional<bool>(const std::string& key)>& storedBool);
inline constexpr double waitGlowStrong = 0.55;
inline constexpr double waitGlowFaint = 0.2;

// The desktop's Accessibility settings (GNOME's, else KDE's), after telling the monitor's
// `accessibilityAsked` (when there is a monitor). Key typing needs no grant here (XTEST),
// so no prompt comes first; a panel that does not open is logged.
void openAccessibilitySettings(const AgentMonitor* agents);
void openAccessibilitySettings(const AgentMonitor* agents, const controls::SettingsPanels& panels);

Palette::Agent paletteAgent(AgentKind kind);
// The agent's colour, opaque, and its legible form on black.
Tint agentTint(AgentKind kind);

// The live activity a card answers through: its own prompt, whatever the notch shows now.
LiveActivity waitingActivity(const PendingApproval& prompt, int waitingNotTyped);

}  // namespace halvo
