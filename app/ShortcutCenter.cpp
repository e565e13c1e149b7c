#include "app/ShortcutCenter.hpp"

#include <algorithm>

#include "app/SettingsStore.hpp"
#include "kit/ShortcutBook.hpp"
#include "platform/Input.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace masks = shortcut_masks;
namespace HK = platform::HotKeyModifier;

namespace {

constexpr std::string_view kTitles[] = {"Open the notch",    "Screenshot to the Shelf",  "Quick note",
                                        "Quick to-do",       "Clipboard history",        "Open codes from anywhere",
                                        "Open passwords from anywhere"};

struct EveryAppShortcut {
  std::uint32_t keyCode;
  std::uint32_t modifiers;
  std::string_view name;
};
constexpr std::uint32_t cmd = HK::command, shift = HK::shift, opt = HK::option;
constexpr std::uint32_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126, kDelete = 51;
constexpr EveryAppShortcut kEveryApp[] = {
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
    {6, cmd | shift, "Redo"},
};

std::size_t codePoints(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string keyName(std::uint32_t keyCode) {
  return KeyNames::name(keyCode).value_or("Key " + std::to_string(keyCode));
}

std::string keysOf(const ShortcutBinding& b) { return shortcutKeysText(b.keyCode, b.modifiers); }

ShortcutProblem problemOfKind(ShortcutProblem::Kind kind) {
  ShortcutProblem p;
  p.kind = kind;
  return p;
}

ShortcutBook::Hotkey bookKey(Hotkey h) { return static_cast<ShortcutBook::Hotkey>(static_cast<int>(h)); }

}  // namespace

std::string_view title(Hotkey action) { return kTitles[static_cast<int>(action)]; }

ShortcutCombo ShortcutCombo::fromFlags(std::uint32_t keyCode, std::uint32_t flags) {
  return {keyCode & 0xFFFF, platform::hotKeyModifiersFromFlags(flags) & masks::allFour};
}

std::optional<ShortcutCombo> recordedCombo(std::uint32_t keyCode, std::uint32_t flags) {
  if ((keyCode & 0xFFFF) == masks::escapeKeyCode) return std::nullopt;
  return ShortcutCombo::fromFlags(keyCode, flags);
}

std::vector<std::string> shortcutKeyCaps(const ShortcutBinding& binding) {
  auto caps = KeyNames::modifierSymbols(binding.modifiers & masks::allFour);
  caps.push_back(keyName(binding.keyCode));
  return caps;
}

std::string shortcutKeysText(std::uint32_t keyCode, std::uint32_t modifiers) {
  std::string out;
  const auto signs = KeyNames::modifierSymbols(modifiers & masks::allFour);
  for (const auto& s : signs) out += s;
  const std::string name = keyName(keyCode);
  if (!signs.empty() && codePoints(name) >= 2) out += ' ';
  out += name;
  return out;
}

std::string ShortcutProblem::sentence(const std::string& tried, const std::optional<std::string>& kept) const {
  using K = Kind;
  switch (kind) {
    case K::everyApp: return tried + " is " + everyAppName + " in every app, so Halvo won't take it. Try another.";
    case K::halvo:
      return tried + " is already Halvo's shortcut for \u201c" + std::string(title(other)) +
             "\u201d. Pick another, or change that one first.";
    case K::refused:
      if (kept) return "Another app already uses " + tried + ", so Halvo kept " + *kept + ".";
      return "Another app already uses " + tried + ", so this shortcut stays off.";
    case K::refusedAtLaunch:
      return "Another app took " + tried +
             " first, so this shortcut does nothing. Choose other keys here, or change that app's shortcut.";
    case K::system:
      return "The desktop already uses " + tried + " for a shortcut of its own. Try another.";
    case K::needsModifier:
      return "Add Command, Control or Option to " + tried + ": without one it would fire while you type.";
  }
  return {};
}

std::string ShortcutProblem::reason() const {
  using K = Kind;
  switch (kind) {
    case K::everyApp: return "every app's " + everyAppName;
    case K::halvo: return "already " + std::string(title(other)) + "'s";
    case K::refused: return "the desktop refused it: " + std::string(platform::sentence(error));
    case K::refusedAtLaunch: return "the desktop refused it at launch: " + std::string(platform::sentence(error));
    case K::system: return "a desktop shortcut that is on";
    case K::needsModifier: return "no Command, Control or Option";
  }
  return {};
}

ShortcutCenter::ShortcutCenter(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.book) seams_.book = std::make_shared<ShortcutBook>();
}

