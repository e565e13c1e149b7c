// Signed-in requests to every route the services answer: the first byte picks the route,
// the bytes up to a newline fill its id, the rest is the body (a file part's digest sent
// with it when the second byte is odd). Each answer has a real status, and a JSON answer
// parses. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/crypto/Hash.hpp"
#include "services/ServiceHttp.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace {

// A route the fuzzer can pick. A path may carry "{}" after a "?", in which case the input's id
// becomes the query.
struct RouteFuzzRoute {
  const char* method;
  const char* path;  // "{}" takes the id
};
// The first input byte, modulo the table's length, picks the entry, so adding or moving one
// changes the route that saved inputs reach. Entries past the 256th would never be picked.
constexpr RouteFuzzRoute kRouteFuzzRoutes[] = {
    {"POST", "/auth/login"},           {"POST", "/auth/twostep"},         {"POST", "/auth/twostep/lost"},
    {"POST", "/auth/oauth/handoff"},   {"GET", "/auth/oauth/google/start?{}"}, {"POST", "/auth/logout"},
    {"GET", "/account/security/status"}, {"POST", "/account/security/{}"}, {"POST", "/account/confirm/device/key"},
    {"POST", "/account/confirm/device"}, {"GET", "/app/team"},           {"POST", "/app/team/log"},
    {"POST", "/feedback/reports"},     {"POST", "/feedback/reports/{}/picture"}, {"POST", "/reviews"},
    {"POST", "/v1/challenges"},        {"GET", "/v1/vault"},              {"POST", "/v1/vault"},
    {"GET", "/v1/items?{}"},           {"POST", "/v1/items"},             {"POST", "/v1/items/old"},
    {"GET", "/v1/log?{}"},             {"POST", "/v1/log"},               {"POST", "/v1/envelopes"},
    {"POST", "/v1/enroll"},            {"POST", "/v1/enroll/{}"},         {"POST", "/v1/device/token"},
    {"POST", "/v1/recovery/join"},     {"POST", "/v1/recovery/prove"},    {"POST", "/v1/reset/email"},
    {"POST", "/v1/switches"},          {"GET", "/v1/me"},                 {"POST", "/v1/me/name"},
    {"POST", "/v1/devices"},           {"GET", "/v1/devices/{}"},         {"GET", "/v1/friends"},
    {"POST", "/v1/friends/requests"},  {"POST", "/v1/friends/requests/{}"}, {"POST", "/v1/friends/{}"},
    {"POST", "/v1/blocks/{}/unblock"}, {"GET", "/v1/groups"},             {"POST", "/v1/groups"},
    {"POST", "/v1/groups/{}"},         {"GET", "/v1/inbox"},              {"POST", "/v1/drops"},
    {"POST", "/v1/drops/{}"},          {"PUT", "/v1/drops/{}"},           {"GET", "/v1/drops/{}"},
    {"GET", "/v1/cloud/me"},           {"PUT", "/v1/cloud/key"},          {"GET", "/v1/cloud/items"},
    {"POST", "/v1/cloud/items"},       {"POST", "/v1/cloud/items/{}"},    {"GET", "/v1/cloud/items/{}"},
    {"PUT", "/v1/cloud/files/{}"},     {"GET", "/v1/cloud/files/{}"},     {"POST", "/v1/cloud/exports"},
    {"POST", "/v1/cloud/files/{}/link"}, {"GET", "/v1/cloud/links/{}"},   {"GET", "/d/{}"}, {"GET", "/c/{}"},
    {"POST", "/v1/cloud/web/requests"}, {"POST", "/v1/cloud/web/requests/{}"}, {"GET", "/v1/cloud/web/requests/{}"},
    {"GET", "/v1/cloud/web/approvals"}, {"POST", "/v1/cloud/web/approvals/{}"},
};

// The services' clock, moved by each input (up to a month on), so drops and links end.
std::int64_t routeFuzzNowMs = 1'767'225'600'000;

}  // namespace

// The store, services and session are built on the first call and kept for the process, so rows
// written by one input are there for the next, and an answer can depend on the inputs before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::services;
  // Declared before the services, which are made over it, so it is also destroyed after them. The
  // process id in the folder name keeps fuzzers running side by side apart.
  static std::unique_ptr<ServiceStore> store = [] {
    auto folder = std::filesystem::temp_directory_path() / ("halvo-services-route-fuzz-" + std::to_string(::getpid()));
    auto opened = ServiceStore::open(folder);
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  static std::unique_ptr<Services> services = [] {
    // The clock reads the global at each call, so setting it per input moves time for services
    // that are already built.
    auto made = Services::make(*store, {[] { return routeFuzzNowMs; }, [](const std::string&) {}, ""});
    if (!made) std::abort();
    return std::move(*made);
  }();
  static const std::string session = [] {
    ServiceRequest r;
    r.method = "POST";
    r.target = r.path = "/auth/login";
    r.body = R"({"email":"fuzz@example.com","password":"fuzzing-along"})";
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an object, so a
    // failed login aborts here instead of leaving the later requests without a session.
    auto body = nlohmann::json::parse(services->handle(r).body, nullptr, false);
    if (!body.is_object() || !body["token"].is_string()) std::abort();
    return body["token"].get<std::string>();
  }();
  if (size < 2) return 0;
  // Counted from the fixed start, not from the last input, so time can also go back between
  // inputs. A second byte of 9 gives 9 >> 1 = 4 steps of six hours, one day on, and its low bit
  // asks for the digest.
  routeFuzzNowMs = 1'767'225'600'000 + std::int64_t{data[1] >> 1} * 6 * 3'600'000;
  const auto& route = kRouteFuzzRoutes[data[0] % std::size(kRouteFuzzRoutes)];
  const bool withDigest = data[1] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto newline = rest.find('\n');
  // Without a newline the id is empty and all the rest is the body; "ab\n{}" gives the id "ab" and
  // the body "{}".
  const std::string id(rest.substr(0, newline == std::string_view::npos ? 0 : newline));
  if (newline != std::string_view::npos) rest.remove_prefix(newline + 1);

  ServiceRequest r;
  r.method = route.method;
  r.target = route.path;
  if (auto at = r.target.find("{}"); at != std::string::npos) r.target.replace(at, 2, id);
  // Split only after the id is in place, so an id with a "?" brings its own query: "a?b" in
  // "/v1/enroll/{}" gives the path "/v1/enroll/a" and the query "b".
  const auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
  r.body.assign(rest);
  r.headers["authorization"] = "Bearer " + session;
  r.headers["halvo-op"] = "op-" + std::to_string(data[1] >> 1);  // few ids, so replays and reuses come up
  r.headers["halvo-device"] = "dev";
  if (withDigest) {
    // Taken over the final body, so a digest that is sent always matches it.
    const auto digest = halvo::platform::toHex(
        halvo::platform::sha256(halvo::platform::ByteView(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size())));
    r.headers["x-sha256"] = r.headers["halvo-chunk-sha256"] = digest;
  }
  ServiceReply reply = services->handle(r);
  if (reply.status < 100 || reply.status > 599) std::abort();
  // An empty body is not valid JSON, so it aborts too when the reply is labelled as JSON.
  if (reply.contentType == "application/json" && !nlohmann::json::accept(reply.body)) std::abort();
  return 0;
}
