#include "notch/notices/ReviewNudgerLive.hpp"

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"

namespace halvo {


ReviewNudgerLive::ReviewNudgerLive(std::shared_ptr<QuorvoReviewAsk> ask, Checks checks,
                                   std::function<void(const std::string&)> log)
    : ask_(std::move(ask)), checks_(std::move(checks)), log_(std::move(log)) {}

ReviewNudgerLive::~ReviewNudgerLive() {
  first_.cancel();
  every_.cancel();
}

void ReviewNudgerLive::log(const std::string& line) const {
  if (log_) log_(line);
  else platform::Log::line(line);
}

bool ReviewNudgerLive::decide(bool signedIn, platform::UserDefaults&, QuorvoReviewAsk& ask) {
  return signedIn && ask.shouldAsk();
}

std::optional<std::string> ReviewNudgerLive::eventBody(QuorvoReviewAsk::Event event, const std::string& installID) {
  if (installID.empty()) return std::nullopt;
  return nlohmann::json{{"app", "halvo"}, {"event", std::string(toString(event))}, {"install", installID}}.dump();
}

void ReviewNudgerLive::completed(QuorvoReviewAsk::Event event, const HttpResult& result) {
  std::string line = "Halvo review: the ";
  line += std::string(toString(event));
  line += " event ";
  if (result.status && *result.status >= 200 && *result.status < 300) {
    line += "was sent";
  } else if (result.status) {
    line += "was refused (status ";
    line += std::to_string(*result.status);
    line += ")";
  } else {
    line += "did not go (";
    line += result.error.value_or("no answer");
    line += ")";
  }
  log(line);
}

void ReviewNudgerLive::start(platform::RunLoop& loop) {
  first_.cancel();
  every_.cancel();
  first_ = loop.after(kFirstCheck, [this] { check(); });
  every_ = loop.every(kCheckEvery, [this] { check(); });
}

void ReviewNudgerLive::check() {
  if (!ask_ || !ask_->shouldNudge()) return;
  if (checks_.mayAsk && !checks_.mayAsk()) return;
  if (checks_.panelClosed && !checks_.panelClosed()) return;
  ask_->noteNudged();
  if (checks_.openCard) checks_.openCard();
}

std::shared_ptr<QuorvoReviewAsk> sharedReviewAsk(platform::UserDefaults* defaults) {
  static std::shared_ptr<QuorvoReviewAsk> ask;
  if (!ask && defaults)
    ask = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [] { return std::chrono::system_clock::now(); });
  return ask;
}

}  // namespace halvo
