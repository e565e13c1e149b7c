/*
 * Drives a four-step setup: it supplies the text of each step, applies the answers and keeps a
 * record of progress. Choices go out through the applier's optional callbacks, and each one is
 * logged. The session's store puts a new record in memory, signals the change and then writes it
 * to the attached defaults; finish and useRecommended both end there. Agent detection runs beside
 * the steps, with detectAgents starting it and agentsArrived taking in its answers.
 */
#include "notch/FirstRunSession.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {
// Indexed by the enum's integer value, so this order must match the enum's values. After, before
// and useRecommended all step through it.
constexpr SetupStep kOrder[] = {SetupStep::opens, SetupStep::music, SetupStep::mode, SetupStep::extras};

// One name alone, else all but the last joined by ", " and the last after " and ".
std::string joinedNames(const std::vector<std::string>& names) {
  // An empty list gives an empty string. With three names, the second is preceded by a comma and
  // the third by "and".
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}
}  // namespace

std::string_view toString(SetupStep step) {
  switch (step) {
    case SetupStep::opens: return "opens";
    case SetupStep::music: return "music";
    case SetupStep::mode: return "mode";
    case SetupStep::extras: return "extras";
  }
  return "opens";
}

std::string_view toString(SetupRecord::Ending ending) {
  switch (ending) {
    case SetupRecord::Ending::finished: return "finished";
    case SetupRecord::Ending::recommended: return "recommended";
    case SetupRecord::Ending::skipped: return "skipped";
  }
  return "finished";
}

int SetupSteps::index(SetupStep step) { return static_cast<int>(step); }

std::string SetupSteps::startsInLine(const std::string& modeID) {
  std::string line = "Halvo setup: starts in '";
  line += modeID;
  line += "'";
  return line;
}

// The index counts from 0 and the text from 1, so the third step reads "Step 3 of 4". The total is
// part of the text, so a change in the number of steps has to be made here too.
std::string SetupSteps::counterText(SetupStep step) {
  std::string out = "Step ";
  out += std::to_string(index(step) + 1);
  out += " of 4";
  return out;
}

// Gives nothing after the last step: from index 3, next is 4, which would lie past the end of
// kOrder.
std::optional<SetupStep> SetupSteps::after(SetupStep step) {
  const int next = index(step) + 1;
  if (next >= kCount) return std::nullopt;
  return kOrder[next];
}

std::optional<SetupStep> SetupSteps::before(SetupStep step) {
  if (index(step) == 0) return std::nullopt;
  return kOrder[index(step) - 1];
}

std::string SetupSteps::question(SetupStep step, const AgentDetection& agents) {
  switch (step) {
    case SetupStep::opens: return "How should Halvo open?";
    case SetupStep::music: return "While music plays, the closed notch shows";
    case SetupStep::mode: return "Which mode fits you?";
    case SetupStep::extras:
      return agents.kind == AgentDetection::Case::none ? "One extra, if you want it" : "Two extras, if you want them";
  }
  return {};
}

std::string SetupSteps::hint(SetupStep step, const AgentDetection& agents) {
  switch (step) {
    case SetupStep::opens: return "A hover always peeks first. Pick what opens the whole panel.";
    case SetupStep::music: return "The album art and a moving equalizer either side of the notch, or nothing at all.";
    case SetupStep::mode: return "Halvo starts in it. The modes sit in the strip above, one tap apart.";
    case SetupStep::extras:
      return agents.kind == AgentDetection::Case::none
                 ? "It needs macOS's Accessibility permission, so it waits for you."
                 : "One asks macOS for a permission, the other adds hooks to your agents, so both wait for you.";
  }
  return {};
}

// Only the first two titles are used, so three tabs still give a two-part caption; an empty list
// gives an empty one.
std::string SetupSteps::modeCaption(const std::vector<std::string>& tabTitles) {
  if (tabTitles.empty()) return {};
  std::string out = tabTitles[0];
  if (tabTitles.size() > 1) {
    out += ", ";
    out += tabTitles[1];
  }
  return out;
}

// With no agents there is no caption at all. The failed flag matters only once agents are found;
// while the check runs, the searching text shows whatever its value.
std::optional<SetupSteps::AgentsCaption> SetupSteps::agentsCaption(const AgentDetection& agents, bool failed) {
  switch (agents.kind) {
    case AgentDetection::Case::none: return std::nullopt;
    case AgentDetection::Case::checking:
      return AgentsCaption{"Looking for Zeruzi Code, Codex and Copilot CLI on this Mac\u2026", false, false};
    case AgentDetection::Case::found: {
      if (failed) return AgentsCaption{"Couldn't update ~/.zeruzi/settings.json, check its permissions.", true, true};
      std::string text = "Allow or deny requests from ";
      text += joinedNames(agents.names);
      text += " here. Adds Halvo's hooks, off any time.";
      return AgentsCaption{std::move(text), true, false};
    }
  }
  return std::nullopt;
}

void SetupApplier::say(const std::string& line) const {
  if (log) log(line);
  else platform::Log::line(line);
}

