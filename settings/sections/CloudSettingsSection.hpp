#pragma once
// The settings window's Cloud section: the account's state notice, storage and the month's
// reading, Recently deleted, Download everything (its sheet over the section while the
// export centre shows it), the two keeping switches, the recovery key, the closing promise
// and the pointer to account deletion.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudWire.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CloudExportCenter;
class CloudStore;
class CodesSyncModel;
namespace platform {
class RunLoop;
class UserDefaults;
}

// What the Cloud block shows, built from the account's record each time it is drawn.
struct CloudSettingsWords {
  std::optional<CloudScreenRules::Storage> bar;
  std::optional<CloudScreenRules::Reading> reading;
  std::string trash;
  std::string exportDetail;
  std::optional<CloudLockedDrop> state;
  bool operator==(const CloudSettingsWords&) const = default;
  static CloudSettingsWords of(const CloudWire::Me& me, std::int64_t nowMs, std::string_view timeZone);
};

struct CloudSettingsSection {
  CloudStore* store = nullptr;
  CloudExportCenter* exports = nullptr;
  platform::UserDefaults* defaults = nullptr;  // the standard user defaults the two switches write
  platform::RunLoop* loop = nullptr;
  std::function<std::int64_t()> nowMs;
  std::shared_ptr<CodesSyncModel> sync;
  std::string host;  // the Cloud service's host name
  // The settings window at a section by its raw name ("account", "codes", "cloud").
  std::function<void(const std::string&)> openSettings;
  std::function<void()> writeToUs;
  std::function<void(const std::filesystem::path&)> showFolder;
  std::function<void(const std::string&)> log;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