void ShortcutCenter::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
  else platform::Log::line(line);
}

ShortcutBinding ShortcutCenter::binding(Hotkey action) const {
  const auto b = seams_.book->binding(bookKey(action));
  return {action, b.keyCode, b.modifiers, b.enabled};
}

bool ShortcutCenter::canResetAll() const {
  return std::ranges::any_of(allHotkeys, [this](Hotkey h) { return binding(h) != defaultBinding(h); });
}

std::optional<std::string_view> ShortcutCenter::everyAppName(std::uint32_t keyCode, std::uint32_t modifiers) {
  for (const auto& s : kEveryApp)
    if (s.keyCode == keyCode && s.modifiers == (modifiers & masks::allFour)) return s.name;
  return std::nullopt;
}

std::optional<ShortcutProblem> ShortcutCenter::check(const ShortcutBinding& b, bool withModifierRule) const {
  using K = ShortcutProblem::Kind;
  const std::uint32_t mods = b.modifiers & masks::allFour;
  if (withModifierRule &&
      (b.keyCode == masks::escapeKeyCode || ((mods & masks::acceptable) == 0 && !functionKeyName(b.keyCode))))
    return problemOfKind(K::needsModifier);
  if (auto name = everyAppName(b.keyCode, mods)) {
    auto p = problemOfKind(K::everyApp);
    p.everyAppName = std::string(*name);
    return p;
  }
  for (const auto& other : seams_.store->shortcutBindings())
    if (other.action != b.action && other.keyCode == b.keyCode && (other.modifiers & masks::allFour) == mods)
      {
      auto p = problemOfKind(K::halvo);
      p.other = other.action;
      return p;
    }
  if (seams_.systemHotkeys)
    for (const auto& combo : seams_.systemHotkeys())
      if (combo.keyCode == b.keyCode && (combo.modifiers & masks::allFour) == mods) return problemOfKind(K::system);
  return std::nullopt;
}

void ShortcutCenter::note(Hotkey action, const ShortcutProblem& problem, const ShortcutBinding& tried,
                          std::optional<ShortcutBinding> kept) {
  const std::string triedText = keysOf(tried);
  const std::optional<std::string> keptText = kept ? std::optional(keysOf(*kept)) : std::nullopt;
  auto all = notes.peek();
  all[action] = ShortcutNote{problem, problem.sentence(triedText, keptText)};
  notes.set(std::move(all));
  log("Halvo Shortcuts: " + std::string(title(action)) + " can't use " + triedText + " (" + problem.reason() +
      "); it keeps " + keptText.value_or("no shortcut"));
}

void ShortcutCenter::clearNote(Hotkey action) {
  if (!notes.peek().contains(action)) return;
  auto all = notes.peek();
  all.erase(action);
  notes.set(std::move(all));
}

std::optional<ShortcutProblem> ShortcutCenter::problemOf(Hotkey action) const {
  const auto& all = notes.peek();
  if (auto it = all.find(action); it != all.end()) return it->second.problem;
  return std::nullopt;
}

void ShortcutCenter::startRecording(Hotkey action) {
  if (!recording.peek()) seams_.hotkeys->suspend();
  recording.set(action);
  log("Halvo Shortcuts: recording new keys for " + std::string(title(action)) + " (Halvo's own shortcuts paused)");
}

void ShortcutCenter::cancelRecording() {
  if (!recording.peek()) return;
  recording.set(std::nullopt);
  if (seams_.hotkeys->isPaused()) seams_.hotkeys->resume();
  refreshRefusedNotes();
}

std::optional<ShortcutProblem> ShortcutCenter::record(ShortcutCombo combo) {
  const auto action = recording.peek();
  if (!action) return std::nullopt;
  cancelRecording();
  const ShortcutBinding tried{*action, combo.keyCode, combo.modifiers & masks::allFour, true};
  const ShortcutBinding stored = seams_.store->shortcutBinding(*action);
  if (tried == stored) {
    clearNote(*action);
    return std::nullopt;
  }
  if (auto problem = check(tried)) {
    note(*action, *problem, tried, stored.enabled ? std::optional(stored) : std::nullopt);
    return problem;
  }
  // An earlier refusal no longer stands once keys are taken.
  clearNote(*action);
  seams_.store->setShortcutBinding(tried);
  apply();
  return problemOf(*action);
}

