/*
 * Decides which key combinations the app's own shortcuts may use and keeps three places in step:
 * the settings store, the hotkey manager that registers keys, and the shared book of bindings in
 * effect. A change is checked against fixed tables, the app's other shortcuts and the system's,
 * then stored, then applied by one pass that compares the store with what is registered. Keys that
 * are turned down leave a note for the user, and the store is set back to what is in effect.
 * Recording suspends the hotkeys until it ends.
 */
#include "desktop/ShortcutCenter.hpp"

#include <algorithm>

#include "settings/store/SettingsStore.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace masks = shortcut_masks;

namespace {

constexpr std::uint32_t cmd = masks::command, shift = masks::shift, opt = masks::option, ctrl = masks::control;
constexpr std::uint32_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126, kDelete = 51;

// One reserved combination and the words that complete the sentence shown when someone tries to
// take it.
struct EveryApp {
  std::uint32_t keyCode;
  std::uint32_t modifiers;
  std::string_view name;
};
// Modifiers must match exactly. Key 8 is reserved with Command and, in a row of its own, with
// Control, but Command and Control together are not listed and so are not blocked here.
constexpr EveryApp kEveryApp[] = {
    {kLeft, cmd, "start of line"},
    {kRight, cmd, "end of line"},
    {kUp, cmd, "top of the document"},
    {kDown, cmd, "end of the document"},
    {kLeft, cmd | shift, "select to the start of the line"},
    {kRight, cmd | shift, "select to the end of the line"},
    {kUp, cmd | shift, "select to the top"},
    {kDown, cmd | shift, "select to the end"},
    {kLeft, opt, "back one word"},
    {kRight, opt, "forward one word"},
    {kUp, opt, "start of the paragraph"},
    {kDown, opt, "end of the paragraph"},
    {kLeft, opt | shift, "select a word back"},
    {kRight, opt | shift, "select a word forward"},
    {kUp, opt | shift, "select to the start of the paragraph"},
    {kDown, opt | shift, "select to the end of the paragraph"},
    {kDelete, cmd, "delete to the start of the line"},
    {kDelete, opt, "delete a word"},
    {12, cmd, "Quit"},
    {13, cmd, "Close"},
    {8, cmd, "Copy"},
    {9, cmd, "Paste"},
    {7, cmd, "Cut"},
    {6, cmd, "Undo"},
    {6, cmd | shift, "Redo"},
    {0, cmd, "Select All"},
    {1, cmd, "Save"},
    {43, cmd, "Settings"},
    {4, cmd, "Hide"},
    {46, cmd, "Minimize"},
    {45, cmd, "New"},
    {31, cmd, "Open"},
    {35, cmd, "Print"},
    {17, cmd, "New Tab"},
    {3, cmd, "Find"},
    {48, cmd, "switching apps"},
    // Command is Super here: this desktop's programs take the same keys with Control, and
    // move by words with Control and the arrows.
    {12, ctrl, "Quit"},
    {13, ctrl, "Close"},
    {8, ctrl, "Copy"},
    {9, ctrl, "Paste"},
    {7, ctrl, "Cut"},
    {6, ctrl, "Undo"},
    {6, ctrl | shift, "Redo"},
    {0, ctrl, "Select All"},
    {1, ctrl, "Save"},
    {45, ctrl, "New"},
    {31, ctrl, "Open"},
    {35, ctrl, "Print"},
    {17, ctrl, "New Tab"},
    {3, ctrl, "Find"},
    {48, opt, "switching apps"},
    {kLeft, ctrl, "back one word"},
    {kRight, ctrl, "forward one word"},
    {kLeft, ctrl | shift, "select a word back"},
    {kRight, ctrl | shift, "select a word forward"},
};

ShortcutProblem ofKind(ShortcutProblem::Kind kind) {
  ShortcutProblem p;
  p.kind = kind;
  return p;
}

}  // namespace

std::optional<ShortcutCombo> recordedCombo(std::uint32_t keyCode, std::uint32_t flags) {
  // Only the low 16 bits decide whether this is Escape, which gives no combination and so can't be
  // recorded.
  if ((keyCode & 0xFFFF) == masks::escapeKeyCode) return std::nullopt;
  return ShortcutCombo::fromFlags(keyCode, flags);
}

