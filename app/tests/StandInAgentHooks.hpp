#pragma once
// A stand-in Zeruzi Code for launched tests: it runs the hook commands it finds in its own
// settings file for an event, one after another with the payload on their input, as the
// agent does, and hands back what they printed; and where to click the answer it waits for.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "features/agents/AgentPaths.hpp"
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

// Where the program launched on `home` keeps the agents' hooks, and the agents' home.
inline AgentPaths launchedAgentPaths(const std::filesystem::path& home) {
  AgentPaths paths;
  paths.homeDirectory = home / "user";
  paths.appSupport = home / "data" / "Halvo";
  paths.copilotHome = paths.homeDirectory / ".copilot";
  paths.payloadReader = HALVO_BINARY;  // the program reads the hooks' payloads
  return paths;
}

// The middle of a rectangle's pixels that pass a test, in one read (a button found by its
// colour); none while fewer than `least` pass.
inline std::optional<std::pair<int, int>> middleOf(Display* dpy, int x0, int x1, int y0, int y1,
                                                   const std::function<bool(unsigned)>& test, int least) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, unsigned(x1 - x0 + 1), unsigned(y1 - y0 + 1), AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  long n = 0, sx = 0, sy = 0;
  for (int x = 0; x <= x1 - x0; ++x)
    for (int y = 0; y <= y1 - y0; ++y)
      if (test(unsigned(XGetPixel(img, x, y) & 0xFFFFFF))) ++n, sx += x0 + x, sy += y0 + y;
  XDestroyImage(img);
  if (n < least) return std::nullopt;
  return std::make_pair(int(sx / n), int(sy / n));
}

// The waiting hook printed Zeruzi Code's allow answer soon, and the request's file went.
inline ::testing::AssertionResult allowReached(std::future<std::string>& hook, const std::filesystem::path& request) {
  if (hook.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return ::testing::AssertionFailure() << "Allow never reached the waiting hook";
  const std::string printed = hook.get();
  if (printed.find(R"("permissionDecision":"allow")") == std::string::npos)
    return ::testing::AssertionFailure() << "the hook printed no allow: " << printed;
  if (std::filesystem::exists(request)) return ::testing::AssertionFailure() << "the answered request stayed";
  return ::testing::AssertionSuccess();
}

}  // namespace halvo::test
