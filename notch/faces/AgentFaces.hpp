#pragma once
// The coding agents' faces on the closed notch: the waiting prompt's trailing wing (its
// badge of more waiting prompts, the command chip or the question count), the question
// peek with its numbered options, and the working peek with its latest steps and their
// test outcomes. Pure views of the activity's values.
#include <optional>
#include <string>

#include "activity/LiveActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/views/OutcomeBadge.hpp"
#include "ui/Text.hpp"
#include "ui/View.hpp"

namespace halvo {

// The orb's colours for an agent.
Palette::Agent orbAgent(AgentKind k);

// The band at the top of an agent's peek or card: the orb and who asks (name · repo),
// then its own trailing piece. With an orb owner the orb flies between face and card.
struct AgentBand {
  AgentKind agent = AgentKind::zeruziCode;
  std::string repo;
  AgentOrb::Motion motion = AgentOrb::Motion::waiting;
  double inset = 14;                    // points, left and right
  std::optional<double> paneWidth;      // points; limits the leading group
  std::optional<std::string> orbOwner;
  ui::View trailing;
  FocusIn::Change arrival = FocusIn::Change::first;
  // The widest the leading group may be, none when unlimited.
  static std::optional<double> leadingLimit(std::optional<double> paneWidth);
  static constexpr double height = 37;  // points
  ui::View body(ui::Ctx& ctx) const;
};

// "+N" for the prompts beyond the two the notch shows.
struct MorePromptsBadge {
  int more = 0;
  Tint tint;
  static double width(int more);
  bool operator==(const MorePromptsBadge&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct CommandChip {
  std::string command;
  ui::TruncationMode cut = ui::TruncationMode::tail;
  // The first two words of a command, or the summary for any other request.
  static CommandChip of(const PendingApproval& prompt);
  bool operator==(const CommandChip&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// "1 question", "3 questions".
std::string questionCountText(const PendingApproval& prompt);

struct AgentPromptCompactTrailing {
  AgentPrompt ask;
  bool ownEntrances = true;
  FocusIn::Change arrival = FocusIn::Change::first;
  bool operator==(const AgentPromptCompactTrailing&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct AgentAskPeek {
  AgentPrompt ask;
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  static double height(const AgentPrompt& ask, const IslandHousing& housing, double width);
  ui::View body(ui::Ctx& ctx) const;
};

// "Working" with a light sweeping across its letters on the decorative loop clock.
struct ShimmerText {
  std::string text;
  static constexpr double period = 1.9;  // seconds a sweep takes
  // The highlight's offset in text widths at loop time t; off the text without a time.
  static double position(std::optional<double> t);
  bool operator==(const ShimmerText&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The pieces' own looks, for their arrival.
struct PieceFade {
  double opacity = 1;
  bool operator==(const PieceFade&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};
struct PieceBlur {
  double radius = 0;  // points
  bool operator==(const PieceBlur&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};
struct PieceLift {
  double lift = 0;  // points down
  double scale = 1;
  bool operator==(const PieceLift&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};
// A piece's insertion: lifting into place, sharpening and fading in, after `delay`.
ui::Transition pieceArrival(double delay, bool reduceMotion);

// The run's state on the working band's trailing side: a badge and the words, or the
// shimmering "Working"; a new state's piece replaces the old one.
struct WorkingStateLabel {
  AgentWorking::State state;
  static ui::View piece(const AgentWorking::State& state);
  bool operator==(const WorkingStateLabel&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct WorkingStepLine {
  AgentWorking::Step step;
  bool current = false;
  // The line's words: the verb, the object, and " · " with a test outcome.
  std::vector<ui::TextSpan> text() const;
  bool operator==(const WorkingStepLine&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// Its rows enter with the shell's surface change in force above it (kitenv::surfaceChange).
struct AgentWorkingPeek {
  AgentWorking working;
  IslandHousing housing;
  double width = 0;
  static double height(const AgentWorking& working, const IslandHousing& housing);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
