#pragma once
// The page address and the focused field of the browser in front, read over the
// accessibility bus (AT-SPI2). One serial queue owns every request to the bus: the
// engine and the typer ask through it and get their answers on their own side, so the
// main loop never waits on a browser. Only the application whose bus connection
// belongs to the front window's process is read, and of it only its active window's
// page; a program that merely joins the bus is never asked anything.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "codes/CodeOfferSite.hpp"
#include "codes/offer/CodeField.hpp"
#include "codes/offer/CodeOfferBrowser.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class Executor;
class DBus;
class RunLoop;
class SerialQueue;
}  // namespace platform

class AtspiReader final : public BrowserAddressReader,
                          public FocusedFieldReader,
                          public std::enable_shared_from_this<AtspiReader> {
 public:
  // Each request to a browser's objects answers within this many milliseconds or counts as failed.
  static constexpr int kRequestLimitMs = 250;
  // The page search looks at this many objects, this deep below the application, at most.
  static constexpr int kMostObjects = 300;
  static constexpr int kDeepest = 12;

  struct Seams {
    std::function<void(const std::string&)> log;
    platform::Executor* pool = nullptr;  // the reader's queue runs over it; always given
  };

  // Connects to the accessibility bus at `address` (the a11y bus's own address), on the
  // loop's thread; requests run on the reader's queue.
  static std::shared_ptr<AtspiReader> connect(platform::RunLoop& loop, const std::string& address, Seams seams);
  // Asks the session bus for the accessibility bus (org.a11y.Bus), switches it on
  // (org.a11y.Status IsEnabled) and connects; done(reader or none) on the loop.
  static void connectThroughSession(platform::RunLoop& loop, platform::DBus& session, Seams seams,
                                    std::function<void(std::shared_ptr<AtspiReader>)> done);
  ~AtspiReader() override;

  // The bus answers: what "trusted for Accessibility" means here.
  bool isTrusted() const;
  // The process of the front window (_NET_WM_PID), kept by the main loop for the typer's checks.
  void setFrontPid(int pid) { frontPid_ = pid; }

  // BrowserAddressReader: the active window's DocURL, else its web document's; failed
  // -25204 when the browser leaves the window read unanswered. The focused field is read
  // in the same request and kept for evidence().
  void read(const CodeOfferBrowser& browser, int pid, std::function<void(BrowserAddressReading)> done) override;
  std::optional<bool> isAllowed(const CodeOfferBrowser& browser) override;

  // FocusedFieldReader
  void prepare(int pid, CodeOfferBrowser::Dialect dialect) override;
  // The field of the last reading of that process (the main loop never asks the bus).
  std::optional<FocusedCodeField> evidence(int pid) override;
  // Off the main loop: asks the bus through the queue, false when no answer came within
  // the request limit. On the main loop: the last reading's answer.
  bool isStillFocused(const CodeFieldTarget& target) override;
  // Asks the bus afresh, on the reader's queue, whether the focus is on one of the
  // target's elements; done(answer) on the loop, never before this returns. False when
  // the bus is not there or no answer came within the request limit.
  void lookFocused(const CodeFieldTarget& target, std::function<void(bool)> done);
  // Reads the focused field of any program afresh; done on the loop.
  void refresh(int pid, std::function<void()> done) override;

  struct State;

 private:
  AtspiReader() = default;
  std::shared_ptr<State> s_;
  std::atomic<int> frontPid_{0};
};

}  // namespace halvo