std::optional<ShortcutProblem> ShortcutCenter::setEnabled(Hotkey action, bool on) {
  const ShortcutBinding stored = seams_.store->shortcutBinding(action);
  ShortcutBinding changed = stored;
  changed.enabled = on;
  if (changed == stored) return std::nullopt;
  if (on)
    if (auto problem = check(changed)) {
      note(action, *problem, changed, std::nullopt);
      return problem;
    }
  clearNote(action);
  seams_.store->setShortcutBinding(changed);
  apply();
  return problemOf(action);
}

std::optional<ShortcutProblem> ShortcutCenter::resetBinding(Hotkey action) {
  const ShortcutBinding original = defaultBinding(action);
  const ShortcutBinding stored = seams_.store->shortcutBinding(action);
  if (stored == original) {
    seams_.hotkeys->registerAll();
    refreshRefusedNotes();
  } else if (auto problem = check(original, false)) {
    note(action, *problem, original, stored.enabled ? std::optional(stored) : std::nullopt);
    return problem;
  } else {
    clearNote(action);
    seams_.store->setShortcutBinding(original);
    apply();
  }
  return problemOf(action);
}

void ShortcutCenter::resetAll() {
  seams_.store->resetShortcutBindings();
  apply();
  seams_.hotkeys->registerAll();
  refreshRefusedNotes();
}

void ShortcutCenter::apply() {
  std::map<Hotkey, ShortcutBinding> previous;
  for (Hotkey h : allHotkeys) previous[h] = binding(h);
  auto stored = seams_.store->shortcutBindings();
  platform::HotKeys* keys = seams_.keys ? seams_.keys() : nullptr;
  if (keys) seams_.hotkeys->apply(stored, *keys, seams_.log);
  if (keys && applied_) {
    bool putBack = false;
    for (const auto& [action, error] : seams_.hotkeys->refusals()) {
      const auto now = std::ranges::find(stored, action, &ShortcutBinding::action);
      if (now == stored.end() || *now == previous[action]) continue;
      auto refused = problemOfKind(ShortcutProblem::Kind::refused);
      refused.error = error;
      const auto& before = previous[action];
      note(action, refused, *now, before.enabled ? std::optional(before) : std::nullopt);
      seams_.store->setShortcutBinding(before);
      putBack = true;
    }
    if (putBack) {
      stored = seams_.store->shortcutBindings();
      seams_.hotkeys->apply(stored, *keys, seams_.log);
    }
  }
  if (applied_)
    for (const auto& b : stored)
      if (b != previous[b.action])
        log("Halvo Shortcuts: " + std::string(title(b.action)) + " is now " + (b.enabled ? keysOf(b) : "off"));
  applied_ = true;
  publish(stored);
}

void ShortcutCenter::refreshRefusedNotes() {
  const auto& refused = seams_.hotkeys->refusals();
  for (Hotkey h : allHotkeys) {
    const auto current = problemOf(h);
    if (auto it = refused.find(h); it != refused.end()) {
      if (current && (current->kind == ShortcutProblem::Kind::refused ||
                      (current->kind == ShortcutProblem::Kind::refusedAtLaunch && current->error == it->second)))
        continue;
      auto atLaunch = problemOfKind(ShortcutProblem::Kind::refusedAtLaunch);
      atLaunch.error = it->second;
      note(h, atLaunch, seams_.store->shortcutBinding(h), std::nullopt);
    } else if (current && current->kind == ShortcutProblem::Kind::refusedAtLaunch) {
      clearNote(h);
    }
  }
}

void ShortcutCenter::publish(const std::vector<ShortcutBinding>& bindings) {
  std::map<ShortcutBook::Hotkey, ShortcutBook::Binding> out;
  for (const auto& b : bindings) out[bookKey(b.action)] = {bookKey(b.action), b.keyCode, b.modifiers, b.enabled};
  seams_.book->bindings.set(std::move(out));
}

}  // namespace halvo
