#pragma once
// The toasts of the closed face of one screen: the sentence shown now (in the notch's
// toast centre), which one was said for the drop bay (the bay stays out while it shows),
// and a toast seen while the notch was out is cleared once it has closed again. One per
// screen, from the registry keyed by the middle of the screen's top edge.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/toasts/ToastCenter.hpp"
#include "notch/ShellSurface.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;
struct ShellEnvironment;

struct ToastFollow {
  std::optional<std::int64_t> toast;
  ClosedFace::Depth depth = ClosedFace::Depth::closed;
  bool operator==(const ToastFollow&) const = default;
};

class ClosedToasts {
 public:
  explicit ClosedToasts(std::shared_ptr<ToastCenter> center) : center_(std::move(center)) {}

  // The registry's key: mid x and max y rounded half away from zero, "x,y".
  static std::string key(double midX, double maxY);
  // The face's toasts: the ones handed in through its shell, else its screen's from the
  // shell's registry; none without either.
  static std::shared_ptr<ClosedToasts> forFace(const std::shared_ptr<ShellEnvironment>& shell, const NotchViewModel& vm);

  void say(const std::string& text, bool bay);
  bool showsBayToast() const;
  void follow(const ToastFollow& follow);
  // The identifier of the toast shown now.
  std::optional<std::int64_t> current() const;
  const std::shared_ptr<ToastCenter>& center() const { return center_; }
  std::optional<std::int64_t> seen() const { return seen_; }

 private:
  std::shared_ptr<ToastCenter> center_;
  std::optional<std::int64_t> bayToast_;
  std::optional<std::int64_t> seen_;
};

// The closed toasts of every screen, one per screen position, for the program's life: a
// notch made again for the same screen finds the toast it was showing. Made once by the
// app and lent to every notch. Main thread only.
class ClosedToastsRegistry {
 public:
  // `schedule` times the centres made here.
  explicit ClosedToastsRegistry(ToastSchedule schedule) : schedule_(std::move(schedule)) {}
  // The toasts of the screen whose top edge's middle this is, made when missing; a new
  // screen's first request drops the idle ones of the others.
  std::shared_ptr<ClosedToasts> forScreen(double midX, double maxY);

 private:
  ToastSchedule schedule_;
  std::map<std::string, std::shared_ptr<ClosedToasts>> entries_;
};

// The toast line under a measured closed pane: the toast said now (none shows nothing),
// each one its own view, coming and going with the toast transition.
struct ToastRow {
  std::optional<ToastCenter::Item> item;
  bool operator==(const ToastRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
