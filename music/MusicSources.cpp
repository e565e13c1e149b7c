/*
 * Sorts app ids into players and browsers, applies a source rule to them, and words the captions,
 * app names and failures. A rule's blocks() may ask isBrowser, which checks the player list first,
 * then the browser set it was handed, then the built-in one. The id sets are built on first use
 * and not changed afterwards, so callers may keep the references. A MusicTrouble comes from one of
 * the makers, and failure() splits it into log fields together with the sentence from message().
 */
#include "music/MusicSources.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <mutex>

#include "platform/UnicodeText.hpp"

namespace halvo {

// Ids match exactly, case included, which is why com.spotify.client and com.spotify.Client both
// stand here. An id listed here passes over the browser tests in isBrowser.
const std::set<std::string>& musicAppIdentifiers() {
  static const std::set<std::string> ids = {
      "com.apple.Music", "com.apple.iTunes", "com.spotify.client", "com.apple.podcasts", "com.apple.TV",
      "com.tidal.desktop", "com.amazon.music", "com.deezer.deezer-desktop", "com.apple.QuickTimePlayerX",
      "org.videolan.vlc", "io.iina", "com.colliderli.iina", "com.coppertino.Vox", "com.audirvana.Audirvana-Studio",
      "com.plexamp.Plexamp", "com.roon.Roon", "com.apple.Books",
      // The same programs on Linux.
      "spotify", "com.spotify.Client", "vlc", "org.videolan.VLC", "tidal-hifi", "com.mastermindzh.tidal-hifi",
      "plexamp", "com.plexamp.Plexamp.desktop", "deezer-desktop", "dev.aunetx.deezer"};
  return ids;
}

const std::set<std::string>& knownBrowserIdentifiers() {
  static const std::set<std::string> ids = {
      "com.apple.Safari", "com.apple.SafariTechnologyPreview", "com.google.Chrome", "com.google.Chrome.beta",
      "com.google.Chrome.dev", "com.google.Chrome.canary", "org.chromium.Chromium", "org.mozilla.firefox",
      "org.mozilla.firefoxdeveloperedition", "org.mozilla.nightly", "com.microsoft.edgemac",
      "com.microsoft.edgemac.Beta", "com.brave.Browser", "com.brave.Browser.beta", "company.thebrowser.Browser",
      "company.thebrowser.dia", "com.operasoftware.Opera", "com.operasoftware.OperaGX", "com.vivaldi.Vivaldi",
      "app.zen-browser.zen", "com.kagi.kagimacOS", "ai.perplexity.comet", "com.sigmaos.sigmaos.macos",
      "org.torproject.torbrowser", "net.waterfox.waterfox", "com.duckduckgo.macos.browser", "com.openai.atlas",
      // The same programs' desktop entries on Linux.
      "firefox", "firefox-esr", "firefox-developer-edition", "chromium", "chromium-browser", "google-chrome",
      "google-chrome-beta", "google-chrome-unstable", "microsoft-edge", "microsoft-edge-beta", "brave-browser",
      "brave-browser-beta", "opera", "vivaldi-stable", "torbrowser", "org.torproject.torbrowser-launcher",
      "waterfox", "zen", "com.microsoft.Edge", "com.opera.Opera", "com.vivaldi.Vivaldi.desktop"};
  return ids;
}

namespace {
// The strict comparison leaves a bare .desktop alone, so a non-empty id never becomes empty.
// firefox.desktop loses its last 8 bytes and leaves firefox.
std::string withoutDesktopSuffix(std::string id) {
  constexpr std::string_view suffix = ".desktop";
  if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
    id.resize(id.size() - suffix.size());
  return id;
}
}  // namespace

const std::set<std::string>& browserIdentifiers() {
  // The lambda runs on the first call only: a browser installed later is missing until the next
  // start, unless the built-in list has it.
  static const std::set<std::string> ids = [] {
    std::set<std::string> found;
    // The list and a reference to each entry are owned here, and g_list_free_full releases both.
    // Each id belongs to its entry, so it is copied before that.
    GList* apps = g_app_info_get_all_for_type("x-scheme-handler/https");
    for (GList* a = apps; a; a = a->next) {
      const char* id = g_app_info_get_id(G_APP_INFO(a->data));
      if (id && *id) found.insert(withoutDesktopSuffix(id));
    }
    g_list_free_full(apps, g_object_unref);
    // A player may also register for https links and must not become a browser by that. The known
    // browsers go in even when the desktop reports no handlers.
    for (const auto& m : musicAppIdentifiers()) found.erase(m);
    found.insert(knownBrowserIdentifiers().begin(), knownBrowserIdentifiers().end());
    return found;
  }();
  return ids;
}

bool isBrowser(const std::string& b, const std::set<std::string>& browsers) {
  if (musicAppIdentifiers().contains(b)) return false;
  if (b.starts_with("com.apple.WebKit.")) return true;
  auto test = [&](const std::set<std::string>& set) {
    if (set.contains(b)) return true;
    // com.google.Chrome.helper counts through com.google.Chrome, but com.google.Chromebook does
    // not, since a dot must follow the entry. The size test asks for something after that dot and
    // keeps the index in range.
    for (const auto& e : set)
      if (b.size() > e.size() + 1 && b.starts_with(e) && b[e.size()] == '.') return true;
    return false;
  };
  return test(browsers) || test(knownBrowserIdentifiers());
}

// musicAppsOnly turns away just what isBrowser recognises, so an unknown id passes. chosen
// compares whole ids: ignoring com.google.Chrome leaves com.google.Chrome.beta allowed.
bool MusicSourceRule::blocks(const std::string& b) const {
  switch (filter) {
    case MusicSourceFilter::all: return false;
    case MusicSourceFilter::musicAppsOnly: return isBrowser(b, browsers);
    case MusicSourceFilter::chosen: return ignored.contains(b);
  }
  return false;
}

std::optional<std::vector<std::string>> addingSeenSource(const std::string& b, const std::vector<std::string>& seen) {
  if (b.empty()) return std::nullopt;
  for (const auto& s : seen)
    if (s == b) return std::nullopt;
  auto out = seen;
  out.push_back(b);
  // New ids go to the end, so the oldest leave first: 24 stored plus one makes 25 and drops one. A
  // longer stored list is cut too: 30 becomes 31 and loses 7.
  if (out.size() > kSourcesSeenKept) out.erase(out.begin(), out.end() - static_cast<long>(kSourcesSeenKept));
  return out;
}

// tidal-hifi becomes Tidal-Hifi. Letters inside a word are lowered, so QuickTimePlayerX becomes
// Quicktimeplayerx, and a digit opens no new word: mp3player gives Mp3player.
std::string capitalisedLastComponent(const std::string& id) {
  const auto dot = id.rfind('.');
  std::string last = dot == std::string::npos ? id : id.substr(dot + 1);
  // Word by word in any script: a word starts after what is neither a letter nor a digit.
  std::string out;
  bool start = true;
  for (std::size_t at = 0; at < last.size();) {
    const std::size_t from = at;
    // The loop has no step of its own, so this call must move the index forward even on bytes it
    // cannot decode. Those are copied unchanged and end the word.
    const auto c = platform::nextCodePoint(last, at);
    if (!c) {
      out.append(last, from, at - from);
      start = true;
      continue;
    }
    if (platform::isLetter(*c)) {
      std::string letter;
      platform::appendCodePoint(letter, *c);
      if (start) {
        std::string up;
        platform::appendCodePoint(up, platform::simpleUppercase(*c));
        out += up;
      } else {
        out += platform::lowercased(letter);
      }
    } else {
      out.append(last, from, at - from);
    }
    start = !platform::isLetterOrDecimalDigit(*c);
  }
  return out;
}

std::string appDisplayName(const std::string& id) {
  if (id.empty()) return {};
  const std::string desktop = id + ".desktop";
  // Null means that no such desktop entry could be loaded. The display name belongs to info, so it
  // is copied before the unref.
  if (GDesktopAppInfo* info = g_desktop_app_info_new(desktop.c_str())) {
    std::string name;
    if (const char* n = g_app_info_get_display_name(G_APP_INFO(info))) name = n;
    g_object_unref(info);
    if (!name.empty()) return name;
  }
  return capitalisedLastComponent(id);
}

namespace {
// Trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  if (!s || platform::isBlank(*s)) return std::nullopt;
  return std::string(platform::trimmed(*s));
}
}  // namespace

