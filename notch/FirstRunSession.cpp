/*
 * Keeps the first run's progress as one JSON record in the user defaults and moves it from picking
 * widgets, through connecting coding agents, to an ending. Attaching reads the record, launch
 * decides whether a run starts, resumes or is dropped, and the card's actions then go through
 * togglePick, buildHome, connectAgents and leaveAgents. New steps, picks and endings pass through
 * store, which raises `changes` and saves. Weak watches on the panels end a run from Settings when
 * its last open panel closes, and end the reveal of the new Home. The setup's own small record is
 * encoded and decoded at the end in the same manner.
 */
#include "notch/FirstRunSession.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
// Built on first use, so the order in which statics are initialised does not matter.
PerPanel<FirstRunSession>& firstRunSessionRegistry() {
  static PerPanel<FirstRunSession> table;
  return table;
}

// The separator goes in only once there is text before it, so {"", "a"} with ", " gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(with)) + p;
  return out;
}

// Knows just the two current steps; decodeFirstRunRecord deals with the retired "lastThings"
// before it calls here.
std::optional<FirstRunStep> stepFrom(std::string_view s) {
  if (s == "picks") return FirstRunStep::picks;
  if (s == "agents") return FirstRunStep::agents;
  return std::nullopt;
}

std::optional<FirstRunRecord::Ending> endingFrom(std::string_view s) {
  using E = FirstRunRecord::Ending;
  // Comparing through toString keeps one spelling for both directions. An ending added to the enum
  // must join this list too, or its saved record would be refused as an unknown value.
  for (E e : {E::home, E::rebuilt, E::putAway, E::declined, E::tour})
    if (toString(e) == s) return e;
  return std::nullopt;
}

// False for `codes`, which is not in the list of choices; callers that allow it test for it apart.
bool isChoice(WidgetKind kind) {
  const auto& choices = firstRunChoices();
  return std::any_of(choices.begin(), choices.end(), [&](const FirstRunChoice& c) { return c.kind == kind; });
}
}  // namespace

// The words are saved in the record as well as logged, so a changed spelling would make stepFrom
// refuse records already saved.
std::string_view toString(FirstRunStep step) { return step == FirstRunStep::picks ? "picks" : "agents"; }

std::string_view toString(FirstRunRecord::Ending ending) {
  switch (ending) {
    case FirstRunRecord::Ending::home: return "home";
    case FirstRunRecord::Ending::rebuilt: return "rebuilt";
    case FirstRunRecord::Ending::putAway: return "putAway";
    case FirstRunRecord::Ending::declined: return "declined";
    case FirstRunRecord::Ending::tour: return "tour";
  }
  // Reached only by a value outside the enum.
  return "home";
}

// What `detail` holds depends on the kind: the byte count for notJSON, the key for missingKey and
// wrongType, the field with its value for unknownValue.
std::string FirstRunRecordError::sentence() const {
  switch (kind) {
    case Kind::notJSON: return "not JSON (" + detail + ")";
    case Kind::notAnObject: return "not a JSON object";
    case Kind::missingKey: return "missing \"" + detail + "\"";
    case Kind::wrongType: return "\"" + detail + "\" has the wrong type";
    case Kind::unknownValue: return "an unknown value " + detail;
  }
  return "unreadable";
}

