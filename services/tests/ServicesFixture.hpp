#pragma once
// The services over a database in a folder of the test's own, on a clock the test moves,
// with every line they say kept. Requests go straight to handle(), as the listener hands them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace halvo::services::testing {

inline std::filesystem::path freshServicesFolder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  auto base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp");
  auto folder = base / ("services-" + name + "-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(&name) & 0xFFFFFF));
  std::filesystem::remove_all(folder);
  return folder;
}

class ServicesFixture : public ::testing::Test {
 protected:
  std::filesystem::path folder = freshServicesFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::int64_t clockMs = 1'767'225'600'000;  // 2026-01-01
  std::vector<std::string> said;
  std::function<void(std::int64_t, const std::string&)> hintTo;  // hints after each commit, when set
  std::function<void(const std::string&)> sessionEndedTo;       // sessions signed out, when set
  std::function<void(std::int64_t)> accountSignedOutTo;         // accounts whose every session ended, when set
  std::optional<std::uint32_t> peer;                            // the local user each request comes from
  std::unique_ptr<ServiceStore> store;
  std::unique_ptr<Services> services;

  void SetUp() override { open(); }
  void TearDown() override {
    services.reset();
    store.reset();
    std::filesystem::remove_all(folder);
  }
  bool passwordsSync = true;  // the switch /v1/switches answers
  // Opens the folder's database afresh, as a restarted process would.
  void open() {
    services.reset();
    store.reset();
    auto s = ServiceStore::open(folder);
    ASSERT_TRUE(s) << sentence(s.error());
    store = std::move(*s);
    ServiceEnvironment env{[this] { return clockMs; }, [this](const std::string& line) { said.push_back(line); },
                           "http://127.0.0.1:1", [this](std::int64_t account, const std::string& kind) {
                             if (hintTo) hintTo(account, kind);
                           }};
    env.passwordsSync = passwordsSync;
    env.sessionEnded = [this](const std::string& session) {
      if (sessionEndedTo) sessionEndedTo(session);
    };
    env.accountSignedOut = [this](std::int64_t account) {
      if (accountSignedOutTo) accountSignedOutTo(account);
    };
    auto made = Services::make(*store, env);
    ASSERT_TRUE(made);
    services = std::move(*made);
  }

  ServiceReply send(const std::string& method, const std::string& target, const std::string& body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    ServiceRequest r;
    r.method = method;
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : target.substr(q + 1);
    for (auto& [name, value] : headers) r.headers[name] = value;
    r.body = body;
    r.peerUser = peer;
    return services->handle(r);
  }
  ServiceReply post(const std::string& path, const nlohmann::json& body, const std::string& session = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    if (!session.empty()) headers.push_back({"authorization", "Bearer " + session});
    return send("POST", path, body.dump(), std::move(headers));
  }
  ServiceReply get(const std::string& target, const std::string& session = {},
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    if (!session.empty()) headers.push_back({"authorization", "Bearer " + session});
    return send("GET", target, {}, std::move(headers));
  }
  static nlohmann::json parsed(const ServiceReply& r) { return nlohmann::json::parse(r.body, nullptr, false); }
  // A session of the address, its account made by this first sign-in when new.
  std::string signIn(const std::string& email, const std::string& password = "correct horse") {
    auto r = post("/auth/login", {{"email", email}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.body;
    return parsed(r).value("token", "");
  }
};

}  // namespace halvo::services::testing