// A title of spaces counts as missing: with the app VLC the result is VLC.
std::string nowPlayingTitle(const std::optional<std::string>& title, const std::optional<std::string>& app) {
  if (auto t = trimmed(title)) return *t;
  if (auto a = trimmed(app)) return *a;
  return "Now playing";
}

std::string outputLabel(const std::optional<std::string>& device, const std::optional<std::string>& app) {
  const auto d = trimmed(device), a = trimmed(app);
  if (d && a) return "Playing on " + *d + " from " + *a;
  if (d) return "Playing on " + *d;
  if (a) return "Playing from " + *a;
  return "Sound output";
}

std::string quotedName(std::string_view name) {
  std::string out = "\u2039";
  // Each mark takes three bytes in UTF-8, hence the steps of three. Near the end substr returns
  // fewer bytes, which match neither mark. a‹b comes out as ‹a<b›.
  for (std::size_t i = 0; i < name.size();) {
    if (name.substr(i, 3) == "\u2039") {
      out += '<';
      i += 3;
    } else if (name.substr(i, 3) == "\u203A") {
      out += '>';
      i += 3;
    } else {
      out += name[i++];
    }
  }
  return out + "\u203A";
}

// The makers fill the fields by position, and four strings stand in a row: reordering the struct's
// members would still compile but mix up the texts. Fields a kind does not use stay empty.
MusicTrouble MusicTrouble::automationDenied(std::string app, std::string doing, std::string why) {
  return {Kind::automationDenied, std::move(app), std::move(doing), std::move(why), {}, 0};
}
MusicTrouble MusicTrouble::noAnswer(std::string app, std::string doing, std::string why) {
  return {Kind::noAnswer, std::move(app), std::move(doing), std::move(why), {}, 0};
}
MusicTrouble MusicTrouble::outputSwitch(std::string device, std::int32_t status) {
  return {Kind::outputSwitch, {}, {}, {}, std::move(device), status};
}
MusicTrouble MusicTrouble::volumeFailed(std::string why) { return {Kind::volume, {}, {}, std::move(why), {}, 0}; }
MusicTrouble MusicTrouble::launchFailed(std::string app, std::string why) {
  return {Kind::launch, std::move(app), {}, std::move(why), {}, 0};
}