namespace FirstRunFlow {

// The order here is the order in the log line.
const std::vector<AgentCLI>& agentCLIs() {
  static const std::vector<AgentCLI> all = {AgentCLI::zeruzi, AgentCLI::codex, AgentCLI::copilot};
  return all;
}

// Besides being shown, these names are what agentsState compares the detection's names with, so a
// changed spelling would leave that agent never found.
std::string_view displayName(AgentCLI agent) {
  switch (agent) {
    case AgentCLI::zeruzi: return "Zeruzi Code";
    case AgentCLI::codex: return "Codex";
    case AgentCLI::copilot: return "Copilot CLI";
  }
  return "";
}

// With Codex found, the check over and nothing connected it gives "Zeruzi Code not installed,
// Codex found, Copilot CLI not installed; answering off; Accessibility not granted". Found is
// tested before checking, so a partial result already counts.
std::string agentsLogText(const FirstRunAgentsState& state) {
  std::string out;
  for (auto agent : agentCLIs()) {
    if (!out.empty()) out += ", ";
    out += std::string(displayName(agent)) + " " +
           (state.found.contains(agent) ? "found" : state.checking ? "still being looked for" : "not installed");
  }
  switch (state.answering) {
    case Answering::off: out += "; answering off"; break;
    case Answering::on: out += "; answering on"; break;
    case Answering::failed: out += "; answering could not be turned on (~/.zeruzi/settings.json not writable)"; break;
  }
  return out + "; Accessibility " + (state.accessibilityTrusted ? "granted" : "not granted");
}

// The answering state picks the group of texts, then found comes before checking: while a check is
// still running, an agent it has already found gets its settled text and the others are still
// being looked for.
std::string agentCaption(AgentCLI agent, const FirstRunAgentsState& state) {
  const std::string name(displayName(agent));
  const bool found = state.found.contains(agent);
  switch (state.answering) {
    case Answering::off:
      if (found) return "Found on this Mac. Connect adds a hook for Halvo, off any time in Settings.";
      return state.checking ? "Looking for it on this Mac." : name + " isn't installed.";
    case Answering::on:
      if (found) return "Connected. Its questions and permission asks show here.";
      return state.checking ? "Still looking for it on this Mac." : name + " isn't installed, so there was nothing to connect.";
    case Answering::failed:
      if (found)
        return "Not connected: Halvo couldn't write ~/.zeruzi/settings.json. Try again, or turn it on later in Settings.";
      return state.checking ? "Still looking for it on this Mac." : name + " isn't installed.";
  }
  return name;
}

// Trust settles the row first, whatever the answering state or the guide says. A row without a fix
// has no button.
AccessibilityRow accessibilityRow(const FirstRunAgentsState& state, PermissionPhase guidePhase) {
  if (state.accessibilityTrusted) return {"Accessibility is allowed. Halvo types your answer where the agent asked.", std::nullopt};
  if (state.answering == Answering::on) {
    // In the phases fresh and granted the guide's words are not used: the caller has just said
    // that Accessibility is not trusted, so "granted" cannot be shown here.
    if (guidePhase != PermissionPhase::fresh && guidePhase != PermissionPhase::granted) {
      auto text = PermissionGuide::guidance(PermissionKind::accessibility, guidePhase);
      // Text and button are taken together or not at all; if either is missing the general text
      // below stands in, with its own button.
      auto fix = PermissionFix::buttonTitle(guidePhase);
      if (text && fix) return {*text, fix};
    }
    return {"Accessibility not granted: allow or deny works, but a typed answer waits until you allow Halvo in System "
            "Settings.",
            PermissionFix{"Open Settings", PermissionFix::Act::openPane, false}};
  }
  // Answering is off or failed here. There is no button, because connectAgents does the asking
  // once the hooks are on.
  return {"Needs Accessibility, which macOS asks for when you connect. Allow or deny works without it.", std::nullopt};
}

// The setting is tested before the permission, so a person who has snapping off is not sent to
// System Settings. The last field is true only when the text came from the permission guide.
SnappingRow snappingRow(bool settingOn, bool accessibilityTrusted, PermissionPhase guidePhase) {
  if (!settingOn) return {"Off. Drag a window up and hold to use it.", std::nullopt, false};
  if (accessibilityTrusted) return {"On. Drag a window up and hold to use it.", std::nullopt, false};
  if (guidePhase != PermissionPhase::fresh && guidePhase != PermissionPhase::granted) {
    auto text = PermissionGuide::guidance(PermissionKind::accessibility, guidePhase);
    auto fix = PermissionFix::buttonTitle(guidePhase);
    if (text && fix) return {*text, fix, true};
  }
  return {"Allow Halvo in System Settings > Privacy & Security > Accessibility.",
          PermissionFix{"Open Settings", PermissionFix::Act::openPane, false}, false};
}

// "Connect" stands while there is something to connect or the check still runs. With answering
// off, the check over and no agent found, it reads "Continue" if the tour follows and "Show my
// Home" if not; the same once connecting was tried and came out on or failed.
std::string agentsMainTitle(const FirstRunAgentsState& state, bool tourFollows) {
  const bool nothingToConnect = !state.checking && state.found.empty();
  if (state.answering != Answering::off || nothingToConnect) return tourFollows ? "Continue" : "Show my Home";
  return "Connect";
}

// True in exactly the cases where agentsMainTitle gives "Connect", so a skip is never offered
// beside a button that already just moves on. Change the two together.
bool agentsOffersSkip(const FirstRunAgentsState& state) {
  return state.answering == Answering::off && (!state.found.empty() || state.checking);
}

}  // namespace FirstRunFlow

// Only the found case reads `names`: Codex and Copilot CLI give "found (Codex, Copilot CLI)".
std::string AgentDetection::description() const {
  switch (kind) {
    case Case::found: {
      std::string names_;
      for (const auto& n : names) names_ += (names_.empty() ? "" : ", ") + n;
      return "found (" + names_ + ")";
    }
    case Case::checking: return "checking";
    case Case::none: return "none";
  }
  return "none";
}

// This order is also the order of the picks, since orderedPicks walks this list. `codes` is left
// out on purpose of the flow: it is offered through the record's offersCodes instead.
const std::vector<FirstRunChoice>& firstRunChoices() {
  static const std::vector<FirstRunChoice> choices = {
      {WidgetKind::music, "Music"},     {WidgetKind::agents, "Coding agents"}, {WidgetKind::calendar, "Calendar"},
      {WidgetKind::weather, "Weather"}, {WidgetKind::reminders, "To-dos"},     {WidgetKind::notes, "Notes"},
      {WidgetKind::shelf, "Shelf"},     {WidgetKind::clipboard, "Clipboard"},  {WidgetKind::system, "System"},
      {WidgetKind::focus, "Focus timer"},
  };
  return choices;
}

// Six of the ten choices. startAgain falls back on them too, when Home holds none of the choices.
const std::set<WidgetKind>& defaultPicks() {
  static const std::set<WidgetKind> picks = {WidgetKind::music, WidgetKind::agents,   WidgetKind::calendar,
                                             WidgetKind::weather, WidgetKind::shelf, WidgetKind::clipboard};
  return picks;
}

// The default picks with `clipboard` exchanged for `codes`. orderedPicks drops `codes` unless it
// is told that they are offered, so these picks need offersCodes set in the same record, as launch
// does.
const std::set<WidgetKind>& newMacPicks() {
  static const std::set<WidgetKind> picks = [] {
    auto p = defaultPicks();
    p.erase(WidgetKind::clipboard);
    p.insert(WidgetKind::codes);
    return p;
  }();
  return picks;
}

// Puts a set into the order of the choices, with `codes` last and only if offered; a kind that is
// neither a choice nor `codes` is dropped without a word. So {notes, codes, music} becomes music,
// notes, codes when codes are offered, and music, notes when they are not.
std::vector<WidgetKind> orderedPicks(const std::set<WidgetKind>& picked, bool offersCodes) {
  std::vector<WidgetKind> out;
  for (const auto& c : firstRunChoices())
    if (picked.contains(c.kind)) out.push_back(c.kind);
  if (offersCodes && picked.contains(WidgetKind::codes)) out.push_back(WidgetKind::codes);
  return out;
}

