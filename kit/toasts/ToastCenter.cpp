#include "kit/toasts/ToastCenter.hpp"

#include <chrono>

#include "platform/RunLoop.hpp"

namespace halvo {

ToastSchedule mainQueueScheduler(platform::RunLoop& loop) {
  return [&loop](double seconds, std::function<void()> callback) {
    (void)loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                     std::move(callback));
  };
}

std::shared_ptr<ToastCenter> ToastCenter::make(double showsFor, ToastSchedule schedule) {
  return std::make_shared<ToastCenter>(showsFor, std::move(schedule));
}

void ToastCenter::say(std::string message) {
  const std::int64_t id = issued_.peek() + 1;
  issued_.set(id);
  current_.set(Item{id, std::move(message)});
  if (!schedule_) return;
  std::weak_ptr<ToastCenter> weak = weak_from_this();
  schedule_(showsFor_, [weak, id] {
    auto self = weak.lock();
    if (self && self->current_.peek() && self->current_.peek()->id == id) self->current_.set(std::nullopt);
  });
}

std::shared_ptr<UndoOffer> UndoOffer::make(std::weak_ptr<ToastCenter> center, ToastSchedule schedule) {
  return std::make_shared<UndoOffer>(std::move(center), std::move(schedule));
}

void UndoOffer::offer(std::string message, std::string action, std::function<void()> perform) {
  if (auto center = center_.lock()) center->dismiss();
  const std::int64_t id = ++issued_;
  current_.set(Item{id, std::move(message), std::move(action)});
  perform_ = std::move(perform);
  if (!schedule_) return;
  std::weak_ptr<UndoOffer> weak = weak_from_this();
  schedule_(lasts, [weak, id] {
    auto self = weak.lock();
    if (self && self->current_.peek() && self->current_.peek()->id == id) self->end();
  });
}

void UndoOffer::accept() {
  if (!current_.peek()) return;
  current_.set(std::nullopt);
  if (perform_) {
    auto held = std::move(perform_);
    perform_ = nullptr;
    held();
  }
}

void UndoOffer::end() {
  current_.set(std::nullopt);
  perform_ = nullptr;
}

ShellToasts ShellToasts::make(ToastSchedule schedule) {
  ShellToasts t;
  t.center = ToastCenter::make(ToastCenter::notchShowsFor, schedule);
  t.undo = UndoOffer::make(t.center, std::move(schedule));
  return t;
}

ShellToasts::Showing ShellToasts::showing() const {
  if (auto t = center->current()) return {Showing::Kind::toast, t, std::nullopt};
  if (auto o = undo->current()) return {Showing::Kind::offer, std::nullopt, o};
  return {};
}

}  // namespace halvo
