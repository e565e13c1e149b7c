/*
 * Works out what to tell the settings about Chrome and opens Chrome or its store page on request.
 * PasswordsChromeHeard collects what the extension reported, with this run's facts under a lock
 * and one lasting flag in the user defaults. PasswordsBrowsersLive joins those facts with a
 * reading of the installed Chrome and ranks them into a single status. The reading can start a
 * process, so status() sends it to the worker and combines the facts after the wait. Opening the
 * store marks the tab as opened, which later turns the status to waiting.
 */
#include "passwords/models/PasswordsBrowsersLive.hpp"

#include "platform/UserDefaults.hpp"

namespace halvo {

// Steps over one lead byte and then its continuation bytes (10xxxxxx), counting code points. A
// two-byte letter followed by "1", cut to one character, gives 2 bytes. The result points into
// `text` and must not outlive it.
std::string_view utf8Head(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < chars; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::string keptVersionText(std::string_view reported) { return std::string(utf8Head(reported, kMaxReportedVersionChars)); }

void PasswordsChromeHeard::heard(PasswordsBrowser browser, std::string_view version) {
  if (browser != PasswordsBrowser::chrome) return;
  {
    // The lock covers now_ alone and is released before the defaults are written, so readers of
    // now() do not wait for that write.
    std::lock_guard held(lock_);
    now_.heardNow = true;
    if (!version.empty()) now_.heardVersion = keptVersionText(version);
  }
  defaults_.set(heardKey, platform::PlistValue(true));
}

void PasswordsChromeHeard::storeTabOpened() {
  std::lock_guard held(lock_);
  now_.storeTabOpened = true;
}

// Returns a copy taken under the lock, so the three facts belong together even while another
// thread reports.
PasswordsChromeHeard::Now PasswordsChromeHeard::now() const {
  std::lock_guard held(lock_);
  return now_;
}

bool PasswordsChromeHeard::heardBefore() const { return defaults_.boolForKey(heardKey).value_or(false); }

// The order of the tests is the ranking. Word from the extension in this run beats everything,
// even a Chrome that was not found. An opened store tab beats having been heard in an earlier run,
// which alone proves nothing about now and gives unknown.
PasswordsBrowsersStatus::Chrome PasswordsBrowsersLive::chromeStatus(const ChromeFacts& facts) {
  using C = PasswordsBrowsersStatus::Chrome::Case;
  // The version the extension reported wins over the installed one: heard "120" with "121"
  // installed shows "120".
  const std::string version = facts.heardVersion.value_or(facts.installedVersion.value_or(""));
  if (facts.heardThisRun) return {C::on, version};
  if (!facts.installed) return {C::notInstalled, ""};
  if (facts.storeTabOpened) return {C::waiting, version};
  if (facts.heardBefore) return {C::unknown, ""};
  return {C::notAdded, ""};
}

std::optional<std::string> PasswordsBrowsersLive::chromeURL() const {
  return seams_.chromeFile ? seams_.chromeFile() : std::nullopt;
}

namespace {
// Reads Chrome's entry and asks its program for the version: a process, so never on the loop.
PasswordsBrowsersLive::InstalledChrome readInstalledChromeOf(const PasswordsBrowsersLive::Seams& seams) {
  PasswordsBrowsersLive::InstalledChrome installed;
  installed.file = seams.chromeFile ? seams.chromeFile() : std::nullopt;
  // The version is asked for only when an entry was found, and is then cut to the same length as a
  // reported one.
  if (installed.file && seams.version) installed.version = seams.version(*installed.file);
  if (installed.version) installed.version = keptVersionText(*installed.version);
  return installed;
}
}  // namespace

PasswordsBrowsersLive::ChromeFacts PasswordsBrowsersLive::factsWith(const InstalledChrome& installed) const {
  const auto now = heard_.now();
  ChromeFacts f;
  f.heardThisRun = now.heardNow;
  f.heardVersion = now.heardVersion;
  f.storeTabOpened = now.storeTabOpened;
  f.installed = installed.file.has_value();
  f.installedVersion = installed.version;
  f.heardBefore = heard_.heardBefore();
  return f;
}

PasswordsBrowsersStatus PasswordsBrowsersLive::statusWith(const InstalledChrome& installed) const {
  PasswordsBrowsersStatus s;
  s.safari.kind = PasswordsBrowsersStatus::Safari::Case::unknown;
  s.chrome = chromeStatus(factsWith(installed));
  s.autoFill = PasswordsBrowsersStatus::AutoFill::unavailable;
  return s;
}

PasswordsBrowsersStatus PasswordsBrowsersLive::statusNow() const { return statusWith(readInstalledChromeOf(seams_)); }

platform::Task<std::optional<PasswordsBrowsersStatus>> PasswordsBrowsersLive::status() const {
  // The worker gets its own copy of the readers, so it never reaches into this object.
  auto read = [seams = seams_] { return readInstalledChromeOf(seams); };
  // The object must outlive this wait, because statusWith runs on it afterwards. What the
  // extension says during the wait still counts, as heard_ is read only then.
  auto installed = co_await platform::onWorker(work_, std::move(read));
  co_return statusWith(installed);
}

void PasswordsBrowsersLive::launchChrome(const std::string& file, const std::vector<std::string>& uris,
                                         std::string_view failed) const {
  // A missing launcher is treated as a failed start, so the log line appears either way.
  const auto error = seams_.launch ? seams_.launch(file, uris) : std::optional<std::string>("nothing starts programs here");
  if (error) log(std::string(failed) + " (" + *error + ")");
}

void PasswordsBrowsersLive::openChrome() const {
  const auto file = chromeURL();
  if (!file) {
    log("Halvo Passwords: Chrome did not open (no Chrome on this Mac)");
    return;
  }
  launchChrome(*file, {}, "Halvo Passwords: Chrome did not open");
}

bool PasswordsBrowsersLive::openChromeStore() {
  // Comes before the search for Chrome, so the setting is switched on even when no Chrome is
  // found.
  if (seams_.enableChromium) seams_.enableChromium();
  const auto file = chromeURL();
  if (!file) {
    log("Halvo Passwords: Chrome did not open (no Chrome on this Mac)");
    return false;
  }
  if (seams_.chromeStoreURL) {
    launchChrome(*file, {*seams_.chromeStoreURL}, "Halvo Passwords: the Chrome Web Store tab did not open");
    // From here chromeStatus answers waiting for an installed Chrome until the extension speaks in
    // this run.
    heard_.storeTabOpened();
    return true;
  }
  launchChrome(*file, {}, "Halvo Passwords: Chrome did not open");
  log("Halvo Passwords: opened Chrome, not the store (no Chrome Web Store listing yet; add the extension by hand)");
  return false;
}

void PasswordsBrowsersLive::openSafariSettings() const {
  log("Halvo Passwords: Safari Settings did not open (no Safari on this computer)");
}

void PasswordsBrowsersLive::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
}

}  // namespace halvo