// Thirteen keys: three prefixes for each of the three ids, and four for the modes. launch takes a
// value under any one of them as a sign that somebody has already arranged this Mac.
const std::vector<std::string>& existingLayoutKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const char* id : {"home", "work", "code"})
      for (std::string_view prefix : {Settings::homeGridKeyPrefix, Settings::rackV1KeyPrefix, Settings::loadoutKeyPrefix})
        k.push_back(std::string(prefix) + id);
    for (std::string_view rest :
         {Settings::modesCustomKey, Settings::modesBuiltinRulesKey, Settings::modeManualKey, Settings::modeAuto.key})
      k.emplace_back(rest);
    return k;
  }();
  return keys;
}

// Nothing is escaped, so the words put in must hold no quotes or backslashes. A new run without
// picks reads
// {"status":"inProgress","step":"picks","picks":[],"rerun":false,"tourFollows":true,"offersCodes":false}.
std::string encodeFirstRunRecord(const FirstRunRecord& r) {
  // Written by hand so the keys keep the record's order.
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string picks;
  for (auto k : r.picks) picks += (picks.empty() ? "\"" : ",\"") + std::string(toString(k)) + "\"";
  std::string out = "{\"status\":\"" + std::string(r.status == FirstRunRecord::Status::inProgress ? "inProgress" : "finished") +
                    "\",\"step\":\"" + std::string(toString(r.step)) + "\",\"picks\":[" + picks + "],\"rerun\":" +
                    flag(r.rerun) + ",\"tourFollows\":" + flag(r.tourFollows);
  // Left out while the run has no ending; the decoder takes the missing key as none.
  if (r.ending) out += ",\"ending\":\"" + std::string(toString(*r.ending)) + "\"";
  out += ",\"offersCodes\":" + std::string(flag(r.offersCodes)) + "}";
  return out;
}

// Status, picks, rerun and step are required; tourFollows, offersCodes and ending may be missing,
// as they are checked only when present. The first problem ends the reading with an error, so a
// caller never gets a half-filled record.
platform::Result<FirstRunRecord, FirstRunRecordError> decodeFirstRunRecord(std::string_view bytes) {
  using K = FirstRunRecordError::Kind;
  auto fail = [](K kind, std::string detail) {
    return std::unexpected(FirstRunRecordError{kind, std::move(detail)});
  };
  // With exceptions turned off, bad input comes back as a discarded value, which has to be tested
  // before anything else is asked of it.
  const auto json = nlohmann::json::parse(bytes, nullptr, false);
  if (json.is_discarded()) return fail(K::notJSON, std::to_string(bytes.size()) + " bytes");
  if (!json.is_object()) return fail(K::notAnObject, {});
  for (const char* key : {"status", "picks", "rerun", "step"})
    if (!json.contains(key)) return fail(K::missingKey, key);
  const auto& status = json["status"];
  const auto& step = json["step"];
  const auto& picks = json["picks"];
  const auto& rerun = json["rerun"];
  if (!status.is_string()) return fail(K::wrongType, "status");
  if (!step.is_string()) return fail(K::wrongType, "step");
  if (!picks.is_array()) return fail(K::wrongType, "picks");
  if (!rerun.is_boolean()) return fail(K::wrongType, "rerun");
  FirstRunRecord r;
  const auto statusText = status.get<std::string>();
  if (statusText == "inProgress") r.status = FirstRunRecord::Status::inProgress;
  else if (statusText == "finished") r.status = FirstRunRecord::Status::finished;
  else return fail(K::unknownValue, "status '" + statusText + "'");
  r.rerun = rerun.get<bool>();
  // For a record without tourFollows: a run from Settings (rerun true) gets no tour, any other run
  // gets one.
  r.tourFollows = !r.rerun;
  if (json.contains("tourFollows")) {
    if (!json["tourFollows"].is_boolean()) return fail(K::wrongType, "tourFollows");
    r.tourFollows = json["tourFollows"].get<bool>();
  }
  if (json.contains("offersCodes")) {
    if (!json["offersCodes"].is_boolean()) return fail(K::wrongType, "offersCodes");
    r.offersCodes = json["offersCodes"].get<bool>();
  }
  if (json.contains("ending")) {
    if (!json["ending"].is_string()) return fail(K::wrongType, "ending");
    const auto text = json["ending"].get<std::string>();
    r.ending = endingFrom(text);
    if (!r.ending) return fail(K::unknownValue, "ending '" + text + "'");
  }
  // The set removes duplicates, and orderedPicks below puts the order right whatever order was
  // saved. This has to come after offersCodes is read, or a saved `codes` pick would be dropped.
  std::set<WidgetKind> picked;
  for (const auto& p : picks) {
    if (!p.is_string()) return fail(K::wrongType, "picks");
    const auto text = p.get<std::string>();
    const auto kind = widgetKindFromString(text);
    // One unknown kind refuses the whole record; leaving it out would quietly change what the
    // person picked.
    if (!kind) return fail(K::unknownValue, "kind '" + text + "'");
    picked.insert(*kind);
  }
  r.picks = orderedPicks(picked, r.offersCodes);
  const auto stepText = step.get<std::string>();
  // Mapped before stepFrom, which would refuse the word. In progress becomes finished with the
  // ending tour, so handsOverToTour can still pass the run on; finished keeps its ending, or gets
  // home if it has none. The change is in memory until the next store.
  if (stepText == "lastThings") {
    // An earlier build's last step: its run had built Home.
    if (r.status == FirstRunRecord::Status::inProgress) r.ending = FirstRunRecord::Ending::tour;
    else if (!r.ending) r.ending = FirstRunRecord::Ending::home;
    r.status = FirstRunRecord::Status::finished;
    r.step = FirstRunStep::agents;
    return r;
  }
  const auto parsed = stepFrom(stepText);
  if (!parsed) return fail(K::unknownValue, "step '" + stepText + "'");
  r.step = *parsed;
  return r;
}

