#include "features/siblings/QuorvoDoors.hpp"

#include <memory>

#include "features/siblings/RecorderMonitors.hpp"
#include "features/siblings/SiblingAppTexts.hpp"

namespace halvo {

std::string QuorvoDoors::webPage(QuorvoApp app) {
  return std::string(app == QuorvoApp::vidlo ? kVidloPage : kParloPage);
}

void QuorvoDoors::record(ParloRecMonitor& monitor) const {
  if (requestRecord) requestRecord(monitor);
  else monitor.requestRecord();
}

QuorvoDoors QuorvoDoors::live(Live seams) {
  auto s = std::make_shared<const Live>(std::move(seams));
  QuorvoDoors d;
  d.defaults = s->defaults;
  d.facts = [s](QuorvoApp app) { return QuorvoFacts{app, s->appURL && s->appURL(app).has_value()}; };
  d.openURL = [s](const std::string& url) {
    if (s->browse && s->browse(url)) return;
    if (s->log) s->log("Halvo quorvo: the browser would not open " + url + " (NSWorkspace refused it)");
  };
  d.openApp = [s, browse = d.openURL](QuorvoApp app) {
    if (auto found = s->appURL ? s->appURL(app) : std::nullopt) {
      if (s->launch) s->launch(*found);
      return;
    }
    const std::string name = SiblingAppTexts::appName(app);
    if (s->log)
      s->log("Halvo quorvo: Open " + name + " found no " + name + ".app on this Mac (Launch Services has none); opening its page instead");
    browse(webPage(app));
  };
  d.requestRecord = [](ParloRecMonitor& monitor) { monitor.requestRecord(); };
  return d;
}

}  // namespace halvo
