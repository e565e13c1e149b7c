/*
 * Writes, refreshes and deletes one native-messaging manifest per row of a fixed browser table and
 * reports an outcome for each row. apply chooses between writeAll and removeAll; both walk
 * browsers(), collect the reports and store them at the end for reports() to copy out. writeAll
 * renders the text once, then takes each browser through the installed check, the policy check and
 * a comparison with the file on disk before it writes. Folders, policy values, the switch and
 * logging come in through Seams, which liveSeams fills from the real system. lock_ guards only the
 * stored reports, not the files.
 */
#include "passwords/bridge/PasswordsChromiumHostManifests.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/DurableFile.hpp"
#include "platform/Paths.hpp"
#include "platform/JsonText.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Json = nlohmann::json;

namespace {

// Slashes are escaped in a second pass over the finished JSON string, so a/b becomes a\/b. Both
// forms parse to the same value, but writeAll compares bytes, so dropping the pass would have
// manifests already on disk rewritten.
std::string jsonText(std::string_view s) {
  std::string out = platform::jsonText(Json(std::string(s)));
  std::string escaped;
  for (char c : out) {
    if (c == '/') escaped += "\\/";
    else escaped += c;
  }
  return escaped;
}

// None means the file could not be opened, which writeAll treats like a missing one; an empty file
// gives an empty string instead.
std::optional<std::string> readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

PasswordsChromiumHostManifests::PasswordsChromiumHostManifests(Seams seams, std::string pinnedExtensionID)
    : seams_(std::move(seams)), pinned_(std::move(pinnedExtensionID)) {}

// One row per profile folder, not per PasswordsBrowser: the three Chrome channels share a value
// and a policy folder, yet each gets its own manifest. Reports follow this order. A row with an
// empty folder stays in the reports, as notInstalled from writeAll and unchanged from removeAll.
const std::vector<PasswordsChromiumHostManifests::Browser>& PasswordsChromiumHostManifests::browsers() {
  static const std::vector<Browser> table{
      {"Chrome", "google-chrome", "/etc/opt/chrome/policies/managed", PasswordsBrowser::chrome},
      {"Chrome Beta", "google-chrome-beta", "/etc/opt/chrome/policies/managed", PasswordsBrowser::chrome},
      {"Chrome Canary", "google-chrome-unstable", "/etc/opt/chrome/policies/managed", PasswordsBrowser::chrome},
      {"Chromium", "chromium", "/etc/chromium/policies/managed", PasswordsBrowser::chromium},
      {"Edge", "microsoft-edge", "/etc/opt/edge/policies/managed", PasswordsBrowser::edge},
      {"Brave", "BraveSoftware/Brave-Browser", "/etc/brave/policies/managed", PasswordsBrowser::brave},
      {"Vivaldi", "vivaldi", "/etc/opt/vivaldi/policies/managed", PasswordsBrowser::vivaldi},
      // Arc has no Linux build.
      {"Arc", "", "", PasswordsBrowser::arc},
  };
  return table;
}

// Callers test for an empty folder first: with one, the path would land directly below the config
// folder. Chromium looks a host up by its name, so the file name has to match the manifest's
// "name".
std::filesystem::path PasswordsChromiumHostManifests::manifestPath(const Browser& b) const {
  return seams_.configFolder / b.folder / "NativeMessagingHosts" / (std::string(hostName) + ".json");
}

bool PasswordsChromiumHostManifests::isPinnedOrigin(const std::optional<std::string>& origin) const {
  // An exact match, trailing slash included. The string has to stay the same as the origin built
  // in manifestText, or the browser would admit an extension that this check refuses.
  return origin && *origin == "chrome-extension://" + pinned_ + "/";
}

// Layout matters as much as content, because writeAll takes a file as unchanged only when its
// bytes equal this text; there is no newline at the end. A missing hostPath would give an empty
// path, but writeAll returns before rendering in that case.
std::string PasswordsChromiumHostManifests::manifestText() const {
  const std::string origin = "chrome-extension://" + pinned_ + "/";
  return "{\n  \"allowed_origins\" : [\n    " + jsonText(origin) + "\n  ],\n  \"description\" : " + jsonText("Halvo Passwords") +
         ",\n  \"name\" : " + jsonText(hostName) + ",\n  \"path\" : " + jsonText(seams_.hostPath.value_or("")) +
         ",\n  \"type\" : " + jsonText("stdio") + "\n}";
}

// Gives the short reason used in reports and log lines. Codes outside these groups keep their
// number, so a missing folder (ENOENT) reads "errno 2" on Linux.
std::string PasswordsChromiumHostManifests::errorText(const std::error_code& e) {
  if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted) return "no permission to write the folder";
  if (e == std::errc::no_space_on_device) return "the disk is full";
  if (e == std::errc::read_only_file_system) return "the disk is read-only";
  return "errno " + std::to_string(e.value());
}

