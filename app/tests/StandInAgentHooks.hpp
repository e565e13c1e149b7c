#pragma once
// A stand-in Zeruzi Code for launched tests: it runs the hook commands it finds in its own
// settings file for an event, one after another with the payload on their input, as the
// agent does, and hands back what they printed.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>

#include "platform/Process.hpp"

namespace halvo::test {

// `user` is the agent's home folder; its ~/.zeruzi/settings.json holds the hooks.
inline std::future<std::string> runZeruziHooks(const std::filesystem::path& user, const std::string& event, std::string payload) {
  return std::async(std::launch::async, [user, event, payload] {
    std::ifstream in(user / ".zeruzi" / "settings.json");
    const auto settings = nlohmann::json::parse(in, nullptr, false);
    if (!settings.is_object() || !settings.contains("hooks") || !settings["hooks"].contains(event)) {
      std::string none = "no hooks for ";
      none += event;
      return none;
    }
    std::string printed;
    for (const auto& entry : settings["hooks"][event])
      for (const auto& hook : entry.value("hooks", nlohmann::json::array())) {
        platform::ProcessOptions o;
        o.executable = "/bin/sh";
        o.arguments = {"-c", hook.value("command", std::string())};
        o.environment = std::map<std::string, std::string>{{"HOME", user.string()}, {"PATH", "/usr/bin:/bin"}};
        o.standardInput = platform::Bytes(payload.begin(), payload.end());
        o.timeLimit = std::chrono::seconds(90);
        if (const auto outcome = platform::runProcess(o))
          printed.append(outcome->standardOutput.begin(), outcome->standardOutput.end());
      }
    return printed;
  });
}

// The payload fields every hook of a session gets.
inline std::string zeruziHookCommon(const std::string& session, const std::filesystem::path& transcript) {
  std::string common = R"("session_id":")";
  common += session;
  common += R"(","transcript_path":")";
  common += transcript.string();
  common += R"(","cwd":"/w/halvo")";
  return common;
}

}  // namespace halvo::test
