#pragma once
// The desktop's window picker: presented, it lets the user point at one window (or one
// screen), or drag a rectangle where regions are allowed, and tells its observers what was
// chosen, that the user backed out, or that it could not start; a still of the chosen
// content is taken afterwards. On X11 it is a full-screen click panel: a click takes the
// window under it, Escape cancels.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

// What the user chose: its frame in global coordinates (points) and pixels per point.
struct PickedContent {
  Rect contentRect;
  double pointPixelScale = 1;
  bool operator==(const PickedContent&) const = default;
};

// Why the picker or a capture failed: a domain and a code.
struct PickerError {
  std::string domain;
  long code = 0;
  bool operator==(const PickerError&) const = default;
};

struct PickedStill {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
};

class WindowPicker {
 public:
  // Called on any thread.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void pickerChose(const PickedContent& content) = 0;
    virtual void pickerCancelled() = 0;
    virtual void pickerFailedToStart(const PickerError& error) = 0;
  };

  virtual ~WindowPicker() = default;
  virtual void addObserver(Observer& observer) = 0;
  virtual void removeObserver(Observer& observer) = 0;
  // An inactive picker shows nothing and tells nothing.
  virtual void setActive(bool active) = 0;
  virtual bool isActive() const = 0;
  // Whether a drag takes the rectangle it spans (on until set otherwise). Off, the picker
  // takes one window or one screen only: a drag counts as a click where it began.
  virtual void setAllowsRegion(bool allows) = 0;
  virtual bool allowsRegion() const = 0;
  virtual void present() = 0;
  // One still of the content, scaled to width × height pixels.
  virtual Result<PickedStill, PickerError> capture(const PickedContent& content, int width, int height) = 0;
};

// For tests: presenting only counts; the test plays the user's answers.
class MemoryWindowPicker final : public WindowPicker {
 public:
  void addObserver(Observer& observer) override;
  void removeObserver(Observer& observer) override;
  void setActive(bool active) override { active_ = active; }
  bool isActive() const override { return active_; }
  void setAllowsRegion(bool allows) override { allowsRegion_ = allows; }
  bool allowsRegion() const override { return allowsRegion_; }
  void present() override {
    ++presented;
    regionAtPresent.push_back(allowsRegion_);
  }
  Result<PickedStill, PickerError> capture(const PickedContent& content, int width, int height) override;

  // What the user does; each reaches every observer.
  void choose(const PickedContent& content);
  void cancel();
  void failToStart(const PickerError& error);
  std::size_t observerCount() const { return observers_.size(); }

  int presented = 0;
  std::vector<bool> regionAtPresent;  // whether a region could be dragged, at each present
  std::vector<std::pair<int, int>> captures;  // sizes asked
  std::optional<PickerError> captureError;

 private:
  std::vector<Observer*> observers_;
  bool active_ = false;
  bool allowsRegion_ = true;
};

}  // namespace halvo::platform
