#pragma once
// The family's apps find each other by bundle identifier, which on this platform is the
// app's desktop-entry id ("com.pelk27w.vidlo"): whether a sibling is installed and where,
// whether it runs, launching it, and where it keeps a named folder of its own.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

namespace platform {
class DBus;
class UserDefaults;
}  // namespace platform

// What the desktop knows of applications: its application database, the running ones,
// launching, and another application's settings, read only.
class QuorvoWorkspace {
 public:
  virtual ~QuorvoWorkspace() = default;
  virtual std::optional<std::filesystem::path> applicationURL(const std::string& bundleID) const = 0;
  virtual bool isRunning(const std::string& bundleID) const = 0;
  // done(true) once the application was started; it may run on another thread.
  virtual void open(const std::filesystem::path& application, std::function<void(bool)> done) = 0;
  // The text under `key` in the application's own settings; none when unreadable.
  virtual std::optional<std::string> defaultsString(const std::string& bundleID, const std::string& key) const = 0;
};

class MemoryQuorvoWorkspace final : public QuorvoWorkspace {
 public:
  std::map<std::string, std::filesystem::path> applications;
  std::set<std::string> running;
  std::map<std::string, std::map<std::string, std::string>> defaults;
  bool launchSucceeds = true;
  std::vector<std::filesystem::path> opened;

  std::optional<std::filesystem::path> applicationURL(const std::string& bundleID) const override;
  bool isRunning(const std::string& bundleID) const override { return running.contains(bundleID); }
  void open(const std::filesystem::path& application, std::function<void(bool)> done) override;
  std::optional<std::string> defaultsString(const std::string& bundleID, const std::string& key) const override;
};

// The desktop's own: desktop entries through GIO (found in any data folder the desktop
// knows), launching through GIO, running as the id owned as a session-bus name (watched
// on `bus` for the family's apps) or, when given, a window with that app id; a
// sibling's settings from its defaults file "<configHome>/<Name>/<bundle id>.json".
class DesktopQuorvoWorkspace final : public QuorvoWorkspace {
 public:
  DesktopQuorvoWorkspace(platform::DBus& bus, std::filesystem::path configHome,
                         std::function<bool(const std::string& appID)> hasWindow = {});
  ~DesktopQuorvoWorkspace() override;

  std::optional<std::filesystem::path> applicationURL(const std::string& bundleID) const override;
  bool isRunning(const std::string& bundleID) const override;
  void open(const std::filesystem::path& application, std::function<void(bool)> done) override;
  std::optional<std::string> defaultsString(const std::string& bundleID, const std::string& key) const override;

  struct Names;

 private:
  std::filesystem::path configHome_;
  std::function<bool(const std::string&)> hasWindow_;
  std::shared_ptr<Names> names_;
};

class QuorvoSiblings {
 public:
  // The settings key under which a sibling keeps its working root folder; read only here.
  static constexpr std::string_view rootDefaultsKey = "rootPath";

  // `ownDefaults` answers for this process's own app (`ownBundleID`).
  QuorvoSiblings(QuorvoWorkspace& workspace, const platform::UserDefaults& ownDefaults,
                 std::string ownBundleID = bundleID(QuorvoApp::halvo), std::filesystem::path home = {});

  bool isRunning(const std::string& bundleID) const { return workspace_.isRunning(bundleID); }
  bool isRunning(QuorvoApp app) const { return isRunning(bundleID(app)); }
  std::optional<std::filesystem::path> appURL(QuorvoApp app) const;
  bool isInstalled(QuorvoApp app) const { return appURL(app).has_value(); }
  // halvo, vidlo, parlo order, the ones found.
  std::vector<QuorvoApp> installed() const;
  // completion(false) at once when it is not installed.
  void open(QuorvoApp app, std::function<void(bool)> completion = {});
  // The sibling's root (its "rootPath" when an absolute path, after "~" expansion, else
  // home/defaultRootRelativeToHome), then `named`. Nothing when it is not installed.
  std::optional<std::filesystem::path> dropFolder(QuorvoApp app, std::string_view named,
                                                  std::string_view defaultRootRelativeToHome) const;

 private:
  std::optional<std::string> siblingRootPath(QuorvoApp app) const;

  QuorvoWorkspace& workspace_;
  const platform::UserDefaults& ownDefaults_;
  std::string ownBundleID_;
  std::filesystem::path home_;
};

}  // namespace halvo
