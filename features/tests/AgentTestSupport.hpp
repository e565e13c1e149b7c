#pragma once
// A temporary home and program folder for the agent tests; never the real home.
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "features/agents/AgentPaths.hpp"

namespace halvo::testing {

struct TempAgentHome {
  std::filesystem::path root;
  AgentPaths paths;

  TempAgentHome() {
    char pattern[] = "/tmp/halvo-agents-XXXXXX";
    root = ::mkdtemp(pattern);
    paths.homeDirectory = root / "home";
    paths.appSupport = root / "data" / "Halvo";
    paths.copilotHome = paths.homeDirectory / ".copilot";
#if defined(HALVO_HOOK_READER)
    paths.payloadReader = HALVO_HOOK_READER;
#elif defined(HALVO_BINARY)
    paths.payloadReader = HALVO_BINARY;
#endif
    std::filesystem::create_directories(paths.homeDirectory);
    std::filesystem::create_directories(paths.approvalsFolder());
  }
  ~TempAgentHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path approvals() const { return paths.approvalsFolder(); }
};

inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sets a file's modification time to `secondsAgo` before the real now.
inline void ageFile(const std::filesystem::path& p, double secondsAgo) {
  const auto now = std::chrono::system_clock::now() - std::chrono::duration<double>(secondsAgo);
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  struct utimbuf t{static_cast<time_t>(s), static_cast<time_t>(s)};
  ::utime(p.c_str(), &t);
}

// Sets a file's modification time to a given date (the tests' own clock).
inline void setModified(const std::filesystem::path& p, std::chrono::system_clock::time_point at) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  const timespec times[2] = {{s, 0}, {s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Codex's day folder of a date, worked out here by the local calendar (not by the code under test).
inline std::filesystem::path codexDay(const std::filesystem::path& sessions, std::chrono::system_clock::time_point at) {
  const time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  char name[32];
  std::snprintf(name, sizeof name, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return sessions / name;
}

}  // namespace halvo::testing