ShortcutProblem ShortcutProblem::everyApp(std::string name) {
  auto p = ofKind(Kind::everyApp);
  p.everyAppName = std::move(name);
  return p;
}
ShortcutProblem ShortcutProblem::halvoOwn(Hotkey other) {
  auto p = ofKind(Kind::halvo);
  p.other = other;
  return p;
}
ShortcutProblem ShortcutProblem::refusedWith(std::int32_t status) {
  auto p = ofKind(Kind::refused);
  p.status = status;
  return p;
}
ShortcutProblem ShortcutProblem::refusedAtLaunchWith(std::int32_t status) {
  auto p = ofKind(Kind::refusedAtLaunch);
  p.status = status;
  return p;
}
ShortcutProblem ShortcutProblem::withoutModifier() { return ofKind(Kind::needsModifier); }
ShortcutProblem ShortcutProblem::desktop() { return ofKind(Kind::system); }

// The kept combination matters only for a refusal, where it tells the user whether the old keys
// still work. The other kinds ignore it.
std::string ShortcutProblem::sentence(ShortcutCombo combo, std::optional<ShortcutCombo> kept,
                                      const KeyNames& names) const {
  const std::string keys = names.text(combo);
  switch (kind) {
    case Kind::everyApp: return keys + " is " + everyAppName + " in every app, so Halvo won't take it. Try another.";
    case Kind::halvo:
      return keys + " is already Halvo's shortcut for \u201c" + std::string(title(other)) +
             "\u201d. Pick another, or change that one first.";
    case Kind::refused:
      if (kept) return "Another app already uses " + keys + ", so Halvo kept " + names.text(*kept) + ".";
      return "Another app already uses " + keys + ", so this shortcut stays off.";
    case Kind::refusedAtLaunch:
      return "Another app took " + keys +
             " first, so this shortcut does nothing. Choose other keys here, or change that app's shortcut.";
    case Kind::system:
      return "macOS already uses " + keys + " (System Settings > Keyboard > Keyboard Shortcuts). Try another.";
    case Kind::needsModifier:
      return "Add Command, Control or Option to " + keys + ": without one it would fire while you type.";
  }
  return {};
}

// The short form for the log line in note(); sentence() makes the text for the user.
std::string ShortcutProblem::reason() const {
  switch (kind) {
    case Kind::everyApp: return "every app's " + everyAppName;
    case Kind::halvo: return "already " + std::string(title(other)) + "'s";
    case Kind::refused:
      return "macOS refused it with status " + std::to_string(status) + ": another app registered it first";
    case Kind::refusedAtLaunch: return "macOS refused it at launch with status " + std::to_string(status);
    case Kind::system: return "a macOS shortcut that is on";
    case Kind::needsModifier: return "no Command, Control or Option";
  }
  return {};
}

// Built on the first call and shared afterwards. If two rows had the same keys, the later name
// would win.
const std::map<ShortcutCombo, std::string>& ShortcutCenter::everyAppShortcuts() {
  static const auto table = [] {
    std::map<ShortcutCombo, std::string> out;
    for (const auto& e : kEveryApp) out[{e.keyCode, e.modifiers & masks::allFour}] = std::string(e.name);
    return out;
  }();
  return table;
}

// The first match decides, so the order sets which explanation the user gets: missing modifier,
// then keys reserved in every app, then the app's own shortcuts, then the system's. It looks only
// at its arguments and the fixed table, so a caller can test bindings that are not stored yet.
std::optional<ShortcutProblem> ShortcutCenter::problem(ShortcutCombo combo, Hotkey action, const Bindings& bindings,
                                                       const std::vector<ShortcutCombo>& system) {
  if (needsModifier(combo)) return ShortcutProblem::withoutModifier();
  const auto& everyApp = everyAppShortcuts();
  if (auto it = everyApp.find(combo); it != everyApp.end()) return ShortcutProblem::everyApp(it->second);
  // The keys of a shortcut that is off stay reserved for their action.
  for (Hotkey other : allHotkeys) {
    // An action never clashes with itself, so its present keys can be checked again.
    if (other == action) continue;
    auto it = bindings.find(other);
    if (it != bindings.end() && it->second.combo() == combo) return ShortcutProblem::halvoOwn(other);
  }
  if (std::ranges::find(system, combo) != system.end()) return ShortcutProblem::desktop();
  return std::nullopt;
}