void FirstRunSession::registerFor(const std::shared_ptr<NotchViewModel>& panel,
                                  std::shared_ptr<FirstRunSession> session) {
  firstRunSessionRegistry().set(panel, std::move(session));
}

// A panel without a session gets a new one that has no defaults attached, so it keeps nothing
// saved and has no run until attach and launch.
std::shared_ptr<FirstRunSession> FirstRunSession::of(const NotchViewModel* panel) {
  if (auto own = firstRunSessionRegistry().find(panel)) return own;
  auto fresh = std::make_shared<FirstRunSession>();
  // Only a panel owned by a shared_ptr can be entered in the registry. For a null panel, or one
  // not so owned, the new session is not kept and the next call makes another.
  if (auto owner = panel ? std::const_pointer_cast<NotchViewModel>(panel->weak_from_this().lock()) : nullptr)
    firstRunSessionRegistry().set(owner, fresh);
  return fresh;
}

FirstRunSession::FirstRunSession(platform::UserDefaults& defaults, Log log) { attach(defaults, std::move(log)); }

// The defaults are held by pointer, so they must outlive the session or be detached first. The log
// is set before the record is read because reading may already write a line.
void FirstRunSession::attach(platform::UserDefaults& defaults, Log log) {
  defaults_ = &defaults;
  log_ = std::move(log);
  readRecord();
}

// Ignored for defaults other than the attached ones, so a late detach from an old store cannot
// clear a session that has since moved to another. The record goes from memory only; the saved one
// stays.
void FirstRunSession::detach(const platform::UserDefaults& defaults) {
  if (defaults_ != &defaults) return;
  defaults_ = nullptr;
  record.reset();
  panels_.clear();
  panelWatches_.clear();
  endReveal();
}

void FirstRunSession::say(const std::string& line) const {
  if (log_) log_(line);
  else platform::Log::line(line);
}

// Nothing saved leaves no record, and launch may start a run. A record that reads is taken as it
// is. Anything else counts as a finished run, so that launch neither starts nor resumes one. The
// defaults must be attached.
void FirstRunSession::readRecord() {
  record.reset();
  // Asks for the value of whatever type, so that one of the wrong type is reported and not taken
  // for a missing record.
  const auto value = defaults_->object(Settings::firstRunKey);
  if (!value) return;
  std::string what;
  if (const auto* data = value->asData()) {
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    auto decoded = decodeFirstRunRecord(bytes);
    if (decoded) {
      record = *decoded;
      return;
    }
    what = std::to_string(data->size()) + " bytes that do not read";
  } else {
    what = "a " + std::string(platform::toString(value->kind())) + ", not data";
  }
  say("Halvo first run: the record under '" + std::string(Settings::firstRunKey) + "' is " + what +
      "; treating the first run as finished rather than guessing a step");
  // Kept in memory; the value that did not read is not overwritten here. It has no ending, so
  // handsOverToTour answers false for it.
  record = FirstRunRecord{FirstRunRecord::Status::finished, FirstRunStep::picks, {}, false, false, std::nullopt, false};
}

// No step once the run is finished, though the record still holds one. togglePick and buildHome
// rely on this as their only guard.
std::optional<FirstRunStep> FirstRunSession::currentStep() const {
  if (!isInProgress()) return std::nullopt;
  return record->step;
}

// Reads a finished record as well, unlike currentStep, so beginReveal can use it after the run has
// ended.
std::set<WidgetKind> FirstRunSession::pickedKinds() const {
  if (!record) return {};
  return {record->picks.begin(), record->picks.end()};
}

// The surface takes the step as a number: 0 for the picks, 1 for the agents.
std::optional<ShellSurface> FirstRunSession::surface() const {
  if (!isInProgress()) return std::nullopt;
  return ShellSurface::firstRun(record->step == FirstRunStep::picks ? 0 : 1);
}

// The new record is in place before `changes` is raised, so whoever reads on that signal finds it.
// Without attached defaults it lives in memory only. It is saved as data, the one type readRecord
// accepts.
void FirstRunSession::store(FirstRunRecord next) {
  record = std::move(next);
  changes.set(changes.peek() + 1);
  if (!defaults_) return;
  const auto text = encodeFirstRunRecord(*record);
  defaults_->set(Settings::firstRunKey, platform::Bytes(text.begin(), text.end()));
}

// Starts a run only when there is no record and the four signs agree: fresh, not launched before,
// no setup recorded, no layout kept. With a record those signs are not looked at: a run from
// Settings is ended, a first run goes on at its step. Returns whether a run is in progress
// afterwards.
bool FirstRunSession::launch(bool fresh, bool launchedBefore, bool setupRecorded) {
  const auto& keys = existingLayoutKeys();
  const bool existingLayout =
      defaults_ && std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return defaults_->object(k).has_value(); });
  if (!record) {
    if (fresh && !launchedBefore && !setupRecorded && !existingLayout) {
      // One flag sets both the picks and offersCodes, so they cannot disagree. On a new Mac the
      // picks are music, agents, calendar, weather, shelf, codes.
      const bool newMac = defaults_ && defaults_->boolForKey(Settings::codesFirstRunNewMacKey).value_or(false);
      store(FirstRunRecord{FirstRunRecord::Status::inProgress, FirstRunStep::picks,
                           orderedPicks(newMac ? newMacPicks() : defaultPicks(), newMac), false, true, std::nullopt,
                           newMac});
      say(std::string("Halvo first run: a new Mac; the first run starts on the first open") +
          (newMac ? " (with the Authenticator row, on)" : ""));
    } else if (fresh && existingLayout && !launchedBefore && !setupRecorded) {
      say("Halvo first run: not started; this Mac holds what an earlier Halvo's person arranged (an existing user, "
          "whose Home Build my Home would replace)");
    }
  } else if (isInProgress() && record->rerun) {
    // A run from Settings does not outlive the program. Its test comes before the plain resume
    // below, which would otherwise take it up again.
    abandonRerun("Halvo quit during a run from Settings");
  } else if (isInProgress()) {
    say("Halvo first run: resuming at '" + std::string(toString(record->step)) + "' (Halvo quit mid-way)");
  }
  return isInProgress();
}

