#pragma once
// The toast and the undo offer of one notch. Each message gets a fresh number; the timer
// that ends it is never cancelled but ends it only while that number is still the
// current one, so a newer message replaces an older one at once and lives its full time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ui/Environment.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

// Runs a callback once on the main thread after a delay in seconds.
using ToastSchedule = std::function<void(double seconds, std::function<void()> callback)>;
ToastSchedule mainQueueScheduler(platform::RunLoop& loop);

class ToastCenter : public platform::Observable, public std::enable_shared_from_this<ToastCenter> {
 public:
  struct Item {
    std::int64_t id = 0;
    std::string message;
    bool operator==(const Item&) const = default;
  };
  // How long the toast of a notch stays, seconds.
  static constexpr double notchShowsFor = 1.9;

  static std::shared_ptr<ToastCenter> make(double showsFor, ToastSchedule schedule);
  ToastCenter(double showsFor, ToastSchedule schedule) : showsFor_(showsFor), schedule_(std::move(schedule)) {}

  void say(std::string message);
  void dismiss() { current_.set(std::nullopt); }
  std::optional<Item> current() const { return current_.get(); }
  std::int64_t issued() const { return issued_.get(); }
  double showsFor() const { return showsFor_; }

 private:
  platform::Published<std::optional<Item>> current_;
  platform::Published<std::int64_t> issued_{0};
  double showsFor_;
  ToastSchedule schedule_;
};

class UndoOffer : public platform::Observable, public std::enable_shared_from_this<UndoOffer> {
 public:
  struct Item {
    std::int64_t id = 0;
    std::string message;  // what was done
    std::string action;   // the button's label, such as "Undo"
    bool operator==(const Item&) const = default;
  };
  // How long an offer stays, seconds.
  static constexpr double lasts = 5;

  static std::shared_ptr<UndoOffer> make(std::weak_ptr<ToastCenter> center, ToastSchedule schedule);
  UndoOffer(std::weak_ptr<ToastCenter> center, ToastSchedule schedule)
      : center_(std::move(center)), schedule_(std::move(schedule)) {}

  // Makes the offer pending (dismissing the toast); an earlier offer's action is dropped.
  void offer(std::string message, std::string action, std::function<void()> perform);
  // Runs the pending action once and ends the offer; nothing when none is pending.
  void accept();
  // Ends the offer without running its action.
  void end();
  std::optional<Item> current() const { return current_.get(); }
  bool hasPerform() const { return static_cast<bool>(perform_); }
  std::int64_t issued() const { return issued_; }

 private:
  platform::Published<std::optional<Item>> current_;
  std::function<void()> perform_;
  std::int64_t issued_ = 0;
  std::weak_ptr<ToastCenter> center_;
  ToastSchedule schedule_;
};

// The toast centre and undo offer of one notch, made together.
struct ShellToasts {
  std::shared_ptr<ToastCenter> center;
  std::shared_ptr<UndoOffer> undo;

  struct Showing {
    enum class Kind { none, toast, offer };
    Kind kind = Kind::none;
    std::optional<ToastCenter::Item> toast;
    std::optional<UndoOffer::Item> offer;
    bool operator==(const Showing&) const = default;
  };

  static ShellToasts make(ToastSchedule schedule);
  // A toast wins over a pending offer; reads the offer only when no toast shows.
  Showing showing() const;
  bool operator==(const ShellToasts&) const = default;
};

namespace kitenv {
// The notch's undo offer, so screens can offer an undo without being handed the pair.
inline const ui::EnvKey<std::shared_ptr<UndoOffer>> undoOffer{"undoOffer", nullptr};
}  // namespace kitenv

}  // namespace halvo
