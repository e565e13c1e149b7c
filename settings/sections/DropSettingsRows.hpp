#pragma once
// The Drop section's rows: the header card (who you are on Drop, your invite link), the
// receiving rows, the friends, blocked and name rows. Every value is read from the Drop
// store and every change handed to it; a change the store refuses shows its sentence as
// the row's problem line.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "drop/screens/DropNav.hpp"
#include "platform/Signal.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "ui/Views.hpp"

namespace halvo {

class DropStore;
namespace platform {
class RunLoop;
}

// What the Drop rows reach besides the store.
struct DropSettingsContext {
  DropStore* store = nullptr;
  platform::RunLoop* loop = nullptr;                          // where the store's calls run
  std::function<std::optional<std::string>()> email;          // the signed-in account's
  platform::Signal<std::optional<std::string>>* emails = nullptr;  // each change of it; none: not followed
  std::filesystem::path downloads;                            // the user's Downloads folder
  std::function<bool(const std::string& path)> open;          // shows a folder in the file manager
  std::function<void(const std::string& line)> log;
  DropNav* nav = nullptr;  // the Drop page's navigation; none: the page is opened where it stands
  bool operator==(const DropSettingsContext& o) const { return store == o.store && loop == o.loop && nav == o.nav; }
};

// Sets the Drop page's route on `nav`, then shows it on the notch; false (with one line)
// when no notch could show it.
bool openDropScreenFromSettings(DropNav* nav, const DropNav::Route& route, const std::function<void(const std::string&)>& log);

// "n friend(s) and m group(s)", then " · signed in as " and the e-mail when there is one.
std::string dropSettingsCountsLine(std::int64_t friends, std::int64_t groups, const std::optional<std::string>& email);
// "Nobody", one name, "A and B", or "A, B +n".
std::string alwaysSaveNamesText(const std::vector<std::string>& names);
std::string dropFriendStatusLine(const DropFriend& f);
std::string blockedCountText(std::int64_t n);

// The receiving-Mac row's control: a pick among the Macs, or a plain value.
struct DropReceivingChoice {
  std::vector<std::pair<std::string, std::string>> options;  // (name, title); empty: the value alone
  std::string selected;                                      // the receiving Mac's name
  std::string value;                                         // the text without a pick
  bool operator==(const DropReceivingChoice&) const = default;
  static DropReceivingChoice of(const DropSession& session);
};

struct DropSettingsHeader {
  DropSettingsContext c;
  ui::View body(ui::Ctx& ctx) const;
};

// One Drop row of the section by its entry: the receiving, sending, friends and name rows.
struct DropSettingsRow {
  SettingsEntryID entry;
  DropSettingsContext c;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
