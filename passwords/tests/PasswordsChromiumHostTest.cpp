// The host manifests in a temp config folder, byte for byte, under the managed policies,
// and the host relay's reading of the browser's frames.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "passwords/bridge/PasswordsChromiumHostManifests.hpp"
#include "passwords/bridge/PasswordsChromiumHostRelay.hpp"

using namespace halvo;
using Json = nlohmann::json;
using Manifests = PasswordsChromiumHostManifests;
using ManifestCase = Manifests::Outcome::Case;

namespace {

// Thirty-two letters from a to p, the form of a Chrome extension ID. The allowed origin in the
// manifest and the isPinnedOrigin checks both rest on it.
constexpr const char* kID = "abcdefghijklmnopabcdefghijklmnop";

struct ManifestFixture : ::testing::Test {
  std::filesystem::path config;
  std::vector<std::string> lines;
  std::map<std::string, Json> policies;  // key → value, for every browser
  void SetUp() override {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/manifests-XXXXXX";
    config = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(config); }
  // Each call builds a new object over the same folder, so what one call wrote is found by the
  // next. No host stands for a copy without a relay.
  Manifests make(std::optional<std::string> host = "/opt/halvo/halvo-chromium-host") {
    Manifests::Seams s;
    s.configFolder = config;
    s.hostPath = std::move(host);
    // No value means the policy is not set, which differs from a policy set to a value of the
    // wrong type.
    s.policy = [this](const std::string& key, const Manifests::Browser&) -> std::optional<Json> {
      auto it = policies.find(key);
      if (it == policies.end()) return std::nullopt;
      return it->second;
    };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    return Manifests(s, kID);
  }
  // Reading a missing name with [] yields the enum's zero value and no error, so the names used in
  // the tests must match the browsers' own spelling.
  std::map<std::string, ManifestCase> outcomes(const std::vector<Manifests::Report>& reports) {
    std::map<std::string, ManifestCase> out;
    for (const auto& r : reports) out[r.browser.name] = r.outcome.kind;
    return out;
  }
  // A file that cannot be opened reads as empty text.
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next writeAll reads it.
    std::ofstream(p) << text;
  }
};

}  // namespace