// self_ is a shared pointer that holds this object's address. Callbacks take it weakly, and it
// expires with the object, so a pass posted earlier finds nothing to call.
ShortcutCenter::ShortcutCenter(Seams seams)
    : seams_(std::move(seams)), self_(std::make_shared<ShortcutCenter*>(this)) {
  if (!seams_.book) seams_.book = std::make_shared<ShortcutBook>();
}

ShortcutCenter::~ShortcutCenter() = default;

void ShortcutCenter::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
  else platform::Log::line(line);
}

ShortcutBinding ShortcutCenter::binding(Hotkey action) const { return seams_.book->binding(action); }

bool ShortcutCenter::hasCustomShortcuts() const {
  return std::ranges::any_of(allHotkeys, [this](Hotkey h) { return !binding(h).isDefault(); });
}

ShortcutCenter::Bindings ShortcutCenter::storedBindings() const {
  Bindings out;
  for (const auto& b : seams_.store->shortcutBindings()) out[b.action] = b;
  return out;
}

std::vector<ShortcutCombo> ShortcutCenter::systemHotkeys() const {
  return seams_.systemHotkeys ? seams_.systemHotkeys() : std::vector<ShortcutCombo>{};
}

void ShortcutCenter::start() {
  // The stored bindings go in before the manager starts, so the first registration already uses
  // the user's keys. Refusals can be read only after that, and the book then gets what the manager
  // holds.
  seams_.hotkeys->apply(storedBindings());
  seams_.hotkeys->start();
  refreshLaunchNotes();
  seams_.book->copyIn(seams_.hotkeys->bindings());
  // The store announces a change before making it: the pass runs on a later turn.
  std::weak_ptr<ShortcutCenter*> weak = self_;
  platform::Executor* main = seams_.main;
  watch_ = seams_.store->objectWillChange().connect([weak, main] {
    auto pass = [weak] {
      if (auto self = weak.lock()) (*self)->applyStoredBindings();
    };
    if (main) main->post(pass);
    else pass();
  });
}

// Brings the manager into line with the store in four steps: find the actions that differ, put
// back those whose new keys have a problem, try to register the rest, then write notes and correct
// the store. Since the comparison is with what is in effect, running it again without a new change
// does nothing.
void ShortcutCenter::applyStoredBindings() {
  HotkeyManager& hotkeys = *seams_.hotkeys;
  // A copy, because tryApply may change the manager's bindings and the earlier ones are needed to
  // put an action back.
  const Bindings current = hotkeys.bindings();
  Bindings stored = storedBindings();
  std::vector<Hotkey> changed;
  for (Hotkey h : allHotkeys) {
    auto s = stored.find(h);
    auto c = current.find(h);
    const bool inStored = s != stored.end(), inCurrent = c != current.end();
    // An action counts as changed when just one side has it, or when both have it with different
    // bindings.
    if (inStored != inCurrent || (inStored && s->second != c->second)) changed.push_back(h);
  }
  // This also ends the extra pass set off by the store correction further down.
  if (changed.empty()) return;

  struct Remembered {
    ShortcutProblem problem;
    ShortcutCombo combo;
  };
  std::map<Hotkey, Remembered> remembered;
  std::optional<std::vector<ShortcutCombo>> system;
  for (Hotkey h : changed) {
    auto it = stored.find(h);
    // An action that is off or no longer stored takes no keys, so there is nothing to check.
    if (it == stored.end() || !it->second.enabled) continue;
    // The system's list is fetched at most once per pass, and only when an enabled change needs
    // it.
    if (!system) system = systemHotkeys();
    const ShortcutCombo combo = it->second.combo();
    // Checked against the map as corrected so far. If two actions both change to the same keys,
    // the first sees the clash and goes back to its old ones; the second then finds the keys free
    // and gets them.
    if (auto p = problem(combo, h, stored, *system)) {
      remembered[h] = {*p, combo};
      // The old binding returns, or the entry goes if the action had none, so the rejected keys
      // never reach tryApply.
      if (auto was = current.find(h); was != current.end()) stored[h] = was->second;
      else stored.erase(h);
    }
  }
  const auto result = hotkeys.tryApply(stored);
  // A refusal at registration replaces a problem remembered above for the same action, since it is
  // the later answer.
  for (const auto& [h, answer] : result)
    if (!answer.registered)
      if (auto it = stored.find(h); it != stored.end())
        remembered[h] = {ShortcutProblem::refusedWith(answer.status), it->second.combo()};

  // Read after tryApply, so it shows what the manager really holds, including bindings it kept
  // after a refusal.
  const Bindings& inEffect = hotkeys.bindings();
  for (Hotkey h : changed) {
    auto now = inEffect.find(h);
    auto r = remembered.find(h);
    // Nothing remembered means the change was accepted, so an old note no longer applies.
    if (r == remembered.end()) {
      clearNote(h);
      if (now != inEffect.end())
        log("Halvo Shortcuts: " + std::string(title(h)) + " is now " +
            (now->second.enabled ? seams_.names.text(now->second.combo()) : std::string("off")));
      continue;
    }
    std::optional<ShortcutCombo> kept;
    // A binding that is off is not reported as kept, and the sentence then says the shortcut stays
    // off.
    if (now != inEffect.end() && now->second.enabled) kept = now->second.combo();
    note(h, r->second.problem, r->second.combo, kept);
    // The store says what is in effect; that write is one more pass that finds nothing.
    if (now != inEffect.end() && seams_.store->shortcutBinding(h) != now->second)
      seams_.store->setShortcutBinding(now->second);
  }
  // Done last, and for the whole map, so readers of the book see the outcome and not the attempt.
  seams_.book->copyIn(hotkeys.bindings());
}

