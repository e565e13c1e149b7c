/*
 * Serves ShowItems from a loop on its own thread and keeps the URIs for the test to read. The
 * constructor does not wait for the bus, so a test has to poll owned() before it counts on the
 * name. Destruction quits the loop and joins the thread. Both threads reach the URI list, under
 * the mutex.
 */
#pragma once
// A stand-in for the desktop's file manager on a private session bus, for launch tests:
// it owns "org.freedesktop.FileManager1" and records the URIs each ShowItems names. It
// runs on a thread of its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

class FileManagerStandIn {
 public:
  explicit FileManagerStandIn(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { run(); });
  }
  ~FileManagerStandIn() {
    loop_.quit();
    thread_.join();
  }
  FileManagerStandIn(const FileManagerStandIn&) = delete;
  FileManagerStandIn& operator=(const FileManagerStandIn&) = delete;

  bool owned() const { return owned_; }
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  using Values = std::vector<platform::DBusValue>;
  void run() {
    auto connected = platform::DBus::connectAddress(loop_, address_);
    // With no bus the thread ends here and owned() stays false.
    if (!connected) return;
    bus_ = std::move(*connected);
    // Served before the name is requested, so a client that finds the name owned also finds the
    // handler.
    auto served = bus_->serve("/org/freedesktop/FileManager1",
                              [this](const platform::DBusMessage& call) -> platform::Result<Values, platform::DBusError> {
                                if (call.member != "ShowItems" || call.args.empty()) return Values{};
                                std::lock_guard lock(mutex_);
                                // URIs are appended in call order, repeats included. An item that
                                // is not text is left out, and a first argument that is not an
                                // array adds nothing.
                                if (const auto* items = call.args[0].as<platform::DBusValue::Array>())
                                  for (const auto& item : items->items)
                                    if (auto uri = item.text()) shown_.push_back(*uri);
                                return Values{};
                              });
    auto name = bus_->requestName("org.freedesktop.FileManager1", [this](auto reply) { owned_ = reply.has_value(); });
    loop_.run();
    bus_.reset();
  }

  std::string address_;
  platform::RunLoop loop_;
  std::unique_ptr<platform::DBus> bus_;
  std::thread thread_;
  std::atomic<bool> owned_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> shown_;
};

}  // namespace halvo::test
