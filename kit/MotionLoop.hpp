#pragma once
// The frame loop of one animated surface: springs it integrates itself, per-frame jobs
// and drawing callbacks that run once the frame's values are final. It runs only while
// something moves and asks its driver for a low rate while only ambient jobs run.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/MotionSpring.hpp"

namespace halvo {

namespace platform {
class DisplayLink;
class RunLoop;
}  // namespace platform

enum class FrameRate { full, ambient };

// A frame source.
class FrameDriver {
 public:
  virtual ~FrameDriver() = default;
  std::function<void(double time)> onFrame;
  virtual double now() const = 0;
  virtual bool isRunning() const = 0;
  virtual FrameRate rate() const = 0;
  virtual void setRate(FrameRate rate) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

// Frames from the display link of the surface's panel.
class DisplayLinkDriver final : public FrameDriver {
 public:
  DisplayLinkDriver(platform::RunLoop& loop, double refreshRate);
  ~DisplayLinkDriver() override;
  double now() const override;
  bool isRunning() const override { return running_; }
  FrameRate rate() const override { return rate_; }
  void setRate(FrameRate rate) override;
  void start() override;
  void stop() override;
  // When the panel moves to a screen with another refresh rate.
  void setRefreshRate(double hz);
  // For good, when the surface's window goes away: no frames come after it, and a later
  // start only marks the driver running.
  void invalidate();
  platform::DisplayLink* link() const { return link_.get(); }

 private:
  platform::RunLoop& runLoop_;
  std::unique_ptr<platform::DisplayLink> link_;
  bool running_ = false;
  FrameRate rate_ = FrameRate::full;
};

// Frames by hand: the owner sets `now` and calls deliver().
class ManualFrameDriver final : public FrameDriver {
 public:
  double nowValue = 0;
  bool running = false;
  FrameRate rateValue = FrameRate::full;
  std::int64_t framesDelivered = 0;
  std::int64_t starts = 0;
  std::int64_t stops = 0;

  double now() const override { return nowValue; }
  bool isRunning() const override { return running; }
  FrameRate rate() const override { return rateValue; }
  void setRate(FrameRate rate) override { rateValue = rate; }
  void start() override {
    running = true;
    ++starts;
  }
  void stop() override {
    running = false;
    ++stops;
  }

  // Calls onFrame with the current time, counting the frame.
  void deliver();
  // Advances now by dt and delivers a frame, while running, up to `frames` times.
  // Returns the number delivered.
  int run(double dt, int frames);
};

class MotionJob {
 public:
  using Run = std::function<bool(double now, double dt)>;
  MotionJob(Run r, FrameRate fr) : run(std::move(r)), rate(fr) {}
  Run run;
  FrameRate rate;
  bool isDone = false;
};

class MotionRender {
 public:
  std::function<void(double now)> draw;
  std::weak_ptr<const void> owner;
  bool hasOwner = false;
  bool isDead() const { return hasOwner && owner.expired(); }
};

class MotionLoop : public std::enable_shared_from_this<MotionLoop> {
 public:
  static std::shared_ptr<MotionLoop> make(std::unique_ptr<FrameDriver> driver);
  ~MotionLoop();
  MotionLoop(const MotionLoop&) = delete;
  MotionLoop& operator=(const MotionLoop&) = delete;

  FrameDriver& driver() const { return *driver_; }
  bool isRunning() const { return running_; }
  bool isInFrame() const { return inFrame_; }

  void wake();
  void add(const std::shared_ptr<MotionSpring>& spring);
  void remove(const std::shared_ptr<MotionSpring>& spring);
  std::shared_ptr<MotionJob> add(std::shared_ptr<MotionJob> job);
  std::shared_ptr<MotionJob> addJob(MotionJob::Run run, FrameRate rate = FrameRate::full);
  void cancel(const std::shared_ptr<MotionJob>& job);
  std::shared_ptr<MotionRender> addRender(std::weak_ptr<const void> owner, std::function<void(double)> draw);
  std::shared_ptr<MotionRender> addRender(std::function<void(double)> draw);
  void removeRender(const std::shared_ptr<MotionRender>& render);
  void runAfterFrame(std::function<void()> work);

  // A one-shot spring progress from 0 to 1, reported to apply; completion at rest.
  void animateProgress(double response, double damping, std::function<bool()> reduceMotion,
                       std::function<void(double)> apply, std::function<void()> completion = {});

  // One frame at the given time (the driver's callback lands here).
  void frame(double now);

  std::size_t springCount() const { return springs_.size(); }
  std::size_t jobCount() const { return jobs_.size(); }
  std::size_t renderCount() const { return renders_.size(); }

 private:
  explicit MotionLoop(std::unique_ptr<FrameDriver> driver);
  void updateRate();
  bool needsFullRate() const;
  bool anySpringMoving() const;
  bool hasUnfinishedJob() const;
  void pruneSprings(const MotionSpring* also = nullptr);
  void pruneRenders();

  std::unique_ptr<FrameDriver> driver_;
  std::vector<std::weak_ptr<MotionSpring>> springs_;
  std::vector<std::shared_ptr<MotionJob>> jobs_;
  std::vector<std::shared_ptr<MotionRender>> renders_;
  std::vector<std::function<void()>> afterFrame_;
  bool running_ = false;
  bool inFrame_ = false;
  bool wokeInFrame_ = false;
  double last_ = 0;
};

// The cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at x.
double timingCurve(double x, double x1, double y1, double x2, double y2);

}  // namespace halvo
