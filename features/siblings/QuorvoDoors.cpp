/*
 * Builds the set of callable doors from a few lower-level seams. live() moves the seams into one
 * shared block and the install facts into one shared cache, and the closures hold both by shared
 * pointer, so copies of the doors see the same facts. Reading a fact fills the cache, refresh
 * corrects it, and opening an app falls back to its web page.
 */
#include "features/siblings/QuorvoDoors.hpp"

#include <map>
#include <memory>

#include "features/siblings/RecorderMonitors.hpp"
#include "features/siblings/SiblingAppTexts.hpp"
#include "platform/Observation.hpp"

namespace halvo {

std::string QuorvoDoors::webPage(QuorvoApp app) {
  return std::string(app == QuorvoApp::vidlo ? kVidloPage : kParloPage);
}

void QuorvoDoors::record(ParloRecMonitor& monitor) const {
  if (requestRecord) requestRecord(monitor);
  else monitor.requestRecord();
}

namespace {

// Which siblings were found: each looked up the first time it is asked for (a lookup reads
// the desktop's entries, too slow for every drawing), again on a refresh.
struct QuorvoDoorsKnown {
  std::function<std::optional<std::filesystem::path>(QuorvoApp)> appURL;
  std::map<QuorvoApp, bool> installed;
  // Raised when a refresh finds a change; the facts' readers read it.
  platform::Published<int> changes{0};
  bool look(QuorvoApp app) const { return appURL && appURL(app).has_value(); }
  bool fact(QuorvoApp app) {
    // Read before the cache is consulted, so a reader depends on the counter whether its answer
    // was cached or new.
    changes.get();
    const auto it = installed.find(app);
    if (it != installed.end()) return it->second;
    return installed[app] = look(app);
  }
  // Only apps already asked about are looked up again; another gets its first lookup in fact().
  void refresh() {
    bool changed = false;
    for (auto& [app, here] : installed) {
      const bool now = look(app);
      changed = changed || now != here;
      here = now;
    }
    // Raised once, after every entry is updated, so a reader that responds sees the new facts
    // together; two apps appearing at once move it from 0 to 1.
    if (changed) changes.set(changes.peek() + 1);
  }
};

}  // namespace

QuorvoDoors QuorvoDoors::live(Live seams) {
  auto s = std::make_shared<const Live>(std::move(seams));
  auto known = std::make_shared<QuorvoDoorsKnown>();
  known->appURL = s->appURL;
  QuorvoDoors d;
  d.defaults = s->defaults;
  d.facts = [known](QuorvoApp app) { return QuorvoFacts{app, known->fact(app)}; };
  d.refresh = [known] { known->refresh(); };
  d.openURL = [s](const std::string& url) {
    if (s->browse && s->browse(url)) return;
    if (s->log) s->log("Halvo quorvo: the browser would not open " + url + " (NSWorkspace refused it)");
  };
  d.log = s->log;
  d.launchFound = [s](QuorvoApp app) {
    // Looks afresh instead of using the cache, so an app installed since the last refresh is still
    // found.
    const auto found = s->appURL ? s->appURL(app) : std::nullopt;
    if (!found) return false;
    if (s->launch) s->launch(*found);
    return true;
  };
  // Copies the two doors as they stand here, so both must be set first, and replacing them later
  // on the result does not alter openApp.
  d.openApp = [s, browse = d.openURL, launchFound = d.launchFound](QuorvoApp app) {
    if (launchFound(app)) return;
    const std::string name = SiblingAppTexts::appName(app);
    if (s->log)
      s->log("Halvo quorvo: Open " + name + " found no " + name + ".app on this Mac (Launch Services has none); opening its page instead");
    browse(webPage(app));
  };
  d.requestRecord = [](ParloRecMonitor& monitor) { monitor.requestRecord(); };
  return d;
}

}  // namespace halvo
