// halvo-services: the account, sync, Drop and Cloud services for one machine, on loopback.
//   halvo-services [--state DIR] [--port N] [--address 127.0.0.1] [--passwords-sync on|off]
//   halvo-services [--state DIR] --add-account EMAIL [--drop-handle NAME#TAG]   (the password is read from stdin)
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "services/HintSocket.hpp"
#include "services/ServiceOutput.hpp"
#include "services/ServiceListener.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace {

std::filesystem::path defaultStateFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "halvo-services";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".local" / "share" / "halvo-services";
  return std::filesystem::current_path() / "halvo-services-state";
}

int usage() {
  std::fprintf(stderr,
               "usage: halvo-services [--state DIR] [--port N] [--address 127.0.0.1] [--passwords-sync on|off]\n"
               "       halvo-services [--state DIR] --add-account EMAIL [--drop-handle NAME#TAG]   (password on stdin)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvo::services;
  std::filesystem::path state = defaultStateFolder();
  std::string address = "127.0.0.1";
  int port = 0;
  std::string addAccount;
  std::optional<DropHandleChoice> dropHandle;
  bool passwordsSync = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--state") {
      const char* v = value();
      if (!v || !*v) return usage();
      state = v;
    } else if (arg == "--port") {
      const char* v = value();
      char* end = nullptr;
      long n = v ? std::strtol(v, &end, 10) : -1;
      if (!v || *end || n < 0 || n > 65535) return usage();
      port = static_cast<int>(n);
    } else if (arg == "--address") {
      const char* v = value();
      if (!v) return usage();
      address = v;
    } else if (arg == "--passwords-sync") {
      // The accounts' switch for syncing logins; off: logins wait on each Mac.
      const std::string v = value() ? argv[i] : "";
      if (v != "on" && v != "off") return usage();
      passwordsSync = v == "on";
    } else if (arg == "--add-account") {
      const char* v = value();
      if (!v) return usage();
      addAccount = v;
    } else if (arg == "--drop-handle") {
      // "#4242" holds a tag for the name the person picks later.
      const char* v = value();
      if (!v || !(dropHandle = dropHandleFromText(v))) {
        std::fprintf(stderr, "halvo-services: %s\n", std::string(sentence(AccountMakeError::badHandle)).c_str());
        return 2;
      }
    } else {
      return usage();
    }
  }
  if (dropHandle && addAccount.empty()) return usage();
  if (!isLoopbackAddress(address)) {
    std::fprintf(stderr, "halvo-services: %s\n", std::string(sentence(ListenError::notLoopback)).c_str());
    return 2;
  }
  auto store = ServiceStore::open(state);
  if (!store) {
    std::fprintf(stderr, "halvo-services: %s (%s)\n", std::string(sentence(store.error())).c_str(), state.c_str());
    return 1;
  }
  // One process per state folder: a second one would write the same database beside it.
  const int lock = ::open(((*store)->folder() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "halvo-services: another halvo-services uses the state folder %s\n", state.c_str());
    return 1;
  }
  // The output is written by a thread of its own: a reader that stops never stops a request.
  halvo::services::ServiceOutput output(STDOUT_FILENO);
  const auto sayLine = [&output](const std::string& line) { output.say("halvo-services: " + line); };
  ServiceEnvironment env;
  env.nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  env.say = sayLine;
  const auto ownUser = static_cast<std::uint32_t>(::getuid());
  env.passwordsSync = passwordsSync;
  // A hint socket lives while its session names an account.
  Services* signedInTo = nullptr;
  HintHub hints(
      [&signedInTo](const std::string& session) {
        ServiceRequest asked;
        asked.headers["authorization"] = "Bearer " + session;
        return signedInTo && signedInTo->accountOf(asked) != 0;
      },
      ownUser);
  env.hint = [&hints](std::int64_t account, const std::string& kind) { hints.notify(account, kind); };
  env.sessionEnded = [&hints](const std::string& session) { hints.sessionEnded(session); };
  env.accountSignedOut = [&hints](std::int64_t account) { hints.accountSignedOut(account); };
  auto services = Services::make(**store, env);
  if (!services) {
    std::fprintf(stderr, "halvo-services: %s\n", std::string(sentence(services.error())).c_str());
    return 1;
  }
  if (!addAccount.empty()) {
    std::string password;
    std::getline(std::cin, password);
    auto made = (*services)->makeAccount(addAccount, password, dropHandle);
    if (!made) {
      std::fprintf(stderr, "halvo-services: %s\n", std::string(sentence(made.error())).c_str());
      return 1;
    }
    return 0;
  }

  // SIGTERM and SIGINT are taken by sigwait below, on this thread, after the listener's
  // threads start with them blocked.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Every connection is a descriptor: the soft limit (often 1024) is raised to what the
  // listener may hold, with room for the store's files.
  if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t want = static_cast<rlim_t>(kMaxServiceConnections + kMaxHintSockets + 256);
    if (files.rlim_cur < want) {
      files.rlim_cur = std::min(want, files.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
  }

  Services& handler = **services;
  signedInTo = &handler;
  ServiceListener::Hooks hooks;
  hooks.upgrade = [&handler, &hints](const ServiceRequest& r) { return hints.upgrade(r, handler.accountOf(r)); };
  hooks.admit = [&handler](const ServiceRequest& r, std::uint64_t declared) { return handler.admit(r, declared); };
  hooks.stopping = [&hints] { hints.stop(); };
  ServiceListenerLimits limits;
  limits.ownUser = ownUser;
  auto listener = ServiceListener::listen(
      address, port, [&handler](const ServiceRequest& r) { return handler.handle(r); }, std::move(hooks),
      (*store)->spoolFolder(), limits);
  if (!listener) {
    std::fprintf(stderr, "halvo-services: %s\n", std::string(sentence(listener.error())).c_str());
    return 1;
  }
  handler.setOrigin((*listener)->origin());
  sayLine("state in " + state.string());
  output.say("listening on " + (*listener)->origin());
  int got = 0;
  sigwait(&ending, &got);
  sayLine(std::string("ending (") + (got == SIGTERM ? "SIGTERM" : "SIGINT") + "): finishing the requests being answered");
  (*listener)->stop();
  listener->reset();
  services->reset();
  store->reset();
  sayLine("ended");
  return 0;
}
