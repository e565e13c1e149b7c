#include "notch/TourSession.hpp"

#include <array>

#include "platform/Log.hpp"

namespace halvo {

namespace {
constexpr std::array<std::pair<TourStep, std::string_view>, 5> kSteps{{
    {TourStep::openClose, "openClose"},
    {TourStep::pages, "pages"},
    {TourStep::editWidget, "editWidget"},
    {TourStep::shelfDrop, "shelfDrop"},
    {TourStep::agentCard, "agentCard"},
}};

PerPanel<TourSession>& registry() {
  static PerPanel<TourSession> table;
  return table;
}
}  // namespace

std::string_view toString(TourStep step) {
  for (const auto& [s, name] : kSteps)
    if (s == step) return name;
  return "openClose";
}

std::optional<TourStep> tourStepFromString(std::string_view text) {
  for (const auto& [s, name] : kSteps)
    if (name == text) return s;
  return std::nullopt;
}

const std::shared_ptr<TourSession>& TourSession::shared() {
  static const auto session = std::make_shared<TourSession>();
  return session;
}

void TourSession::registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<TourSession> session) {
  registry().set(panel, std::move(session));
}

std::shared_ptr<TourSession> TourSession::of(const NotchViewModel* panel) {
  if (auto own = registry().find(panel)) return own;
  return shared();
}

void TourSession::setRecord(std::optional<TourRecord> record) {
  if (record == record_) return;
  willChange_.emit();
  record_ = record;
}

void TourSession::start() {
  willChange_.emit();
  record_ = TourRecord{TourRecord::Status::running, TourStep::openClose};
  startedThisRun_ = true;
}

bool TourSession::whatsNewDue(bool) const { return false; }

void TourSession::coachCannotShow(const std::string& report) {
  if (!isRunning()) return;
  const int step = static_cast<int>(record_->step) + 1;
  platform::Log::line("Halvo tour: the coach card cannot show whole (" + report + "); the tour ends at step " +
            std::to_string(step));
  setRecord(TourRecord{TourRecord::Status::ended, record_->step});
}

}  // namespace halvo