// The steps depend on their order: each writeAll or removeAll judges the file that the step before
// it left.
TEST_F(ManifestFixture, WrittenUnchangedMovedChangedAndRemoved) {
  auto none = make().writeAll();
  EXPECT_EQ(outcomes(none)["Chrome"], ManifestCase::notInstalled);
  EXPECT_EQ(lines.back(), "Halvo Passwords: native host manifest written (none installed; 0 browsers)");

  // The browser's config folder is what makes it count as installed; creating this one turns
  // Chrome from notInstalled to written, while Arc stays as it was.
  std::filesystem::create_directories(config / "google-chrome");
  auto first = make().writeAll();
  EXPECT_EQ(outcomes(first)["Chrome"], ManifestCase::written);
  EXPECT_EQ(outcomes(first)["Arc"], ManifestCase::notInstalled);
  EXPECT_EQ(lines.back(), "Halvo Passwords: native host manifest written (Chrome; 1 browser)");
  const auto file = config / "google-chrome/NativeMessagingHosts/com.pelk27w.halvo.passwords.json";
  // The exact bytes matter, with sorted keys, spaces around the colons and escaped slashes.
  EXPECT_EQ(read(file),
            "{\n  \"allowed_origins\" : [\n    \"chrome-extension:\\/\\/abcdefghijklmnopabcdefghijklmnop\\/\"\n  ],\n"
            "  \"description\" : \"Halvo Passwords\",\n  \"name\" : \"com.pelk27w.halvo.passwords\",\n"
            "  \"path\" : \"\\/opt\\/halvo\\/halvo-chromium-host\",\n  \"type\" : \"stdio\"\n}");
  EXPECT_EQ(outcomes(make().writeAll())["Chrome"], ManifestCase::unchanged);

  // Halvo moved: only "path" differs. Then a hand-edited file, then not JSON at all.
  EXPECT_EQ(outcomes(make("/elsewhere/halvo-chromium-host").writeAll())["Chrome"], ManifestCase::rewroteMoved);
  EXPECT_NE(lines.back().find("; Halvo moved, path updated"), std::string::npos);
  // This differs in its origin and also lacks a path, and the outcome is rewroteChanged:
  // rewroteMoved is kept for a file where the path is the sole difference.
  write(file, R"({"name":"com.pelk27w.halvo.passwords","allowed_origins":["chrome-extension://other/"]})");
  EXPECT_EQ(outcomes(make().writeAll())["Chrome"], ManifestCase::rewroteChanged);
  write(file, "not json");
  EXPECT_EQ(outcomes(make().writeAll())["Chrome"], ManifestCase::rewroteChanged);
  EXPECT_NE(lines.back().find("; a changed file put back"), std::string::npos);
  EXPECT_EQ(read(file).find("other"), std::string::npos);

  auto removed = make().removeAll();
  EXPECT_EQ(outcomes(removed)["Chrome"], ManifestCase::removed);
  // Edge had no manifest to delete, so it reports unchanged and the logged count stays at 1.
  EXPECT_EQ(outcomes(removed)["Edge"], ManifestCase::unchanged);
  EXPECT_EQ(lines.back(), "Halvo Passwords: native host manifests removed (1; Chrome is off in Settings)");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ManifestFixture, PoliciesAndNoRelay) {
  std::filesystem::create_directories(config / "chromium");
  struct Row {
    const char* name;
    std::map<std::string, Json> set;
    std::optional<std::string> block;
  };
  // An allowlist entry wins over a * in the blocklist, but not over NativeMessagingUserLevelHosts
  // being false. A blocklist that is a plain string and not an array is ignored.
  const std::vector<Row> rows{
      {"blocked by *", {{"NativeMessagingBlocklist", Json::array({"*"})}}, "NativeMessagingBlocklist names it"},
      {"blocked by name", {{"NativeMessagingBlocklist", Json::array({"com.pelk27w.halvo.passwords"})}},
       "NativeMessagingBlocklist names it"},
      {"allowed over *", {{"NativeMessagingBlocklist", Json::array({"*"})}, {"NativeMessagingAllowlist", Json::array({"com.pelk27w.halvo.passwords"})}},
       std::nullopt},
      {"no user-level hosts", {{"NativeMessagingUserLevelHosts", false}, {"NativeMessagingAllowlist", Json::array({"com.pelk27w.halvo.passwords"})}},
       "NativeMessagingUserLevelHosts is false"},
      {"a list of another type", {{"NativeMessagingBlocklist", "*"}}, std::nullopt},
  };
  for (const auto& r : rows) {
    policies = r.set;
    const auto m = make();
    // The policy seam gives the same answer whichever browser is passed, so the policy values do
    // not depend on which one sits at index 3.
    EXPECT_EQ(m.policyBlock(Manifests::browsers()[3]), r.block) << r.name;
  }
  policies = {{"NativeMessagingBlocklist", Json::array({"*"})}};
  EXPECT_EQ(outcomes(make().writeAll())["Chromium"], ManifestCase::blockedByPolicy);
  EXPECT_EQ(lines[0], "Halvo Passwords: native host blocked by policy (Chromium: NativeMessagingBlocklist names it)");
  const auto noRelay = make(std::nullopt).writeAll();
  // This holds for every report, installed browser or not. The * blocklist is still set, so a
  // missing relay also comes before the policy check.
  for (const auto& r : noRelay) EXPECT_EQ(r.outcome, (Manifests::Outcome{ManifestCase::failed, "no relay in this copy"}));
  // A relay under a Latin-1 folder name: written, the manifest would name a path with U+FFFD in it.
  lines.clear();
  // The lone byte F6 is a Latin-1 letter and not valid UTF-8. The escape ends there because r is
  // not a hex digit.
  const auto latin1 = make(std::string("/home/j\xF6rg/halvo/halvo-chromium-host")).writeAll();
  for (const auto& r : latin1) EXPECT_EQ(r.outcome, (Manifests::Outcome{ManifestCase::failed, "the relay's path is not UTF-8"}));
  EXPECT_FALSE(std::filesystem::exists(config / "chromium" / "NativeMessagingHosts"));
  // One line for the whole run, although each browser reports its own failure.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: native host manifest not written (the relay's path is not UTF-8, which a manifest cannot hold)"});
  const auto m = make();
  // The match is exact: the closing slash is required, capitals do not match, and a missing origin
  // is refused.
  EXPECT_TRUE(m.isPinnedOrigin(std::string("chrome-extension://") + kID + "/"));
  EXPECT_FALSE(m.isPinnedOrigin(std::string("chrome-extension://") + kID));
  EXPECT_FALSE(m.isPinnedOrigin(std::string("chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/")));
  EXPECT_FALSE(m.isPinnedOrigin(std::nullopt));
}

TEST(PasswordsChromiumHostRelay, ReadsNativeFramesAndNeverForwardsAnOversizedOne) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Builds one frame as native messaging sends it: four length bytes in the machine's own order,
  // then the body. The loop is there because write may accept only part of a large frame.
  auto put = [&](std::uint32_t size, const std::string& body) {
    std::string frame(reinterpret_cast<const char*>(&size), 4);
    frame += body;
    for (std::size_t off = 0; off < frame.size();) {
      const ssize_t n = ::write(fds[0], frame.data() + off, frame.size() - off);
      if (n <= 0) return;
      off += std::size_t(n);
    }
  };
  const std::string big(65537, 'x');
  // Written from a second thread because the large frame may not fit in the socket's buffer, and a
  // write on the test's own thread could then block with nobody reading.
  std::thread writer([&] {
    put(65537, big);
    // The JSON has 15 characters and two blanks follow, which makes 17; the blanks must not stop
    // it from being parsed.
    put(17, R"({"type":"ping"}  )");
    ::shutdown(fds[0], SHUT_WR);
  });
  using F = PasswordsChromiumHostRelay::NativeFrame::Case;
  const auto over = PasswordsChromiumHostRelay::readNative(fds[1]);
  EXPECT_EQ(over.kind, F::tooLarge);
  EXPECT_EQ(over.size, 65537u);
  // Works only if the oversized body was read and dropped. Otherwise the next four bytes would be
  // xxxx, taken as a length of 2021161080.
  const auto next = PasswordsChromiumHostRelay::readNative(fds[1]);
  ASSERT_EQ(next.kind, F::message) << "the stream lost its step after the oversized frame";
  const auto req = PasswordsChromiumHostRelay::request(next.bytes, "chrome-extension://pinned/");
  ASSERT_TRUE(req);
  EXPECT_EQ((*req)["origin"], "chrome-extension://pinned/");
  // The writer has shut down its side, so a stream that stops between frames counts as end.
  EXPECT_EQ(PasswordsChromiumHostRelay::readNative(fds[1]).kind, F::end);
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);
  const std::string spoofed = R"({"type":"ping","origin":"chrome-extension://evil/"})";
  // The origin handed to request replaces the one in the message, so a page cannot name its own.
  EXPECT_EQ((*PasswordsChromiumHostRelay::request({spoofed.begin(), spoofed.end()}, "chrome-extension://pinned/"))["origin"],
            "chrome-extension://pinned/");
  // Valid JSON, but not an object, so there is no place for an origin and no request comes back.
  const std::string array = "[1]";
  EXPECT_FALSE(PasswordsChromiumHostRelay::request({array.begin(), array.end()}, "x"));
}
