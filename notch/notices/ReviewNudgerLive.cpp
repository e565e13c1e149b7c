#include "notch/notices/ReviewNudgerLive.hpp"

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"

namespace halvo {


ReviewNudgerLive::ReviewNudgerLive(std::shared_ptr<LiveActivityCoordinator> activities,
                                   std::shared_ptr<QuorvoReviewAsk> ask, Checks checks,
                                   std::function<void(const std::string&)> log)
    : activities_(std::move(activities)), ask_(std::move(ask)), checks_(std::move(checks)), log_(std::move(log)) {}

std::shared_ptr<ReviewNudgerLive> ReviewNudgerLive::make(std::shared_ptr<LiveActivityCoordinator> activities,
                                                         std::shared_ptr<QuorvoReviewAsk> ask, Checks checks,
                                                         std::function<void(const std::string&)> log) {
  auto coordinator = activities;
  auto nudger = std::make_shared<ReviewNudgerLive>(std::move(activities), std::move(ask), std::move(checks), std::move(log));
  if (coordinator)
    coordinator->registerProvider<ReviewNudgerLive>(
        activityIDs(), nudger,
        [](ReviewNudgerLive& n, const ActivityAction& a, const LiveActivity& l) { return n.handle(a, l); });
  return nudger;
}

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
  if (!activities_) {
    if (checks_.openCard) checks_.openCard();
    return;
  }
  LiveActivity nudge;
  nudge.id = std::string(kActivityID);
  nudge.content = ActivityContent::ReviewNudge{};
  activities_->post(nudge);
}

ActivityOutcome ReviewNudgerLive::handle(const ActivityAction& action, const LiveActivity& activity) {
  const auto* plain = std::get_if<ActivityAction::Plain>(&action.value);
  if (!plain) return ActivityOutcome::refused("a review nudge has no such action");
  switch (*plain) {
    case ActivityAction::Plain::openTarget:
      if (activities_) activities_->end(activity.id);
      if (checks_.openCard) checks_.openCard();
      return ActivityOutcome::acted();
    case ActivityAction::Plain::later:
      if (activities_) activities_->end(activity.id);
      if (ask_) ask_->later();
      return ActivityOutcome::acted();
    case ActivityAction::Plain::dismiss:
    case ActivityAction::Plain::hide:
      if (activities_) activities_->end(activity.id);
      return ActivityOutcome::acted();
    default: return ActivityOutcome::refused("a review nudge has no such action");
  }
}

std::shared_ptr<QuorvoReviewAsk> sharedReviewAsk(platform::UserDefaults* defaults) {
  static std::shared_ptr<QuorvoReviewAsk> ask;
  if (!ask && defaults)
    ask = std::make_shared<QuorvoReviewAsk>(QuorvoApp::halvo, *defaults, [] { return std::chrono::system_clock::now(); });
  return ask;
}

}  // namespace halvo
