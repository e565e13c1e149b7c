#pragma once
// The widget pages of the open notch, one per mode in the mode list's order: loaded
// lazily (own save, older saves, built-in page), published for the pager and the page
// editors, and changed only here, each change checked against the page rules (one of
// each kind, sizes the kind allows, at most three rows), written at once and refused with
// a log line naming the reason. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pager/ModeStore.hpp"
#include "pager/SpacesLayout.hpp"
#include "pager/SpacesMigration.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo {

struct SpacePage {
  HalvoMode mode;
  bool operator==(const SpacePage& o) const {
    return mode.id == o.mode.id && mode.title == o.mode.title && mode.autoBundleIDs == o.mode.autoBundleIDs &&
           mode.isBuiltin == o.mode.isBuiltin;
  }
};

enum class SpacesEditResult { full, sizeNotAllowed, alreadyOnPage, notOnPage, unknownPage, unreadableSave, done, unchanged };
std::string_view toString(SpacesEditResult result);
bool isRefusal(SpacesEditResult result);
// The sentence a refused edit is told with (empty for done and unchanged).
std::string message(SpacesEditResult result, WidgetKind kind);

class SpacesStore : public platform::Observable {
 public:
  // The defaults domain of a panel model that has a mode store of its own.
  static constexpr std::string_view kDetachedDomain = "halvo.spaces.detached";
  static std::string key(const std::string& modeID) { return SpacesMigration::key(modeID); }

  SpacesStore(platform::UserDefaults& defaults, ModeStore& modes, std::function<void(const std::string&)> log);

  platform::Published<std::map<std::string, std::vector<SpaceWidget>>> layouts;
  platform::Published<std::map<std::string, SpacesSource>> sources;
  platform::Published<std::vector<SpacePage>> shownPages;

  std::vector<HalvoMode> pageModes() const;
  std::vector<SpaceWidget> widgets(const HalvoMode& mode) const;
  std::optional<std::vector<SpaceWidget>> shownWidgets(const HalvoMode& mode) const;
  bool contains(WidgetKind kind, const HalvoMode& mode) const;
  bool saveReadsInFull(const std::string& pageID) const;

  // `size` none: the kind's smallest size. With onlyWhenSaveReadsInFull a page whose own
  // save reads only in part is never written over.
  SpacesEditResult add(WidgetKind kind, std::optional<WidgetSize> size, const HalvoMode& mode,
                       bool onlyWhenSaveReadsInFull);
  SpacesEditResult remove(WidgetKind kind, const HalvoMode& mode);
  SpacesEditResult move(WidgetKind kind, int to, const HalvoMode& mode);
  SpacesEditResult resize(WidgetKind kind, WidgetSize size, const HalvoMode& mode);
  SpacesEditResult putBack(const SpaceWidget& widget, int at, const HalvoMode& mode);
  SpacesEditResult copyWidgets(const HalvoMode& from, const HalvoMode& to);
  // Puts a page's widgets back to the ones it starts with: `unchanged` when it holds them.
  SpacesEditResult resetWidgets(const HalvoMode& page);
  bool restore(const HalvoMode& mode, const std::optional<platform::Bytes>& bytes);
  std::vector<SpaceWidget> buildFirstRunHome(const std::set<WidgetKind>& picks);

  void sync(const std::vector<HalvoMode>& modes);

 private:
  void load(const HalvoMode& page);
  void save(const std::vector<SpaceWidget>& widgets, const std::string& pageID);
  SpacesEditResult refuse(SpacesEditResult result, const std::string& action, const HalvoMode& page,
                          const std::string& detail);

  platform::UserDefaults& defaults_;
  ModeStore& modes_;
  std::function<void(const std::string&)> log_;
  void watchModes();
  platform::Tracking modesWatch_;
  std::set<std::string> refusalsSaid_;
};

// Naming rules of new pages.
std::string nextSpaceName(const std::vector<std::string>& existing);
std::vector<std::string> unusedSpaceIdeas(const std::vector<std::string>& existing);
std::optional<std::string> cleanSpaceName(const std::string& name, const std::string& current);
// A name as it is typed: line feeds and carriage returns become spaces and only the first
// `ModeStore::kTitleCharacters` user-perceived characters stay; nothing is trimmed.
std::string typedName(std::string text);
// A name as it is saved: trimmed, typed, trimmed again.
std::string committedName(const std::string& name);

}  // namespace halvo
