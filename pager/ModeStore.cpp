/*
 * Keeps the list of modes and the manual and automatic picks in published values, and mirrors all
 * but the automatic pick to UserDefaults. Loading puts the built-ins, with their edited app lists,
 * ahead of the custom modes. Custom modes are stored together as JSON bytes, while edits to
 * built-ins go under a key of their own. Each change updates the published values first, then the
 * stored ones, and announces last, so listeners find both in step. ModeApps separately turns a
 * desktop listing into sorted app entries.
 */
#include "pager/ModeStore.hpp"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {


const std::vector<std::string>& HalvoMode::defaultCodeApps() {
  // Linux desktop-entry ids of the programs the Code mode starts with, in code-unit order.
  static const std::vector<std::string> apps = [] {
    std::vector<std::string> v{"org.gnome.Builder",  "org.gnome.Terminal", "org.gnome.Console",
                               "dev.warp.Warp",      "code",               "cursor",
                               "sublime_text",       "Alacritty",          "kitty",
                               "com.mitchellh.ghostty"};
    // Byte order puts capitals ahead of lowercase, so Alacritty comes first and sublime_text last.
    std::sort(v.begin(), v.end());
    return v;
  }();
  return apps;
}

const std::vector<std::string>& HalvoMode::codePrefixes() {
  static const std::vector<std::string> prefixes{"com.jetbrains.", "com.github.", "jetbrains-"};
  return prefixes;
}

HalvoMode HalvoMode::code() { return {"code", "Code", defaultCodeApps(), true}; }

std::string encodeModes(const std::vector<HalvoMode>& modes) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : modes)
    list.push_back({{"id", m.id}, {"title", m.title}, {"autoBundleIDs", m.autoBundleIDs}, {"isBuiltin", m.isBuiltin}});
  // With `replace`, a title or app id holding invalid UTF-8 is written with replacement
  // characters; the default handler would throw in the middle of a save.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one bad entry rejects the whole list, and `why` names it counting from 1. Extra
// keys are ignored, and titles and app ids are taken as they stand, untrimmed.
std::optional<std::vector<HalvoMode>> decodeModes(std::string_view text, std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<std::vector<HalvoMode>> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return fail("it is not JSON");
  if (!json.is_array()) return fail("it is not a list");
  std::vector<HalvoMode> out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto& e = json[i];
    const std::string at = "entry " + std::to_string(i + 1);
    if (!e.is_object()) return fail(at + " is not an object");
    // Presence is checked before any lookup, because operator[] on a const object must not be
    // given a missing key.
    for (const char* key : {"id", "title", "autoBundleIDs", "isBuiltin"})
      if (!e.contains(key)) return fail(at + " has no \"" + key + "\"");
    if (!e["id"].is_string() || !e["title"].is_string() || !e["isBuiltin"].is_boolean() ||
        !e["autoBundleIDs"].is_array())
      return fail(at + " has a value of the wrong type");
    HalvoMode m{e["id"].get<std::string>(), e["title"].get<std::string>(), {}, e["isBuiltin"].get<bool>()};
    for (const auto& app : e["autoBundleIDs"]) {
      if (!app.is_string()) return fail(at + " lists an app that is not text");
      m.autoBundleIDs.push_back(app.get<std::string>());
    }
    out.push_back(std::move(m));
  }
  return out;
}

ModeStore::ModeStore(platform::UserDefaults& defaults, std::function<void(const std::string&)> log)
    : defaults_(defaults), log_(std::move(log)) {
  auto custom = readCustomModes();
  // The edited rules must be read before builtinModes() uses them, and `modes` must be filled
  // before the manual pick is looked up below.
  readEditedRules();
  auto list = builtinModes(editedRules_);
  list.insert(list.end(), custom.begin(), custom.end());
  modes.set(std::move(list));
  manualID.set(defaults_.stringForKey(kManualKey).value_or("home"));
  autoOn.set(Settings::read(defaults_, Settings::modeAuto));
  // A stored pick whose mode is no longer listed falls back to Home, in memory and in the
  // defaults.
  if (!mode(manualID.peek())) {
    manualID.set("home");
    defaults_.set(kManualKey, std::string("home"));
  }
}

void ModeStore::say(const std::string& line) const {
  if (log_)
    log_(line);
  else
    platform::Log::line(line);
}