// Matches the notes to the manager's present refusals. It adds or updates a launch note for each
// refused action that has a binding, and removes launch notes whose refusal is gone. Notes of
// other kinds are not removed here.
void ShortcutCenter::refreshLaunchNotes() {
  const auto refused = seams_.hotkeys->refusedStatuses();
  const auto& inEffect = seams_.hotkeys->bindings();
  for (Hotkey h : allHotkeys) {
    const auto current = noteProblem(h);
    auto it = refused.find(h);
    auto b = inEffect.find(h);
    if (it != refused.end() && b != inEffect.end()) {
      // A refusal the user met while setting the keys keeps its own sentence.
      if (current && current->kind == ShortcutProblem::Kind::refused) continue;
      const auto p = ShortcutProblem::refusedAtLaunchWith(it->second);
      auto all = notes.peek();
      all[h] = ShortcutNote{p, p.sentence(b->second.combo(), std::nullopt, seams_.names)};
      // Setting only a map that differs avoids announcing a change when there is none.
      if (all != notes.peek()) notes.set(std::move(all));
    } else if (it == refused.end() && current && current->kind == ShortcutProblem::Kind::refusedAtLaunch) {
      clearNote(h);
    }
  }
}

void ShortcutCenter::note(Hotkey action, const ShortcutProblem& problem, ShortcutCombo combo,
                          std::optional<ShortcutCombo> kept) {
  // The map is copied, changed and set as a whole, so the new note arrives as one change.
  auto all = notes.peek();
  all[action] = ShortcutNote{problem, problem.sentence(combo, kept, seams_.names)};
  notes.set(std::move(all));
  log("Halvo Shortcuts: " + std::string(title(action)) + " can't use " + seams_.names.text(combo) + " (" +
      problem.reason() + "); it keeps " + (kept ? seams_.names.text(*kept) : std::string("no shortcut")));
}

void ShortcutCenter::clearNote(Hotkey action) {
  // With no note to remove, nothing is set.
  if (!notes.peek().contains(action)) return;
  auto all = notes.peek();
  all.erase(action);
  notes.set(std::move(all));
}

std::optional<ShortcutProblem> ShortcutCenter::noteProblem(Hotkey action) const {
  const auto& all = notes.peek();
  if (auto it = all.find(action); it != all.end()) return it->second.problem;
  return std::nullopt;
}

std::optional<ShortcutProblem> ShortcutCenter::problem(const ShortcutBinding& b, const Bindings& stored) const {
  if (!b.enabled) return std::nullopt;
  // Tested here as well so that the system's list isn't fetched for keys that fail anyway.
  if (needsModifier(b.combo())) return ShortcutProblem::withoutModifier();
  return problem(b.combo(), b.action, stored, systemHotkeys());
}

