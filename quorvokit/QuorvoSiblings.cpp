/*
 * Finds, watches and launches the other apps of the family on a Linux desktop, and works out the
 * folder where files for one of them go. QuorvoSiblings holds the rules and asks a QuorvoWorkspace
 * for the facts. DesktopQuorvoWorkspace answers from desktop entries, D-Bus name ownership and the
 * apps' JSON settings files; MemoryQuorvoWorkspace answers from plain maps and records what was
 * opened. Apps are identified by bundle ID throughout, which serves as bus name, desktop entry
 * name and settings file name alike.
 */
#include "quorvokit/QuorvoSiblings.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fstream>
#include <sstream>

#include "platform/DBus.hpp"
#include "platform/Paths.hpp"
#include "platform/PropertyList.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoReview.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

// Owns one GObject reference, released on destruction. Copying is deleted because two owners would
// release it twice. `info` is null when the desktop entry cannot be loaded, so users test it
// first.
struct AppInfo {
  GDesktopAppInfo* info = nullptr;
  explicit AppInfo(const std::string& desktopID) : info(g_desktop_app_info_new(desktopID.c_str())) {}
  explicit AppInfo(const fs::path& file) : info(g_desktop_app_info_new_from_filename(file.c_str())) {}
  ~AppInfo() {
    if (info) g_object_unref(info);
  }
  AppInfo(const AppInfo&) = delete;
  AppInfo& operator=(const AppInfo&) = delete;
};