// Always goes back to the picks, but what the record becomes depends on what it replaces: a first
// run stays a first run, while anything else becomes a run from Settings.
void FirstRunSession::startAgain(const std::vector<SpaceWidget>& home) {
  endReveal();
  const bool welcomeAnswered = Settings::read(defaults_, Settings::hasLaunchedBefore);
  const bool wasInProgress = isInProgress();
  // Read before the record is replaced; it serves the log line, which has to say that Home was
  // already rebuilt.
  const bool wasOnAgents = wasInProgress && record->step == FirstRunStep::agents;
  FirstRunRecord next;
  // rerun stays false, so abandonRerun will not end this run when a panel closes, and tourFollows
  // is carried over. Only the step goes back.
  if (wasInProgress && !record->rerun) {
    next = *record;
    next.picks = orderedPicks(pickedKinds(), next.offersCodes);
    next.step = FirstRunStep::picks;
    store(next);
    say(std::string("Halvo first run: started again from Settings over a new Mac's run in progress, which stays owed "
                    "and keeps its picks") +
        (wasOnAgents ? "; the run it replaces had already built Home" : ""));
    return;
  }
  // A run that already offered `codes` goes on offering them, even if Home has no such widget now.
  if (wasInProgress && record->offersCodes) {
    next.picks = orderedPicks(pickedKinds(), true);
    next.offersCodes = true;
  } else {
    std::set<WidgetKind> kinds;
    if (wasInProgress) {
      kinds = pickedKinds();
    } else {
      // Picks follow what Home holds now, counting the choices only. Notes, music and a clock-like
      // kind outside the list give music and notes.
      for (const auto& w : home)
        if (isChoice(w.kind)) kinds.insert(w.kind);
      // Tested before `codes` is added, so a Home with nothing but `codes` gets the six default
      // picks and then `codes`, not `codes` alone.
      if (kinds.empty()) kinds = defaultPicks();
    }
    const bool codesOnHome = std::any_of(home.begin(), home.end(), [](const SpaceWidget& w) { return w.kind == WidgetKind::codes; });
    if (codesOnHome) kinds.insert(WidgetKind::codes);
    next.offersCodes = codesOnHome;
    next.picks = orderedPicks(kinds, next.offersCodes);
  }
  next.status = FirstRunRecord::Status::inProgress;
  next.step = FirstRunStep::picks;
  next.rerun = true;
  // Someone who never answered the welcome still gets the tour, even though this run came from
  // Settings.
  next.tourFollows = !welcomeAnswered;
  store(next);
  say(std::string("Halvo first run: started again from Settings, a run from Settings (Cancel, Escape or its panel ") +
      "closing leaves Home as it was)" + (wasInProgress ? "; the run in progress keeps its picks" : "") +
      (wasOnAgents ? "; the run it replaces had already built Home" : "") +
      (next.tourFollows ? "; the welcome is unanswered, so the tour follows Build my Home" : ""));
}

// Does not ask whether the run is still in progress, so callers check first: on a finished record
// it would replace the ending. The step is left as it was, for the log.
void FirstRunSession::end(FirstRunRecord::Ending ending, const std::string& reason) {
  if (!record) return;
  auto next = *record;
  next.status = FirstRunRecord::Status::finished;
  next.ending = ending;
  store(next);
  // home, declined and tour answer the welcome. putAway and rebuilt do not, so a run from Settings
  // that is cancelled leaves an unanswered welcome unanswered.
  if (defaults_) {
    if (ending == FirstRunRecord::Ending::home) FirstRun::markWelcomeAnswered("the first run's Show my Home", *defaults_);
    if (ending == FirstRunRecord::Ending::declined) FirstRun::markWelcomeAnswered("the first run's Not now", *defaults_);
    if (ending == FirstRunRecord::Ending::tour)
      FirstRun::markWelcomeAnswered("the first run handed over to the tour", *defaults_);
  }
  // Comes after the finished record is stored: should putting the cards away lead back into
  // panelClosed, it finds no run in progress and does not end it a second time.
  releasePanels();
  say("Halvo first run: ended '" + std::string(toString(ending)) + "' at '" + std::string(toString(record->step)) +
      "' (" + reason + ")");
}

// Refused in a run from Settings, which abandonRerun ends, and on the agents step, where Home is
// already built and "as it was" would no longer be true.
bool FirstRunSession::notNow() {
  if (!isInProgress() || record->rerun || record->step == FirstRunStep::agents) return false;
  end(FirstRunRecord::Ending::declined, "Not now; Home is as it was, and the welcome is answered");
  return true;
}

// The step tells whether Home changed: on the picks it is untouched (putAway), on the agents step
// buildHome has already run (rebuilt). Returns false, changing nothing, for a first run.
bool FirstRunSession::abandonRerun(const std::string& reason) {
  if (!isInProgress() || !record->rerun) return false;
  if (record->step == FirstRunStep::picks)
    end(FirstRunRecord::Ending::putAway, reason + "; Home is as it was");
  else
    end(FirstRunRecord::Ending::rebuilt, reason + " on the agents step; Home is the one " +
                                             "Build my Home made, and the welcome is not answered by it");
  return true;
}