std::string MusicTrouble::message() const {
  switch (kind) {
    case Kind::automationDenied: return "Halvo isn't allowed to control " + app + ".";
    case Kind::noAnswer: return app + " didn't answer. Try again.";
    case Kind::outputSwitch: return "Couldn't switch the sound to " + device + ".";
    case Kind::volume: return "Couldn't change the volume.";
    case Kind::launch: return "Couldn't open " + app + ".";
  }
  return {};
}

MusicTrouble::Failure MusicTrouble::failure() const {
  // area and sentence are set for every kind, and the switch adds what and why. A launch failure
  // of VLC has the what "opening VLC failed".
  Failure f{"music", {}, {}, message()};
  switch (kind) {
    case Kind::automationDenied:
      f.what = doing + " failed";
      f.why = "Automation for " + app + " is off: " + why;
      break;
    case Kind::noAnswer:
      f.what = doing + " failed";
      f.why = why;
      break;
    case Kind::outputSwitch:
      f.what = "switching the sound output to " + quotedName(device) + " failed";
      f.why = "Core Audio answered " + std::to_string(status);
      break;
    case Kind::volume:
      f.what = "setting the volume failed";
      f.why = why;
      break;
    case Kind::launch:
      f.what = "opening " + app + " failed";
      f.why = why;
      break;
  }
  return f;
}

std::string MusicTrouble::logLine() const {
  const auto f = failure();
  return "Halvo " + f.area + ": " + f.what + " (" + f.why + ")";
}

}  // namespace halvo
