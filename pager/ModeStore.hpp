#pragma once
// Modes: the built-in Home, Work and Code and the user's own, each with the apps whose
// coming to the front selects it; which one the user picked, whether the automatic pick
// is on, and what it last chose and why. One store per process, main thread only.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct HalvoMode {
  HalvoMode() = default;
  HalvoMode(std::string modeID, std::string modeTitle, std::vector<std::string> apps = {}, bool builtin = false)
      : id(std::move(modeID)), title(std::move(modeTitle)), autoBundleIDs(std::move(apps)), isBuiltin(builtin) {}

  std::string id;
  std::string title;
  std::vector<std::string> autoBundleIDs;
  bool isBuiltin = false;

  // Identity is the id alone.
  bool operator==(const HalvoMode& o) const { return id == o.id; }
  bool operator<(const HalvoMode& o) const { return id < o.id; }

  static HalvoMode home() { return {"home", "Home", {}, true}; }
  static HalvoMode work() { return {"work", "Work", {}, true}; }
  static HalvoMode code();
  // The desktop-entry ids of the ten default Code programs, sorted.
  static const std::vector<std::string>& defaultCodeApps();
  // App ids that select Code whatever its list says.
  static const std::vector<std::string>& codePrefixes();
  static bool isBuiltinID(std::string_view id) { return id == "home" || id == "work" || id == "code"; }
};

}  // namespace halvo

namespace halvo::platform::detail {
// A mode list changes when any mode's title, apps or flag does, not only its ids.
template <>
inline bool sameValue(const std::vector<HalvoMode>& a, const std::vector<HalvoMode>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HalvoMode& x, const HalvoMode& y) {
    return x.id == y.id && x.title == y.title && x.autoBundleIDs == y.autoBundleIDs && x.isBuiltin == y.isBuiltin;
  });
}
}  // namespace halvo::platform::detail

namespace halvo {

// JSON of one mode: {"autoBundleIDs":[...],"id":...,"isBuiltin":...,"title":...}.
std::string encodeModes(const std::vector<HalvoMode>& modes);
// None unless the text is an array of objects each holding all four keys of the right types.
std::optional<std::vector<HalvoMode>> decodeModes(std::string_view json, std::string* why = nullptr);

class ModeStore : public platform::Observable {
 public:
  static constexpr std::string_view kManualKey = Settings::modeManualKey;
  static constexpr std::string_view kAutoKey = Settings::modeAuto.key;
  static constexpr std::string_view kCustomKey = Settings::modesCustomKey;
  static constexpr std::string_view kCustomAsideKey = Settings::modesCustomAsideKey;
  static constexpr std::string_view kRulesKey = Settings::modesBuiltinRulesKey;
  // A title the user gives is cut to this many characters by the editors.
  static constexpr std::size_t kTitleCharacters = 14;

  // `log` gets each whole line; none writes to the system log.
  explicit ModeStore(platform::UserDefaults& defaults, std::function<void(const std::string&)> log = {});

  platform::Published<std::vector<HalvoMode>> modes;
  platform::Published<std::string> manualID;
  platform::Published<bool> autoOn;  // "auto"
  platform::Published<std::string> autoPickID{std::string("home")};
  platform::Published<std::optional<std::string>> autoReason;

  platform::UserDefaults& defaults() const { return defaults_; }
  const std::map<std::string, std::vector<std::string>>& editedBuiltinRules() const { return editedRules_; }

  HalvoMode current() const;
  std::optional<HalvoMode> mode(const std::string& id) const;
  std::vector<HalvoMode> customModes() const;
  void setAuto(bool on);
  // The manual pick; written at once.
  void setManual(const std::string& id);
  HalvoMode createMode(const std::string& title, const std::vector<std::string>& apps);
  void updateMode(const std::string& id, const std::optional<std::string>& title,
                  const std::optional<std::vector<std::string>>& apps);
  void deleteMode(const std::string& id);
  void applyAutoPick(const std::string& id, const std::optional<std::string>& reason);

  static std::vector<std::string> normalizedApps(const std::vector<std::string>& apps);
  static std::vector<HalvoMode> builtinModes(const std::map<std::string, std::vector<std::string>>& rules);

  // Fires after any change, for models that re-announce it.
  platform::Signal<>& changed() { return changed_; }
  void announce() { changed_.emit(); }

 private:
  std::vector<HalvoMode> readCustomModes();
  void readEditedRules();
  void saveCustomModes();
  void say(const std::string& line) const;

  platform::UserDefaults& defaults_;
  std::function<void(const std::string&)> log_;
  std::map<std::string, std::vector<std::string>> editedRules_;
  // The stored custom modes could not be read: their bytes go aside before the first write.
  bool customUnreadable_ = false;
  platform::Signal<> changed_;
};

namespace ModeApps {

struct Candidate {
  std::optional<std::string> name;
  std::optional<std::string> bundle;
  bool isRegular = false;
};

struct Entry {
  std::string name;
  std::string bundle;
  std::string icon = {};  // the desktop entry's Icon; empty: the generic one
  // The same app under the same name, whatever icon it shows.
  bool operator==(const Entry& o) const { return bundle == o.bundle && name == o.name; }
};

// Regular apps with an id, the first of each id, named (else by id), sorted by name
// without regard to case, stable.
std::vector<Entry> entries(const std::vector<Candidate>& candidates);
// The running apps as a desktop lister gives them.
std::vector<Entry> running(const std::function<std::vector<Candidate>()>& lister);

}  // namespace ModeApps
}  // namespace halvo

namespace halvo::platform::detail {
// A held list of apps changes when an icon does too, so the chips redraw with it.
inline bool sameApps(const ModeApps::Entry& x, const ModeApps::Entry& y) { return x == y && x.icon == y.icon; }
template <>
inline bool sameValue(const std::vector<ModeApps::Entry>& a, const std::vector<ModeApps::Entry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameApps);
}
template <>
inline bool sameValue(const std::map<std::string, ModeApps::Entry>& a,
                      const std::map<std::string, ModeApps::Entry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.first == y.first && sameApps(x.second, y.second); });
}
}  // namespace halvo::platform::detail