// An absent value is simply no custom modes; an unreadable one also sets customUnreadable_, which
// saveCustomModes() acts on.
std::vector<HalvoMode> ModeStore::readCustomModes() {
  const auto stored = defaults_.object(kCustomKey);
  if (!stored) return {};
  std::string why;
  std::optional<std::vector<HalvoMode>> decoded;
  if (const platform::Bytes* data = stored->asData())
    decoded = decodeModes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &why);
  else
    why = "it is not data";
  if (!decoded) {
    customUnreadable_ = true;
    say("Halvo: " + std::string(kCustomKey) + " could not be read (" + why +
        "); no custom modes, and the stored value is kept aside before the next change writes over it");
    return {};
  }
  std::vector<HalvoMode> out;
  for (auto& m : *decoded) {
    // A stored entry may not take a built-in's id, since updates and deletes find their mode by id
    // alone.
    if (HalvoMode::isBuiltinID(m.id)) continue;
    // A repeated id stays: lookups find the first, and a delete takes them all.
    m.isBuiltin = false;
    out.push_back(std::move(m));
  }
  return out;
}

void ModeStore::readEditedRules() {
  const auto dict = defaults_.dictionaryForKey(kRulesKey);
  if (!dict) return;
  for (const char* id : {"home", "work", "code"}) {
    const auto it = dict->find(id);
    if (it == dict->end()) continue;
    const platform::PlistArray* list = it->second.asArray();
    if (!list) continue;
    std::vector<std::string> apps;
    bool texts = true;
    for (const auto& v : *list) {
      if (!v.asString()) {
        texts = false;
        break;
      }
      apps.push_back(*v.asString());
    }
    // A list with any non-text value is dropped whole and that mode keeps its default. An empty
    // list counts as an edit, so Code can be left with no apps of its own.
    if (texts) editedRules_[id] = normalizedApps(apps);
  }
}

std::vector<HalvoMode> ModeStore::builtinModes(const std::map<std::string, std::vector<std::string>>& rules) {
  std::vector<HalvoMode> out{HalvoMode::home(), HalvoMode::work(), HalvoMode::code()};
  for (auto& m : out)
    if (auto r = rules.find(m.id); r != rules.end()) m.autoBundleIDs = r->second;
  return out;
}