// The welcome is marked here again because a record can reach the ending tour without passing
// through end, as a decoded "lastThings" in progress does. True only while no tour has been
// recorded, so the hand-over is not repeated.
bool FirstRunSession::handsOverToTour(bool tourRecorded) {
  if (!record || record->ending != FirstRunRecord::Ending::tour) return false;
  if (defaults_ && !Settings::read(*defaults_, Settings::hasLaunchedBefore))
    FirstRun::markWelcomeAnswered("the first run handed over to the tour", *defaults_);
  return !tourRecorded;
}

void FirstRunSession::togglePick(WidgetKind kind) {
  if (currentStep() != FirstRunStep::picks) return;
  // `codes` can be switched only where the record offers them; other kinds outside the choices are
  // ignored.
  if (!isChoice(kind) && !(kind == WidgetKind::codes && record->offersCodes)) return;
  auto picked = pickedKinds();
  // erase returns 0 for a kind that was not picked, and then it is added. Taking the last pick
  // away is allowed and leaves an empty list.
  if (!picked.erase(kind)) picked.insert(kind);
  auto next = *record;
  next.picks = orderedPicks(picked, next.offersCodes);
  store(next);
}

// Works on the picks step only, so a second press after the step has moved finds nothing to do.
// Home is built first, macOS is asked for the picked widgets' permissions next, and the step
// changes last.
std::optional<FirstRunFlow::Next> FirstRunSession::buildHome(const FirstRunApplier& applier) {
  if (currentStep() != FirstRunStep::picks) return std::nullopt;
  const auto picked = pickedKinds();
  const auto built = applier.buildHome ? applier.buildHome(picked) : std::vector<SpaceWidget>{};
  // Cleared first so that it holds this build's kinds alone; beginReveal shows them.
  builtKinds_.clear();
  for (const auto& w : built) builtKinds_.insert(w.kind);
  std::vector<std::string> pickNames, builtNames;
  for (auto k : record->picks) pickNames.emplace_back(toString(k));
  for (const auto& w : built) builtNames.push_back(w.text());
  say("Halvo first run: built Home from " + joined(pickNames, ", ") + " (" + joined(builtNames, ", ") + ")");
  const auto asked = applier.askForPicks ? applier.askForPicks(picked) : std::vector<std::string>{};
  if (!asked.empty()) say("Halvo first run: asked macOS for " + joined(asked, " and ") + " for the picked widgets");
  if (record->offersCodes && applier.codesOffered) applier.codesOffered();
  // The agents step is saved at once, so a quit from here resumes there and does not build Home
  // again.
  if (picked.contains(WidgetKind::agents)) {
    auto next = *record;
    next.step = FirstRunStep::agents;
    store(next);
    return FirstRunFlow::Next::agents;
  }
  // Picks without agents end the run here: with tourFollows the ending is tour, and without it the
  // ending is rebuilt and the next place is Home.
  if (record->tourFollows) {
    end(FirstRunRecord::Ending::tour, "Home is built; the tour takes over");
    return FirstRunFlow::Next::tour;
  }
  end(FirstRunRecord::Ending::rebuilt, "Build my Home, from Settings");
  return FirstRunFlow::Next::home;
}

// May come more than once: a partial result is replaced by the next one, and only the final one
// ends the checking that agentsState reports.
void FirstRunSession::agentCheckArrived(const AgentDetection& detection, bool final) {
  agentCheck = detection;
  if (final) {
    agentCheckDone = true;
    detecting = false;
  }
  say(std::string("Halvo first run: agent check") + (final ? "" : " (Zeruzi Code still being looked for)") + ": " +
      detection.description());
  changes.set(changes.peek() + 1);
}

void FirstRunSession::refreshAnswering(const FirstRunApplier& applier) {
  using A = FirstRunFlow::Answering;
  // A failure stays until connectAgents is tried again; otherwise a refresh would turn it to off
  // and the caption explaining it would vanish.
  if (answering == A::failed) return;
  const A next = applier.readAgentPrompts && applier.readAgentPrompts() ? A::on : A::off;
  // `changes` is raised only for a real difference, so repeated refreshes wake nobody.
  if (next == answering) return;
  answering = next;
  changes.set(changes.peek() + 1);
}

// Before a first result arrives nothing is found and checking is true. The names are compared
// whole with displayName, so "codex" would not match "Codex".
FirstRunAgentsState FirstRunSession::agentsState(bool accessibilityTrusted) const {
  FirstRunAgentsState state;
  if (agentCheck && agentCheck->kind == AgentDetection::Case::found)
    for (auto agent : FirstRunFlow::agentCLIs())
      if (std::find(agentCheck->names.begin(), agentCheck->names.end(), FirstRunFlow::displayName(agent)) !=
          agentCheck->names.end())
        state.found.insert(agent);
  state.checking = !agentCheckDone;
  state.answering = answering;
  state.accessibilityTrusted = accessibilityTrusted;
  return state;
}

// Leaves the step where it is, so after a failure it can be tried again. With no function to
// connect, the outcome counts as failed.
std::optional<AgentPromptSwitch::Outcome> FirstRunSession::connectAgents(const FirstRunApplier& applier) {
  using O = AgentPromptSwitch::Outcome;
  if (!isInProgress() || currentStep() != FirstRunStep::agents) return std::nullopt;
  const O outcome = applier.connectAgents ? applier.connectAgents() : O::failed;
  answering = outcome == O::on ? FirstRunFlow::Answering::on
              : outcome == O::off ? FirstRunFlow::Answering::off
                                  : FirstRunFlow::Answering::failed;
  const bool trusted = applier.accessibilityTrusted && applier.accessibilityTrusted();
  // Accessibility is asked for only once the hooks are on and it is not yet trusted. The log below
  // shows the trust as it was before the asking.
  const bool ask = outcome == O::on && !trusted;
  if (ask && applier.askAccessibility) applier.askAccessibility();
  say("Halvo first run: Connect your agents: " + FirstRunFlow::agentsLogText(agentsState(trusted)) +
      (ask ? " (asked)" : ""));
  changes.set(changes.peek() + 1);
  return outcome;
}

