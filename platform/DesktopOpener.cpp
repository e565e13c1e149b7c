/*
 * Starts a program with one argument and polls it until it exits or the wait runs out. An exit
 * code of zero gives true, a failed start or any other ending seen within the wait gives false,
 * and a child that outlasts the wait counts as opened.
 */
#include "platform/DesktopOpener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/Log.hpp"

extern char** environ;

namespace halvo::platform {

bool runDesktopOpener(const std::string& program, const std::string& target, std::chrono::milliseconds wait) {
  std::string name = program, arg = target;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv, environ) != 0) {
    Log::error("Workspace", "could not start " + program);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      // A child killed by a signal has no exit code, so it counts as not opened and is logged as
      // -1.
      const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!opened)
        Log::info("Workspace", program + " found nothing to open it with (it ended with " +
                                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
      return opened;
    }
    if (ended < 0) return true;  // reaped elsewhere: nothing more to learn
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Without this blocking wait the child would stay a zombie once it ends. The lambda copies pid
  // because the thread outlives this call.
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace halvo::platform