// Returns the reason a managed policy keeps the host from starting, or none. User-level hosts
// being switched off is decided first, so an allowlist entry cannot undo it. With the blocklist,
// the exact name in the allowlist wins: "*" blocked and hostName allowed gives none.
std::optional<std::string> PasswordsChromiumHostManifests::policyBlock(const Browser& b) const {
  if (!seams_.policy) return std::nullopt;
  if (auto user = seams_.policy("NativeMessagingUserLevelHosts", b); user && user->is_boolean() && !user->get<bool>())
    return "NativeMessagingUserLevelHosts is false";
  // A policy that is unset or not an array counts as an empty list, and entries that are not
  // strings are skipped.
  auto list = [&](const char* key) {
    std::vector<std::string> out;
    if (auto v = seams_.policy(key, b); v && v->is_array())
      for (const auto& x : *v)
        if (x.is_string()) out.push_back(x.get<std::string>());
    return out;
  };
  const auto blocked = list("NativeMessagingBlocklist"), allowed = list("NativeMessagingAllowlist");
  auto has = [](const std::vector<std::string>& l, std::string_view x) { return std::find(l.begin(), l.end(), x) != l.end(); };
  if ((has(blocked, "*") || has(blocked, hostName)) && !has(allowed, hostName)) return "NativeMessagingBlocklist names it";
  return std::nullopt;
}

std::vector<PasswordsChromiumHostManifests::Report> PasswordsChromiumHostManifests::writeAll() {
  auto log = [&](const std::string& l) {
    if (seams_.log) seams_.log(l);
  };
  std::vector<Report> out;
  // No manifest for any browser: each one's outcome says why, and one line.
  auto failAll = [&](std::string_view why, const std::string& line) {
    log("Halvo Passwords: native host manifest not written (" + line + ")");
    for (const auto& b : browsers()) out.push_back({b, {Outcome::Case::failed, std::string(why)}});
    std::lock_guard l(lock_);
    reports_ = out;
    return out;
  };
  if (!seams_.hostPath) return failAll("no relay in this copy", "no relay in this copy of Halvo");
  // A manifest is JSON, which holds only UTF-8: a relay under a folder named in another
  // encoding would be written with replaced bytes, a path no browser could start.
  if (!platform::isValidUTF8(*seams_.hostPath))
    return failAll("the relay's path is not UTF-8", "the relay's path is not UTF-8, which a manifest cannot hold");
  const std::string text = manifestText();
  // From here on hostPath is set and valid UTF-8, which manifestText and this throwing parse rely
  // on.
  const Json wanted = Json::parse(text);
  for (const auto& b : browsers()) {
    std::error_code ec;
    // An existing profile folder is the sign that a browser is installed; nothing is created for
    // one that is absent.
    if (b.folder.empty() || !std::filesystem::is_directory(seams_.configFolder / b.folder, ec)) {
      out.push_back({b, {Outcome::Case::notInstalled, {}}});
      continue;
    }
    // Only skips the write: a manifest already in a blocked browser's folder stays as it is.
    if (auto reason = policyBlock(b)) {
      log("Halvo Passwords: native host blocked by policy (" + b.name + ": " + *reason + ")");
      out.push_back({b, {Outcome::Case::blockedByPolicy, *reason}});
      continue;
    }
    const auto path = manifestPath(b);
    const auto existing = readAll(path);
    if (existing && *existing == text) {
      out.push_back({b, {Outcome::Case::unchanged, {}}});
      continue;
    }
    Outcome outcome{Outcome::Case::written, {}};
    if (existing) {
      // Tells a moved Halvo from an edited file. The current path is put into the old manifest; if
      // it then equals the wanted one by value, only the path or the layout differed. Another
      // origin, an extra key or broken JSON leaves rewroteChanged. The false argument makes a
      // parse failure a discarded value instead of an exception.
      auto parsed = Json::parse(*existing, nullptr, false);
      outcome.kind = Outcome::Case::rewroteChanged;
      if (!parsed.is_discarded() && parsed.is_object()) {
        parsed["path"] = *seams_.hostPath;
        if (parsed == wanted) outcome.kind = Outcome::Case::rewroteMoved;
      }
    }
    // The folder and the file share ec, so a failure of either marks this browser as failed while
    // the loop goes on to the next.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!ec) {
      const platform::Bytes bytes(text.begin(), text.end());
      if (auto written = platform::writeDurably(path, bytes); !written) ec = written.error();
    }
    if (ec) {
      const auto why = errorText(ec);
      log("Halvo Passwords: native host manifest not written (" + b.name + ": " + why + ")");
      outcome = {Outcome::Case::failed, why};
    }
    out.push_back({b, outcome});
  }
  std::string names;
  int count = 0;
  bool moved = false, changed = false;
  for (const auto& r : out) {
    using C = Outcome::Case;
    const auto k = r.outcome.kind;
    // Counts the browsers that now hold the current manifest, untouched ones included: one written
    // and one unchanged are logged as "2 browsers".
    if (k != C::written && k != C::unchanged && k != C::rewroteMoved && k != C::rewroteChanged) continue;
    names += (names.empty() ? "" : ", ") + r.browser.name;
    ++count;
    moved = moved || k == C::rewroteMoved;
    changed = changed || k == C::rewroteChanged;
  }
  log("Halvo Passwords: native host manifest written (" + (names.empty() ? std::string("none installed") : names) + "; " +
      std::to_string(count) + " browser" + (count == 1 ? "" : "s") + (moved ? "; Halvo moved, path updated" : "") +
      (changed ? "; a changed file put back" : "") + ")");
  // Taken only after the file work and the log calls, so a log callback can call reports() without
  // deadlock.
  std::lock_guard l(lock_);
  reports_ = out;
  return out;
}