// Ends the run with the same two outcomes as buildHome does without agents. `who` is only text for
// the log; whether anything was connected does not matter to the ending.
std::optional<FirstRunFlow::Next> FirstRunSession::leaveAgents(const std::string& who, bool accessibilityTrusted) {
  if (!isInProgress() || currentStep() != FirstRunStep::agents) return std::nullopt;
  say("Halvo first run: agents step left by " + who + ": " + FirstRunFlow::agentsLogText(agentsState(accessibilityTrusted)) +
      (answering == FirstRunFlow::Answering::off ? "; no hooks were installed" : ""));
  if (record->tourFollows) {
    end(FirstRunRecord::Ending::tour, "Home is built; the tour takes over");
    return FirstRunFlow::Next::tour;
  }
  end(FirstRunRecord::Ending::rebuilt, who + " on the agents step, from Settings");
  return FirstRunFlow::Next::home;
}

// The panels are held weakly, so watching one does not keep it alive. A panel already in the list
// is left alone, as its watch is running.
void FirstRunSession::watch(const std::shared_ptr<NotchViewModel>& panel) {
  if (!isInProgress() || !panel) return;
  for (const auto& p : panels_)
    if (p.lock() == panel) return;
  panels_.push_back(panel);
  followPanel(panel);
}

// Waits for the panel's first state other than open (its state now is skipped).
void FirstRunSession::followPanel(const std::shared_ptr<NotchViewModel>& panel) {
  std::weak_ptr<NotchViewModel> weakPanel = panel;
  std::weak_ptr<bool> alive = alive_;
  // Serves as a key and is compared, never followed, because the panel may be gone when the watch
  // fires.
  const NotchViewModel* key = panel.get();
  panelWatches_[key] = platform::track(
      [weakPanel] {
        // Reading the state is what makes it watched; its value is not used.
        if (auto p = weakPanel.lock()) (void)p->state();
      },
      [this, alive, weakPanel, key] {
        // `alive_` goes with the session, so this test must come before anything that touches
        // `this`.
        if (!alive.lock()) return;
        auto p = weakPanel.lock();
        // Still open, or open again: the watch is set anew and nothing has closed. A panel that no
        // longer exists falls through and counts as closed.
        if (p && p->state() == NotchViewModel::PanelState::open) {
          followPanel(p);
          return;
        }
        (void)panelClosed(key);
      });
}

// Forgets the panel, then ends a run from Settings if no other watched panel is open. With the run
// open on two displays, closing one keeps it going and closing the second ends it. Returns true
// only if the run was ended.
bool FirstRunSession::panelClosed(const NotchViewModel* panel) {
  std::erase_if(panels_, [&](const std::weak_ptr<NotchViewModel>& p) {
    auto v = p.lock();
    return !v || v.get() == panel;
  });
  // The watch that called here stays alive until its call is over.
  panelWatches_.erase(panel);
  // A first run is still owed when its panel closes, so it stays in progress.
  if (!isInProgress() || !record->rerun) return false;
  for (const auto& p : panels_)
    if (auto v = p.lock(); v && v->state() == NotchViewModel::PanelState::open) {
      say("Halvo first run: a panel showing the run from Settings closed; it goes on in another display's panel, "
          "which still has it open");
      return false;
    }
  return abandonRerun("its panel closed");
}

// For a card that disappears, which alone does not mean that the panel closed. A null panel goes
// on to panelClosed, which then drops just the panels that no longer exist.
bool FirstRunSession::panelWentAway(const NotchViewModel* panel) {
  // A card rebuilt for the next step on a panel that stays open has not gone away.
  if (panel && panel->state() == NotchViewModel::PanelState::open) return false;
  return panelClosed(panel);
}

void FirstRunSession::releasePanels() {
  // The list is taken out before the cards are put away, so a call back into this session cannot
  // change it while it is being walked.
  const auto panels = std::move(panels_);
  panels_.clear();
  for (const auto& p : panels)
    if (auto v = p.lock(); v && v->welcomeCard()) v->setWelcomeCard(false);
  panelWatches_.clear();
}

// Counts up even for the same panel, so a second reveal can be told from the first. The built
// kinds are known only to the session that built Home; without them the picks are shown.
void FirstRunSession::beginReveal(const std::shared_ptr<NotchViewModel>& panel) {
  if (!panel) return;
  revealPanel_ = panel;
  ++revealCount_;
  revealKinds_ = builtKinds_.empty() ? pickedKinds() : builtKinds_;
  followReveal(panel->arranging());
}

// Ends the reveal at the panel's first state other than open or its arranging turning on;
// the values at the start are skipped.
void FirstRunSession::followReveal(bool wasArranging) {
  std::weak_ptr<NotchViewModel> weakPanel = revealPanel_;
  std::weak_ptr<bool> alive = alive_;
  // Assigning here replaces the watch of an earlier round, so one reveal has one watch.
  revealWatch_ = platform::track(
      [weakPanel] {
        if (auto p = weakPanel.lock()) {
          (void)p->state();
          (void)p->arranging();
        }
      },
      [this, alive, weakPanel, wasArranging] {
        if (!alive.lock()) return;
        auto p = weakPanel.lock();
        // A late call for a reveal that has ended or moved to another panel is dropped, and cannot
        // end the newer one.
        if (!p || revealPanel_.lock() != p) return;
        const bool arranging = p->arranging();
        // Only arranging going from off to on counts. If it was on at the start, turning it off
        // sets the watch again with false, and the next turning on ends the reveal.
        if (p->state() != NotchViewModel::PanelState::open || (arranging && !wasArranging)) {
          endReveal();
          return;
        }
        followReveal(arranging);
      });
}