// Trims, then drops blanks and repeats, keeping first places: " kitty ", "", "kitty", "code"
// becomes "kitty", "code". The comparison is case-sensitive.
std::vector<std::string> ModeStore::normalizedApps(const std::vector<std::string>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) {
    std::string t = std::string(platform::trimmed(a));
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<HalvoMode> ModeStore::mode(const std::string& id) const {
  for (const auto& m : modes.peek())
    if (m.id == id) return m;
  return std::nullopt;
}

HalvoMode ModeStore::current() const {
  if (auto m = mode(autoOn.peek() ? autoPickID.peek() : manualID.peek())) return *m;
  return HalvoMode::home();
}

std::vector<HalvoMode> ModeStore::customModes() const {
  std::vector<HalvoMode> out;
  for (auto m : modes.peek())
    if (!m.isBuiltin) {
      m.isBuiltin = false;
      out.push_back(std::move(m));
    }
  return out;
}

void ModeStore::setAuto(bool on) {
  autoOn.set(on);
  defaults_.set(kAutoKey, on);
  announce();
}

// Leaves `autoOn` alone, so while the automatic pick is on, current() goes on following
// `autoPickID`.
void ModeStore::setManual(const std::string& id) {
  manualID.set(id);
  defaults_.set(kManualKey, std::string(id));
  announce();
}

void ModeStore::saveCustomModes() {
  // Clearing the flag matters as much as the copy: a second save would otherwise put the new,
  // readable JSON over the value kept aside.
  if (customUnreadable_) {
    if (auto old = defaults_.object(kCustomKey)) {
      defaults_.set(kCustomAsideKey, *old);
      say("Halvo: the unreadable " + std::string(kCustomKey) + " is kept as " + std::string(kCustomAsideKey) +
          " before it is written over");
    }
    customUnreadable_ = false;
  }
  // Reads the published list, so callers must change `modes` before saving. Built-ins are left
  // out.
  const std::string text = encodeModes(customModes());
  defaults_.set(kCustomKey, platform::Bytes(text.begin(), text.end()));
}

HalvoMode ModeStore::createMode(const std::string& title, const std::vector<std::string>& apps) {
  std::string name = std::string(platform::trimmed(title));
  if (name.empty()) name = "New Mode";
  HalvoMode m{"custom-" + platform::Uuid::random().toString(), name, normalizedApps(apps), false};
  modes.modify([&](auto& list) { list.push_back(m); });
  saveCustomModes();
  // The new mode becomes the current one, which needs the automatic pick off. Calling setAuto()
  // and setManual() here would announce the steps in between; this way listeners hear once, when
  // everything is set.
  autoOn.set(false);
  defaults_.set(kAutoKey, false);
  manualID.set(m.id);
  defaults_.set(kManualKey, m.id);
  announce();
  return m;
}

// A missing argument leaves that part as it was, and a blank title is ignored. Built-ins take only
// apps: updating "work" with the title "Job" and the app " kitty " keeps the title Work and sets
// its list to "kitty".
void ModeStore::updateMode(const std::string& id, const std::optional<std::string>& title,
                           const std::optional<std::vector<std::string>>& apps) {
  auto list = modes.peek();
  const auto it = std::find_if(list.begin(), list.end(), [&](const HalvoMode& m) { return m.id == id; });
  if (it == list.end()) return;
  if (!it->isBuiltin) {
    if (title) {
      std::string t = std::string(platform::trimmed(*title));
      if (!t.empty()) it->title = std::move(t);
    }
    if (apps) it->autoBundleIDs = normalizedApps(*apps);
    modes.set(std::move(list));
    saveCustomModes();
    announce();
    return;
  }
  if (!apps) return;
  it->autoBundleIDs = normalizedApps(*apps);
  // Copied while `it` still points into `list`, which the next line hands over.
  editedRules_[id] = it->autoBundleIDs;
  modes.set(std::move(list));
  // The key holds the rules of all edited built-ins, so the whole map is rewritten. One never
  // edited is absent from it and goes on taking its default list.
  platform::PlistDict dict;
  for (const auto& [key, rule] : editedRules_) {
    platform::PlistArray array;
    for (const auto& app : rule) array.emplace_back(app);
    dict[key] = std::move(array);
  }
  defaults_.set(kRulesKey, std::move(dict));
  announce();
}

void ModeStore::deleteMode(const std::string& id) {
  const auto m = mode(id);
  // Unknown ids and built-ins end here, with nothing written or announced.
  if (!m || m->isBuiltin) return;
  modes.modify([&](auto& list) { std::erase_if(list, [&](const HalvoMode& x) { return x.id == id; }); });
  saveCustomModes();
  if (manualID.peek() == id) {
    manualID.set("home");
    defaults_.set(kManualKey, std::string("home"));
  }
  // The reason stays until the automatic choice is made again.
  if (autoPickID.peek() == id) autoPickID.set("home");
  announce();
}

void ModeStore::applyAutoPick(const std::string& id, const std::optional<std::string>& reason) {
  // Repeating the same pick and reason stays silent. The pick is not stored, so a new store starts
  // again from "home".
  if (autoPickID.peek() == id && autoReason.peek() == reason) return;
  autoPickID.set(id);
  autoReason.set(reason);
  announce();
}

namespace ModeApps {

std::vector<Entry> entries(const std::vector<Candidate>& candidates) {
  std::vector<Entry> out;
  for (const auto& c : candidates) {
    if (!c.isRegular || !c.bundle || c.bundle->empty()) continue;
    // Skipped candidates never claim an id: a non-regular "kitty" listed first does not keep out a
    // regular one after it.
    if (std::any_of(out.begin(), out.end(), [&](const Entry& e) { return e.bundle == *c.bundle; })) continue;
    std::string name = c.name ? std::string(platform::trimmed(*c.name)) : std::string();
    out.push_back({name.empty() ? *c.bundle : name, *c.bundle});
  }
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return platform::nameCompare(a.name, b.name) < 0; });
  return out;
}

std::vector<Entry> running(const std::function<std::vector<Candidate>()>& lister) {
  // Calling an empty std::function would throw, so no lister gives no apps.
  return lister ? entries(lister()) : std::vector<Entry>{};
}

}  // namespace ModeApps
}  // namespace halvo