std::vector<PasswordsChromiumHostManifests::Report> PasswordsChromiumHostManifests::removeAll() {
  std::vector<Report> out;
  int removed = 0;
  for (const auto& b : browsers()) {
    std::error_code ec;
    const auto path = b.folder.empty() ? std::filesystem::path() : manifestPath(b);
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present and is removed. Neither policy nor hostPath is consulted here, so removal also works
    // in a copy without the relay.
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      out.push_back({b, {Outcome::Case::unchanged, {}}});
      continue;
    }
    if (std::filesystem::remove(path, ec) && !ec) {
      ++removed;
      out.push_back({b, {Outcome::Case::removed, {}}});
    } else {
      const auto why = errorText(ec);
      if (seams_.log) seams_.log("Halvo Passwords: native host manifest not removed (" + b.name + ": " + why + ")");
      out.push_back({b, {Outcome::Case::failed, why}});
    }
  }
  if (seams_.log)
    seams_.log("Halvo Passwords: native host manifests removed (" + std::to_string(removed) + "; Chrome is off in Settings)");
  std::lock_guard l(lock_);
  reports_ = out;
  return out;
}

std::vector<PasswordsChromiumHostManifests::Report> PasswordsChromiumHostManifests::apply() {
  // With no isEnabled seam, support counts as on.
  return (!seams_.isEnabled || seams_.isEnabled()) ? writeAll() : removeAll();
}

std::vector<PasswordsChromiumHostManifests::Report> PasswordsChromiumHostManifests::reports() const {
  // The copy is made under the lock, so a run finishing on another thread cannot change it midway.
  // Before the first run the list is empty.
  std::lock_guard l(lock_);
  return reports_;
}

PasswordsChromiumHostManifests::Seams PasswordsChromiumHostManifests::liveSeams(
    const std::filesystem::path& helpersFolder, std::function<bool()> isEnabled,
    std::function<void(const std::string&)> log) {
  Seams s;
  s.configFolder = platform::Paths::environmentFolder("XDG_CONFIG_HOME").value_or(platform::Paths::homeFolder() / ".config");
  const auto host = helpersFolder / "halvo-chromium-host";
  // Both tests are needed, since X_OK also passes for a folder that can be searched. If either
  // fails, hostPath stays unset and writeAll reports every browser as failed.
  if (::access(host.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(host)) s.hostPath = host.string();
  s.isEnabled = std::move(isEnabled);
  // Every JSON file of the managed folder, read each time: later files win, as Chromium merges them.
  s.policy = [](const std::string& key, const Browser& b) -> std::optional<Json> {
    std::error_code ec;
    if (b.policyFolder.empty() || !std::filesystem::is_directory(b.policyFolder, ec)) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(b.policyFolder, ec))
      if (e.path().extension() == ".json") files.push_back(e.path());
    // The directory iterator promises no order, and the loop below keeps the last value found.
    // With 10-a.json and 20-b.json both setting a key, the one in 20-b.json counts.
    std::sort(files.begin(), files.end());
    std::optional<Json> value;
    for (const auto& f : files)
      if (auto text = readAll(f)) {
        auto parsed = Json::parse(*text, nullptr, false);
        // The later value replaces the earlier one whole, so lists from two files are not joined.
        // A file that is not a JSON object is passed over.
        if (!parsed.is_discarded() && parsed.is_object() && parsed.contains(key)) value = parsed[key];
      }
    return value;
  };
  s.log = std::move(log);
  return s;
}

}  // namespace halvo
