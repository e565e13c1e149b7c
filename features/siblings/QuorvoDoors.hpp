#pragma once
// How the recorder pages and transports reach outside the notch: whether an app is
// installed, opening a web page, launching a sibling (its web page when it is missing),
// Parlo's record ask, and the defaults their stored switches bind to. app/ makes the
// live doors; tests hand in their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

class ParloRecMonitor;
namespace platform {
class UserDefaults;
}

struct QuorvoFacts {
  QuorvoApp app = QuorvoApp::vidlo;
  bool installed = false;
  bool operator==(const QuorvoFacts&) const = default;
};

struct QuorvoDoors {
  std::function<QuorvoFacts(QuorvoApp)> facts;            // none: nothing is installed
  std::function<void(const std::string& url)> openURL;    // none: nothing opens
  std::function<void(QuorvoApp)> openApp;
  // Launches the sibling when it is on this machine; false when it is not (nothing opened).
  std::function<bool(QuorvoApp)> launchFound;
  std::function<void(const std::string& line)> log;       // none: not written
  std::function<void(ParloRecMonitor&)> requestRecord;    // none: the monitor's record ask
  platform::UserDefaults* defaults = nullptr;             // the arm switch; none: off, kept in the view
  // Looks again at which siblings are on this machine; what read `facts` redraws when one
  // came or went. None: the facts stay as they are.
  std::function<void()> refresh;

  // The web page of a sibling that is not on this machine.
  static constexpr std::string_view kVidloPage = "https://halvo.pro/vidlo";
  static constexpr std::string_view kParloPage = "https://halvo.pro/parlo";
  static std::string webPage(QuorvoApp app);

  QuorvoFacts factsOf(QuorvoApp app) const { return facts ? facts(app) : QuorvoFacts{app, false}; }
  void open(const std::string& url) const {
    if (openURL) openURL(url);
  }
  void launch(QuorvoApp app) const {
    if (openApp) openApp(app);
  }
  void record(ParloRecMonitor& monitor) const;

  // What the live doors stand on.
  struct Live {
    std::function<std::optional<std::filesystem::path>(QuorvoApp)> appURL;  // the installed app
    std::function<void(const std::filesystem::path&)> launch;               // no answer awaited
    std::function<bool(const std::string& url)> browse;                     // false: refused
    std::function<void(const std::string& line)> log;
    platform::UserDefaults* defaults = nullptr;
  };
  // Facts from the lookup, each looked up once and again on `refresh`; an app that is not
  // found opens its web page, with a line.
  static QuorvoDoors live(Live seams);
};

}  // namespace halvo
