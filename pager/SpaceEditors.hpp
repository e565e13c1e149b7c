#pragma once
// The two editors the settings' list of spaces opens under its rows: a space's own
// (rename a space of your own, the apps that bring it forward, reset its widgets, delete
// it) and the new-space editor (a name, ideas for one, what it starts with, Create).
// Every change goes straight to the stores. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pager/AppIconImages.hpp"
#include "pager/ModeCardModel.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

// An app counts as on this machine while it runs or when it is installed.
bool appIsOnThisMac(const std::string& bundle, bool running, const std::map<std::string, ModeApps::Entry>& known);

class SpacePageEditorState : public platform::Observable {
 public:
  SpacePageEditorState(HalvoMode page, ModeStore& modes, SpacesStore& spaces, std::map<std::string, ModeApps::Entry> apps,
                       std::function<std::vector<ModeApps::Entry>()> runningApps, std::function<void()> onGone,
                       ModeLog log = {});

  AppIconSource appIcon;  // the chips' icons; none: plain marks
  // Programs coming and going: while the editor shows, each reads the running ones again.
  AppsChangedSource appsChanged;

  const HalvoMode& page() const { return page_; }
  // The page as the list sees it now (its title after a rename); what was typed stays.
  void setPage(HalvoMode page) { page_ = std::move(page); }
  ModeStore& modes() const { return modes_; }
  const std::map<std::string, ModeApps::Entry>& apps() const { return apps_.get(); }
  // The rules' apps as the block knows them now: an app the lookup found later gets its name.
  void setApps(std::map<std::string, ModeApps::Entry> apps) { apps_.set(std::move(apps)); }
  platform::Published<std::vector<ModeApps::Entry>> running;
  platform::Published<std::optional<std::string>> resetNote;
  platform::Published<std::string> name;

  // The page's apps as the store has them now (the page as given once it is gone).
  std::vector<std::string> bundles() const;
  std::vector<ModeCardModel::AppChip> chips() const;
  void appeared();
  void disappeared();
  void readRunning();
  void typeName(const std::string& typed);
  void commitName();
  void toggleApp(const std::string& bundle);
  void resetWidgets();
  void deletePage();

 private:
  HalvoMode page_;
  ModeStore& modes_;
  SpacesStore& spaces_;
  platform::Published<std::map<std::string, ModeApps::Entry>> apps_;
  std::function<std::vector<ModeApps::Entry>()> runningApps_;
  std::function<void()> onGone_;
  ModeLog log_;
  platform::Subscription appsWatch_;
};

struct SpacePageEditor {
  std::shared_ptr<SpacePageEditorState> state;
  ui::View body(ui::Ctx& ctx) const;
};

class NewSpaceEditorState : public platform::Observable {
 public:
  NewSpaceEditorState(ModeStore& modes, SpacesStore& spaces, std::function<void(const HalvoMode&)> onCreated,
                      ModeLog log = {})
      : modes_(modes), spaces_(spaces), onCreated_(std::move(onCreated)), log_(std::move(log)) {}

  platform::Published<std::string> name;
  platform::Published<std::optional<std::string>> source;

  struct Option {
    std::optional<std::string> value;
    std::string title;
    bool operator==(const Option&) const = default;
  };
  static std::vector<Option> sourceOptions(const std::vector<HalvoMode>& modes);
  // Makes the space without changing which one is active; always a new mode.
  static HalvoMode makeSpace(const std::string& name, const std::optional<std::string>& source, ModeStore& modes,
                             SpacesStore& spaces, const ModeLog& log = {});

  std::vector<std::string> titles() const;
  void typeName(const std::string& typed) { name.set(typedName(typed)); }
  void create();
  ModeStore& modes() const { return modes_; }

 private:
  ModeStore& modes_;
  SpacesStore& spaces_;
  std::function<void(const HalvoMode&)> onCreated_;
  ModeLog log_;
};

struct NewSpaceEditor {
  std::shared_ptr<NewSpaceEditorState> state;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