// The built kinds and the count stay, so a later beginReveal can show the same Home again.
void FirstRunSession::endReveal() {
  revealPanel_.reset();
  revealWatch_.cancel();
  revealKinds_.clear();
}

namespace {
// Indexed by the value of SetupStep, so the order must match the enum; the words themselves are
// what saved records hold.
constexpr std::string_view kSetupSteps[] = {"opens", "music", "mode", "extras"};
// Tied to SetupRecord::Ending in the same way.
constexpr std::string_view kSetupEndings[] = {"finished", "recommended", "skipped"};
}  // namespace

// A setup in progress at index 2 of the steps reads
// {"status":"inProgress","step":"mode","rerun":false}; the ending is added only when there is one.
std::string encodeSetupRecord(const SetupRecord& r) {
  std::string out = "{\"status\":\"" +
                    std::string(r.status == SetupRecord::Status::inProgress ? "inProgress" : "finished") +
                    "\",\"step\":\"" + std::string(kSetupSteps[static_cast<int>(r.step)]) + "\",\"rerun\":" +
                    (r.rerun ? "true" : "false");
  if (r.ending) out += ",\"ending\":\"" + std::string(kSetupEndings[static_cast<int>(*r.ending)]) + "\"";
  return out + "}";
}

// Follows the first-run decoder's pattern and shares its error type: three required keys, an
// optional ending, and an error at the first problem.
platform::Result<SetupRecord, FirstRunRecordError> decodeSetupRecord(std::string_view bytes) {
  using K = FirstRunRecordError::Kind;
  auto fail = [](K kind, std::string detail) { return std::unexpected(FirstRunRecordError{kind, std::move(detail)}); };
  const auto json = nlohmann::json::parse(bytes, nullptr, false);
  if (json.is_discarded()) return fail(K::notJSON, std::to_string(bytes.size()) + " bytes");
  if (!json.is_object()) return fail(K::notAnObject, {});
  for (const char* key : {"status", "step", "rerun"})
    if (!json.contains(key)) return fail(K::missingKey, key);
  if (!json["status"].is_string()) return fail(K::wrongType, "status");
  if (!json["step"].is_string()) return fail(K::wrongType, "step");
  if (!json["rerun"].is_boolean()) return fail(K::wrongType, "rerun");
  SetupRecord r;
  const auto status = json["status"].get<std::string>();
  if (status == "inProgress") r.status = SetupRecord::Status::inProgress;
  else if (status == "finished") r.status = SetupRecord::Status::finished;
  else return fail(K::unknownValue, "status '" + status + "'");
  const auto step = json["step"].get<std::string>();
  const auto* found = std::find(std::begin(kSetupSteps), std::end(kSetupSteps), step);
  if (found == std::end(kSetupSteps)) return fail(K::unknownValue, "step '" + step + "'");
  // The place in the table becomes the enum value: "extras" is at 3, so it gives the step with
  // value 3.
  r.step = static_cast<SetupStep>(found - std::begin(kSetupSteps));
  r.rerun = json["rerun"].get<bool>();
  if (json.contains("ending")) {
    if (!json["ending"].is_string()) return fail(K::wrongType, "ending");
    const auto ending = json["ending"].get<std::string>();
    const auto* e = std::find(std::begin(kSetupEndings), std::end(kSetupEndings), ending);
    if (e == std::end(kSetupEndings)) return fail(K::unknownValue, "ending '" + ending + "'");
    r.ending = static_cast<SetupRecord::Ending>(e - std::begin(kSetupEndings));
  }
  return r;
}

// No data leaves no record, while data that does not decode becomes a finished setup, held in
// memory without touching what was saved. The log function may be empty.
void SetupSession::readRecord(const platform::UserDefaults& defaults,
                              const std::function<void(const std::string&)>& log) {
  record.reset();
  const auto data = defaults.dataForKey(Settings::setupKey);
  if (!data) return;
  auto decoded = decodeSetupRecord(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (decoded) {
    record = *decoded;
    return;
  }
  if (log)
    log("Halvo: the setup record did not decode (" + std::to_string(data->size()) +
        " bytes); treating the setup as finished rather than guessing a step");
  record = SetupRecord{SetupRecord::Status::finished, SetupStep::opens, false, std::nullopt};
}

bool SetupSession::begin(bool isFresh, bool hasLaunchedBefore, const platform::UserDefaults& defaults) {
  if (!firstRun) return false;
  // Only the presence of data counts, so even a setup record that does not decode keeps a new
  // first run from starting.
  const bool setupRecorded = defaults.dataForKey(Settings::setupKey).has_value();
  return firstRun->launch(isFresh, hasLaunchedBefore, setupRecorded);
}

// Writes and logs just once: end and handsOverToTour may both report the same answer, and the
// second call returns here.
void FirstRun::markWelcomeAnswered(const std::string& answer, platform::UserDefaults& defaults) {
  if (Settings::read(defaults, Settings::hasLaunchedBefore)) return;
  defaults.set(Settings::hasLaunchedBefore.key, true);
  platform::Log::line("Halvo: the welcome was answered (" + answer + "); it will not show again");
}

void FirstRun::startAgain(SetupSession& setup, const std::vector<SpaceWidget>& home) {
  if (setup.firstRun) setup.firstRun->startAgain(home);
}

}  // namespace halvo