// The parameter hides the function of the same name, hence the qualified halvo::bundleID in the
// loop.
std::optional<QuorvoApp> familyApp(const std::string& bundleID) {
  for (auto app : allQuorvoApps)
    if (halvo::bundleID(app) == bundleID) return app;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> MemoryQuorvoWorkspace::applicationURL(const std::string& bundleID) const {
  const auto it = applications.find(bundleID);
  if (it == applications.end()) return std::nullopt;
  return it->second;
}

// Calls `done` before returning, with whatever launchSucceeds holds.
void MemoryQuorvoWorkspace::open(const fs::path& application, std::function<void(bool)> done) {
  opened.push_back(application);
  if (done) done(launchSucceeds);
}

std::optional<std::string> MemoryQuorvoWorkspace::defaultsString(const std::string& bundleID,
                                                                 const std::string& key) const {
  const auto domain = defaults.find(bundleID);
  if (domain == defaults.end()) return std::nullopt;
  const auto value = domain->second.find(key);
  if (value == domain->second.end()) return std::nullopt;
  return value->second;
}

// The family's bus names and whether someone owns each, kept current from the bus.
struct DesktopQuorvoWorkspace::Names {
  // A name has no entry until the bus has reported on it; isRunning() treats that as not owned.
  std::map<std::string, bool> owned;
  // Declared after `owned`, so it is destroyed first, while the map its callbacks write to still
  // exists.
  std::vector<platform::Subscription> tokens;
};

DesktopQuorvoWorkspace::DesktopQuorvoWorkspace(platform::DBus& bus, fs::path configHome,
                                               std::function<bool(const std::string&)> hasWindow)
    : configHome_(std::move(configHome)), hasWindow_(std::move(hasWindow)), names_(std::make_shared<Names>()) {
  // The watch comes first: its changes and the query's answer then arrive in bus order.
  for (auto app : allQuorvoApps) {
    const std::string name = bundleID(app);
    // The callbacks capture a plain pointer: a shared_ptr could let Names keep itself alive
    // through its own tokens.
    Names* names = names_.get();
    names->tokens.push_back(bus.watchNameOwner(name, [names, name](const std::string& owner) {
      // An empty owner means that the name was given up.
      names->owned[name] = !owner.empty();
    }));
    names->tokens.push_back(bus.nameOwner(name, [names, name](auto answer) {
      // A failed query changes nothing; a successful one without an owner stores false.
      if (answer) names->owned[name] = answer->has_value();
    }));
  }
}

DesktopQuorvoWorkspace::~DesktopQuorvoWorkspace() = default;

std::optional<fs::path> DesktopQuorvoWorkspace::applicationURL(const std::string& bundleID) const {
  AppInfo app(bundleID + ".desktop");
  if (!app.info) return std::nullopt;
  const char* file = g_desktop_app_info_get_filename(app.info);
  if (!file) return std::nullopt;
  // The string belongs to app.info; the returned path copies it before `app` is destroyed.
  return fs::path(file);
}

// Owning the bus name is enough. Otherwise the window check decides, if one was supplied.
bool DesktopQuorvoWorkspace::isRunning(const std::string& bundleID) const {
  if (const auto it = names_->owned.find(bundleID); it != names_->owned.end() && it->second) return true;
  return hasWindow_ && hasWindow_(bundleID);
}

// `application` is the path of a .desktop file, as applicationURL() returns it, not of an
// executable. `done` runs before this returns, and true means only that the launch was started.
void DesktopQuorvoWorkspace::open(const fs::path& application, std::function<void(bool)> done) {
  AppInfo app(application);
  bool launched = false;
  if (app.info) {
    GError* error = nullptr;
    launched = g_app_info_launch(G_APP_INFO(app.info), nullptr, nullptr, &error);
    if (error) g_error_free(error);
  }
  if (done) done(launched);
}

// Reads the other app's settings file afresh on each call, so a change shows up once it is on
// disk. For Vidlo the file is <configHome>/Vidlo/<bundleID>.json. An unknown app, an unreadable
// file, a missing key or a value that is not a string all give none.
std::optional<std::string> DesktopQuorvoWorkspace::defaultsString(const std::string& bundleID,
                                                                  const std::string& key) const {
  const auto app = familyApp(bundleID);
  if (!app) return std::nullopt;
  std::ifstream in(configHome_ / QuorvoReview::displayName(*app) / (bundleID + ".json"), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  const auto value = platform::plistFromJsonText(text.str());
  if (!value || !value->asDictionary()) return std::nullopt;
  const auto it = value->asDictionary()->find(key);
  if (it == value->asDictionary()->end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

// The workspace and the defaults are kept as references and must outlive this object. An empty
// `home` selects the user's home folder.
QuorvoSiblings::QuorvoSiblings(QuorvoWorkspace& workspace, const platform::UserDefaults& ownDefaults,
                               std::string ownBundleID, fs::path home)
    : workspace_(workspace),
      ownDefaults_(ownDefaults),
      ownBundleID_(std::move(ownBundleID)),
      home_(home.empty() ? platform::Paths::homeFolder() : std::move(home)) {}

std::optional<fs::path> QuorvoSiblings::appURL(QuorvoApp app) const { return workspace_.applicationURL(bundleID(app)); }

std::vector<QuorvoApp> QuorvoSiblings::installed() const {
  std::vector<QuorvoApp> out;
  for (auto app : allQuorvoApps)
    if (isInstalled(app)) out.push_back(app);
  return out;
}

// An app that is not found reports false through `completion` at once; otherwise the workspace
// takes the callback over.
void QuorvoSiblings::open(QuorvoApp app, std::function<void(bool)> completion) {
  const auto url = appURL(app);
  if (!url) {
    if (completion) completion(false);
    return;
  }
  workspace_.open(*url, std::move(completion));
}

std::optional<std::string> QuorvoSiblings::siblingRootPath(QuorvoApp app) const {
  // This app's own root comes from its live defaults rather than from a settings file.
  if (bundleID(app) == ownBundleID_) return ownDefaults_.stringForKey(rootDefaultsKey);
  return workspace_.defaultsString(bundleID(app), std::string(rootDefaultsKey));
}

// Joins the app's root folder and `named`. The root is the stored setting if usable, else the
// default below home. The path is only computed; nothing here creates the folder or checks that it
// exists.
std::optional<fs::path> QuorvoSiblings::dropFolder(QuorvoApp app, std::string_view named,
                                                   std::string_view defaultRootRelativeToHome) const {
  if (!isInstalled(app)) return std::nullopt;
  std::optional<fs::path> root;
  if (const auto stored = siblingRootPath(app)) {
    std::string path(platform::trimmed(*stored));
    // With home /home/sam, "~/Media" becomes /home/sam/Media and "~" becomes /home/sam.
    // "~other/Media" is not expanded, so it fails the absolute test and the default applies.
    if (path == "~" || path.starts_with("~/")) path = home_.string() + path.substr(1);
    // Another app's setting: only an absolute folder is taken, so it cannot point below
    // wherever this process happens to run.
    if (!path.empty() && fs::path(path).is_absolute()) root = fs::path(path);
  }
  if (!root) root = home_ / fs::path(defaultRootRelativeToHome);
  // `named` should be relative: operator/ discards the root when the right side is absolute.
  return *root / fs::path(named);
}

}  // namespace halvo