std::optional<ShortcutProblem> ShortcutCenter::setCombo(ShortcutCombo combo, Hotkey action) {
  const ShortcutBinding current = seams_.store->shortcutBinding(action);
  // Choosing keys also turns the shortcut on, even if it was off before.
  const ShortcutBinding wanted{action, combo.keyCode, combo.modifiers & masks::allFour, true};
  // Picking the keys already in use changes nothing, but it does clear a note left by an earlier
  // failed try.
  if (wanted == current) {
    clearNote(action);
    return std::nullopt;
  }
  // Keys with a problem are never stored; the user gets a note and the old binding stays.
  if (auto p = problem(wanted, storedBindings())) {
    note(action, *p, wanted.combo(), current.enabled ? std::optional(current.combo()) : std::nullopt);
    return p;
  }
  seams_.store->setShortcutBinding(wanted);
  // Run now rather than left to the store's announcement, so that a refusal is known in time to be
  // returned. A posted pass that follows finds the work done, unless something changed in between.
  applyStoredBindings();
  return noteProblem(action);
}

std::optional<ShortcutProblem> ShortcutCenter::setEnabled(Hotkey action, bool on) {
  const ShortcutBinding current = seams_.store->shortcutBinding(action);
  ShortcutBinding wanted = current;
  wanted.modifiers &= masks::allFour;
  wanted.enabled = on;
  if (wanted == current) return std::nullopt;
  // Turning a shortcut off needs no check. Turning it on does, because other apps or settings may
  // have claimed its keys meanwhile.
  if (on)
    if (auto p = problem(wanted, storedBindings())) {
      note(action, *p, wanted.combo(), std::nullopt);
      return p;
    }
  seams_.store->setShortcutBinding(wanted);
  applyStoredBindings();
  return noteProblem(action);
}

std::optional<ShortcutProblem> ShortcutCenter::resetToDefault(Hotkey action) {
  const ShortcutBinding builtIn = ShortcutBinding::defaultBinding(action);
  const ShortcutBinding stored = seams_.store->shortcutBinding(action);
  // With the default already stored there is no change for a pass to find, so the manager is asked
  // directly.
  if (stored == builtIn) {
    // Tries a refused registration again.
    seams_.hotkeys->start();
    refreshLaunchNotes();
    return noteProblem(action);
  }
  // The default keys can clash too, for instance when another action has been given them.
  if (auto p = problem(builtIn.combo(), action, storedBindings(), systemHotkeys())) {
    note(action, *p, builtIn.combo(), stored.combo());
    return p;
  }
  seams_.store->setShortcutBinding(builtIn);
  applyStoredBindings();
  return noteProblem(action);
}

void ShortcutCenter::resetAll() {
  seams_.store->resetShortcutBindings();
  applyStoredBindings();
  // The pass covers only bindings that differ, so starting again gives unchanged but refused ones
  // another try before the notes are refreshed.
  seams_.hotkeys->start();
  refreshLaunchNotes();
}

void ShortcutCenter::beginRecording(Hotkey action) {
  // Only the first call suspends. Moving from one action to another while recording leaves the
  // hotkeys suspended and just changes the target.
  if (!recording.peek()) seams_.hotkeys->suspend();
  recording.set(action);
  log("Halvo Shortcuts: recording new keys for " + std::string(title(action)) + " (Halvo's own shortcuts paused)");
}

void ShortcutCenter::cancelRecording() {
  // Without a recording this returns early, so it can be called again with no effect.
  if (!recording.peek()) return;
  recording.set(std::nullopt);
  if (seams_.hotkeys->isSuspended()) seams_.hotkeys->resume();
  // Read after resuming, so the launch notes reflect the manager's state once its keys are active
  // again.
  refreshLaunchNotes();
}

std::optional<ShortcutProblem> ShortcutCenter::finishRecording(ShortcutCombo combo) {
  // A copy, taken before cancelRecording empties the value. Recording ends first so that the
  // hotkeys are resumed by the time the new keys are tried.
  const auto action = recording.peek();
  if (!action) return std::nullopt;
  cancelRecording();
  return setCombo(combo, *action);
}

}  // namespace halvo
