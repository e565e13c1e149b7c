#pragma once
// The services behind a listener on loopback, reached by the program's own HTTP client on a
// run loop: what the Drop and Cloud clients and engines meet when halvo runs beside them.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drop/api/DropHTTP.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "services/ServiceListener.hpp"
#include "services/tests/ServicesFixture.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::services::testing {

class LoopbackServicesFixture : public ServicesFixture {
 protected:
  // The transport's ceiling, bytes: the Drop or the Cloud client's own.
  explicit LoopbackServicesFixture(std::int64_t ceilingBytes) : ceilingBytes_(ceilingBytes) {}
  std::unique_ptr<ServiceListener> listener;
  platform::RunLoop loop;
  platform::CurlHttp curl;
  std::unique_ptr<HttpSyncTransport> transport;

  void SetUp() override {
    ServicesFixture::SetUp();
    auto l = ServiceListener::listen("127.0.0.1", 0, [this](const ServiceRequest& r) { return services->handle(r); });
    ASSERT_TRUE(l);
    listener = std::move(*l);
    transport = std::make_unique<HttpSyncTransport>(curl, origin(), ceilingBytes_);
  }
  void TearDown() override {
    transport.reset();
    listener.reset();
    ServicesFixture::TearDown();
  }
  SyncOrigin origin() const { return {"http", "127.0.0.1", listener->port()}; }
  // The client's HTTP as a home of the session on the device.
  DropHTTP httpOf(const std::string& session, const std::string& device) {
    using namespace std::chrono_literals;
    return DropHTTP(DropAPIConfig{origin(), "linux/0.1.0 (1)", 30'000ms, 30'000ms}, *transport,
                    dropSessionAtHand([session] { return std::optional<std::string>(session); }),
                    dropDeviceAtHand([device] { return std::optional<std::string>(device); }));
  }
  // Runs a task on the loop to its end (at most a minute of waiting on its answers, or `limit`).
  template <class T>
  T run(platform::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::optional<T> out;
    platform::spawn(loop, std::move(task), [&out](T r) { out = std::move(r); });
    EXPECT_TRUE(loop.runUntil([&] { return out.has_value(); }, limit));
    return std::move(*out);
  }
  void run(platform::Task<void> task) {
    bool done = false;
    platform::spawn(loop, std::move(task), [&] { done = true; });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, std::chrono::seconds(60)));
  }

 private:
  std::int64_t ceilingBytes_;
};

}  // namespace halvo::services::testing
