#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/Process.hpp"

extern char** environ;

namespace {

struct Run {
  int exitStatus = -1;
  std::string output;
};

// The real program with the self-test argument, under its own home and without a
// session bus, so its keys go to the file key store in that home.
Run runSelfTest(const std::filesystem::path& home) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    const auto eq = v.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(v.substr(0, eq)), std::string(v.substr(eq + 1)));
  }
  env.erase("DBUS_SESSION_BUS_ADDRESS");
  env.erase("HALVO_CODES_SELFTEST");
  env["HALVO_HOME"] = home.string();
  halvo::platform::ProcessOptions options;
  options.executable = HALVO_BINARY;
  options.arguments = {"--codes-selftest"};
  options.environment = std::move(env);
  options.timeLimit = std::chrono::seconds(20);  // a cap against a hang, not a wait
  options.captureStandardOutput = false;
  Run run;
  auto outcome = halvo::platform::runProcess(options);
  EXPECT_TRUE(outcome.has_value());
  if (!outcome) return run;
  run.output = halvo::platform::stringOf(outcome->standardError);
  EXPECT_FALSE(outcome->terminatingSignal || outcome->timedOut) << run.output;
  run.exitStatus = outcome->exitCode;
  return run;
}

bool hasCacheFile(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with("cache-")) return true;
  return false;
}

// The item's tag as the line names it: "item <8 hex digits> ".
std::string tagIn(const std::string& output) {
  const auto at = output.find(", item ");
  const auto phase2 = output.find("keys and item ");
  if (at != std::string::npos) return output.substr(at + 7, 8);
  if (phase2 != std::string::npos) return output.substr(phase2 + 14, 8);
  return "";
}

}  // namespace

// Two launches against the real store: the first writes the vault, its cache file and
// the marker; the second reads the item back, checks its code and removes everything,
// so a third starts over. None of them launches the application.
TEST(CodesSelfTestProcess, TwoLaunchesWriteThenReadBackAndRemoveTheVault) {
  char templ[] = "/tmp/halvo-selftest-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path home = templ;
  const auto folder = home / "data" / "CodesSelftest";

  const auto first = runSelfTest(home);
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  EXPECT_NE(first.output.find("Halvo Codes selftest: ok (phase 1: vault set up in the data protection keychain, item "),
            std::string::npos)
      << first.output;
  EXPECT_EQ(first.output.find("Halvo: launched "), std::string::npos) << first.output;
  EXPECT_TRUE(std::filesystem::exists(folder / "selftest-marker.json"));
  EXPECT_TRUE(hasCacheFile(folder)) << "the vault's cache file is written before phase 1 ends";

  const auto second = runSelfTest(home);
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_NE(second.output.find("Halvo Codes selftest: ok (phase 2: keys and item "), std::string::npos)
      << second.output;
  EXPECT_EQ(tagIn(first.output), tagIn(second.output));
  EXPECT_FALSE(std::filesystem::exists(folder));

  const auto third = runSelfTest(home);
  EXPECT_EQ(third.exitStatus, 0) << third.output;
  EXPECT_NE(third.output.find("ok (phase 1: "), std::string::npos) << third.output;

  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// A marker that is no JSON is no marker: phase 1 runs, and a vault left from an earlier
// phase 1 is removed first rather than failing the run.
TEST(CodesSelfTestProcess, BrokenMarkerRunsPhaseOneOverTheLeftVault) {
  char templ[] = "/tmp/halvo-selftest-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path home = templ;
  const auto folder = home / "data" / "CodesSelftest";
  ASSERT_EQ(runSelfTest(home).exitStatus, 0);
  {
    std::FILE* f = std::fopen((folder / "selftest-marker.json").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{not json", f);
    std::fclose(f);
  }
  const auto again = runSelfTest(home);
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_NE(again.output.find("ok (phase 1: "), std::string::npos) << again.output;
  const auto after = runSelfTest(home);
  EXPECT_EQ(after.exitStatus, 0) << after.output;
  EXPECT_NE(after.output.find("ok (phase 2: "), std::string::npos) << after.output;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}
