/*
 * Checks how a service's origin is taken from a setting: an allowed one is returned without
 * trailing slashes, a refused one gives nullopt and one log line. The tests pass values straight
 * to originFromVariable and collect its lines in a vector, then read a real environment variable
 * through originFromEnvironment.
 */
#include "platform/ServiceOrigin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace halvo::platform {
namespace {

// Compared as a whole line, so a change to the wording of the message has to be made here too.
constexpr const char* kNotUsed =
    "Halvo Thing: HALVO_THING_ORIGIN was not used (an origin must be https, or http on this machine's loopback only)";

// A value is taken when it is an allowed origin, a trailing "/" or more dropped; any other
// set value is said once and leaves the caller's own origin.
TEST(ServiceOrigin, TakesAnAllowedOriginAndSaysWhyAnyOtherIsNot) {
  // One row of the table: the setting's value, with nullopt for an unset variable, the origin
  // expected back, and whether a line is logged.
  struct Case {
    std::optional<std::string_view> value;
    std::optional<std::string> origin;
    bool said;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"https://thing.example", "https://thing.example", false},
      {"https://thing.example//", "https://thing.example", false},
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000", false},
      {"http://thing.example", std::nullopt, true},
      {"https://thing.example/path", std::nullopt, true},
      {"/", std::nullopt, true},
      {"thing.example", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so the comparison below demands exactly one line or none.
    std::vector<std::string> lines;
    EXPECT_EQ(originFromVariable(c.value, "HALVO_THING_ORIGIN", "Halvo Thing", [&](const std::string& l) { lines.push_back(l); }),
              c.origin)
        << c.value.value_or("(unset)");
    EXPECT_EQ(lines, c.said ? std::vector<std::string>{kNotUsed} : std::vector<std::string>{}) << c.value.value_or("(unset)");
  }
}

TEST(ServiceOrigin, AServiceCheckOfItsOwnRefusesLikeABadOrigin) {
  std::vector<std::string> lines;
  const auto log = [&](const std::string& l) { lines.push_back(l); };
  // Refuses an origin that contains ":9". The value below has it in ":9443", so it is turned down
  // although https is allowed.
  const auto noPort = [](std::string_view origin) { return origin.find(":9") == std::string_view::npos; };
  EXPECT_EQ(originFromVariable("https://thing.example:9443", "HALVO_THING_ORIGIN", "Halvo Thing", log, noPort), std::nullopt);
  EXPECT_EQ(lines, std::vector<std::string>{kNotUsed});
  // Not set and without a log, nothing is said and nothing breaks.
  EXPECT_EQ(originFromVariable("ftp://x", "HALVO_THING_ORIGIN", "Halvo Thing", {}), std::nullopt);
}

TEST(ServiceOrigin, ReadsTheNamedVariable) {
  ::setenv("HALVO_SERVICE_ORIGIN_TEST", "https://read.example/", 1);
  EXPECT_EQ(originFromEnvironment("HALVO_SERVICE_ORIGIN_TEST", "Halvo Thing", {}), "https://read.example");
  ::unsetenv("HALVO_SERVICE_ORIGIN_TEST");
  EXPECT_EQ(originFromEnvironment("HALVO_SERVICE_ORIGIN_TEST", "Halvo Thing", {}), std::nullopt);
}

}  // namespace
}  // namespace halvo::platform