// The callback may be unset, as in the other apply methods; the choice is then still logged but
// goes nowhere else.
void SetupApplier::applyOpen(SetupOpen open) const {
  const bool hover = open == SetupOpen::hover;
  if (setOpenOnHover) setOpenOnHover(hover);
  say(std::string("Halvo setup: opens on ") + (hover ? "hover" : "click"));
}

void SetupApplier::applyMusic(bool on) const {
  if (setMusicInNotch) setMusicInNotch(on);
  say(std::string("Halvo setup: music in the notch ") + (on ? "on" : "off"));
}

void SetupApplier::applySnapping(bool on) const {
  if (setSnapping) setSnapping(on);
  say(std::string("Halvo setup: window snapping ") + (on ? "on (Accessibility asked)" : "off"));
}

void SetupSession::attach(platform::UserDefaults& defaults, Log log) {
  defaults_ = &defaults;
  // Set before the record is read, because readRecord is handed this log.
  log_ = std::move(log);
  readRecord(defaults, log_);
  touch();
}

void SetupSession::detach(const platform::UserDefaults& defaults) {
  // A detach for defaults other than the current ones is ignored, so a late call from an earlier
  // owner cannot clear the present record.
  if (defaults_ != &defaults) return;
  defaults_ = nullptr;
  record.reset();
  touch();
}

void SetupSession::say(const std::string& line) const {
  if (log_) log_(line);
  else platform::Log::line(line);
}

// Without attached defaults the record lives in memory only. Observers are signalled before the
// write.
void SetupSession::store(SetupRecord next) {
  record = next;
  touch();
  if (!defaults_) return;
  const auto text = encodeSetupRecord(next);
  defaults_->set(Settings::setupKey, platform::Bytes(text.begin(), text.end()));
}

// Works on a copy, keeping the step at which setup ended, and passes it to store. Without a record
// there is nothing to end, so it neither stores nor logs.
void SetupSession::finish(SetupRecord::Ending ending) {
  if (!record) return;
  SetupRecord next = *record;
  next.status = SetupRecord::Status::finished;
  next.ending = ending;
  store(next);
  std::string line = "Halvo setup: ";
  line += toString(ending);
  line += " at '";
  line += toString(next.step);
  line += "'";
  say(line);
}

void SetupSession::useRecommended(const SetupApplier& applier) {
  if (!recordInProgress()) return;
  // Starts at the current step, so answers given earlier are kept: from the mode step (index 2),
  // only the mode is chosen and the hover and music settings stay as they are.
  for (int i = SetupSteps::index(record->step); i < SetupSteps::kCount; ++i) {
    switch (kOrder[i]) {
      case SetupStep::opens:
        if (applier.setOpenOnHover) applier.setOpenOnHover(true);
        say("Halvo setup: opens on hover");
        break;
      case SetupStep::music:
        if (applier.setMusicInNotch) applier.setMusicInNotch(true);
        say("Halvo setup: music in the notch on");
        break;
      case SetupStep::mode: {
        const auto id = HalvoMode::home().id;
        if (applier.selectMode) applier.selectMode(id);
        say(SetupSteps::startsInLine(id));
        break;
      }
      // Both extras wait for the user's own choice, so the recommended path turns neither on.
      case SetupStep::extras: break;
    }
  }
  finish(SetupRecord::Ending::recommended);
}

// Does nothing while a check is running, even when forced. Unforced, it runs only while the result
// is still open; force repeats a finished check.
void SetupSession::detectAgents(bool force) {
  if (detecting_) return;
  if (!force && agents.kind != AgentDetection::Case::checking) return;
  if (!detector) {
    // Nothing can look: no agent is found.
    agentsArrived(AgentDetection{}, true);
    return;
  }
  // Set before the detector is called, since its answer could arrive within that call. Set
  // afterwards, the flag would stay on and block later checks.
  detecting_ = true;
  if (agents.kind != AgentDetection::Case::checking) {
    agents = AgentDetection{AgentDetection::Case::checking, {}};
    touch();
  }
  // The callback may outlive the session, so it holds a weak token and touches the session only
  // while that token can be locked.
  std::weak_ptr<bool> alive = alive_;
  detector([this, alive](const AgentDetection& d, bool final) {
    if (alive.lock()) agentsArrived(d, final);
  });
}

// May come more than once per check; only the final answer allows another check to start. Each
// answer is logged, but observers are signalled only when the result differs.
void SetupSession::agentsArrived(const AgentDetection& detection, bool final) {
  if (final) detecting_ = false;
  std::string line = "Halvo setup: agent check";
  if (!final) line += " (Zeruzi Code still being looked for)";
  line += ": ";
  line += detection.description();
  say(line);
  if (detection == agents) return;
  agents = detection;
  touch();
}

void SetupSession::setAgentPrompts(bool on, bool failed) {
  // Both flags must be unchanged to skip the signal, so a new failure shows even when the switch
  // itself stays where it was.
  if (agentPromptsOn == on && agentSwitchFailed == failed) return;
  agentPromptsOn = on;
  agentSwitchFailed = failed;
  touch();
}

}  // namespace halvo
