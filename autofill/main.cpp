// halvo-autofill: the AutoFill peer on the command line. It holds no secret: every list
// and fill is asked of the running Halvo over the bridge socket, and a credential goes
// only to the descriptor given with --output-fd, as one JSON line.
//   halvo-autofill list [--code] (--url U | --domain D)... [--pick N] [--output-fd N]
//   halvo-autofill fill|code --url U --login ID [--output-fd N]
//   halvo-autofill quick --record ID --url U [--code] [--output-fd N]
//   halvo-autofill configure
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "autofill/PasswordsAutoFillClient.hpp"
#include "autofill/PasswordsAutoFillScreen.hpp"
#include "platform/JsonText.hpp"

extern char** environ;

namespace {

using halvo::PasswordsAutoFillClient;
using halvo::PasswordsAutoFillScreen;
using Client = PasswordsAutoFillClient;

// The cancel codes a caller reads: the person cancelled, the person is needed, nothing to fill.
constexpr int cancelledCode = 1, interactionCode = 100, notFoundCode = 101;
// How long after opening Halvo the failed step runs again.
constexpr std::chrono::milliseconds retryAfterOpen{1500};

struct Options {
  std::string command;
  std::vector<std::pair<std::string, bool>> identifiers;
  std::optional<std::string> login, record;
  bool code = false;
  std::optional<int> pick, outputFd;
};

void logLine(const std::string& line) { std::cerr << line << '\n'; }

std::optional<Options> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options o;
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--code") {
      o.code = true;
    } else if (a == "--url" || a == "--domain") {
      auto v = next();
      if (!v) return std::nullopt;
      o.identifiers.emplace_back(*v, a == "--url");
    } else if (a == "--login" || a == "--record") {
      auto v = next();
      if (!v) return std::nullopt;
      (a == "--login" ? o.login : o.record) = *v;
    } else if (a == "--pick" || a == "--output-fd") {
      auto v = next();
      if (!v) return std::nullopt;
      try {
        (a == "--pick" ? o.pick : o.outputFd) = std::stoi(*v);
      } catch (...) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// The credential as one JSON line on its descriptor, never on a terminal.
bool deliver(const Options& o, const Client::FillResult& r) {
  if (!o.outputFd || *o.outputFd <= 2 || ::isatty(*o.outputFd)) {
    logLine("Halvo Passwords: AutoFill has nowhere to put the credential (give --output-fd, not a terminal)");
    return false;
  }
  nlohmann::json line = r.kind == Client::FillResult::Case::code
                            ? nlohmann::json{{"code", r.digits}}
                            : nlohmann::json{{"username", r.username}, {"password", r.password}};
  std::string text = halvo::platform::jsonText(line) + "\n";
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(*o.outputFd, text.data() + off, text.size() - off);
    if (n <= 0) return false;
    off += std::size_t(n);
  }
  std::fill(text.begin(), text.end(), '\0');
  return true;
}

void show(const PasswordsAutoFillScreen& s) {
  if (s.log) logLine(*s.log);
  std::cout << s.sentence << '\n' << std::flush;
}

// A Return from the person: true for an empty line, false at the end of input or for "q".
bool askReturn(const std::string& offer) {
  std::cout << offer << '\n' << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  return line.empty();
}

bool openHalvo() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string halvo = ec ? std::string("halvo") : (self.parent_path() / "halvo").string();
  pid_t pid = 0;
  char* args[] = {const_cast<char*>(halvo.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const int rc = posix_spawn(&pid, halvo.c_str(), nullptr, &attr, args, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    logLine("Halvo Passwords: AutoFill could not open Halvo (posix_spawn " + std::to_string(rc) + ")");
    return false;
  }
  logLine("Halvo Passwords: AutoFill opened Halvo");
  return true;
}

int finish(const Options& o, const Client::FillResult& r, bool quick);

int fillLogin(const Options& o, const std::string& page, const std::string& id, const Client::Exchange& ex) {
  for (;;) {
    std::cout << PasswordsAutoFillScreen::filling << '\n' << std::flush;
    const auto r = o.code ? Client::code(page, id, ex) : Client::fill(page, id, ex);
    const auto screen = PasswordsAutoFillScreen::fill(r);
    if (!screen) return finish(o, r, false);
    show(*screen);
    using A = PasswordsAutoFillScreen::Action;
    if (screen->action == A::tryAgain) {
      if (!askReturn("Return: Try again")) return cancelledCode;
      continue;
    }
    if (screen->action == A::openHalvo) {
      if (!askReturn("Return: Open Halvo")) return cancelledCode;
      if (!openHalvo()) return cancelledCode;
      std::this_thread::sleep_for(retryAfterOpen);
      continue;
    }
    return cancelledCode;
  }
}

int finish(const Options& o, const Client::FillResult& r, bool quick) {
  const std::string how = quick ? "quick fill" : "after Touch ID";
  using C = Client::FillResult::Case;
  if (r.kind == C::code || r.kind == C::credential) {
    if (!deliver(o, r)) return interactionCode;
    logLine(std::string("Halvo Passwords: AutoFill filled ") + (r.kind == C::code ? "a code (" : "a login (") + how + ")");
    return 0;
  }
  if (quick) return r.kind == C::notFound ? notFoundCode : interactionCode;
  return cancelledCode;
}

int list(const Options& o, const Client::Exchange& ex) {
  logLine("Halvo Passwords: AutoFill asked for a list (" + std::to_string(o.identifiers.size()) + " services, " +
          (o.code ? "code" : "password") + ")");
  const auto page = Client::firstPage(o.identifiers);
  if (page.kind == Client::PageAddress::Case::http) {
    show({PasswordsAutoFillScreen::insecure, PasswordsAutoFillScreen::Action::cancel,
          "Halvo Passwords: AutoFill refused an http page (not https)"});
    return cancelledCode;
  }
  if (page.kind == Client::PageAddress::Case::none) {
    show({PasswordsAutoFillScreen::noSite, PasswordsAutoFillScreen::Action::cancel,
          "Halvo Passwords: AutoFill got no usable site (no https address from the app)"});
    return cancelledCode;
  }
  const std::string site = PasswordsAutoFillScreen::siteOf(page.address);
  for (;;) {
    std::cout << "Asking Halvo for your logins for " << site << "\u2026\n" << std::flush;
    auto r = Client::list(page.address, ex);
    if (o.code) r = Client::codesOnly(std::move(r));
    const auto screen = PasswordsAutoFillScreen::list(r, site);
    show(screen);
    logLine("Halvo Passwords: AutoFill listed " + std::to_string(r.kind == Client::ListResult::Case::logins ? r.rows.size() : 0) + " logins");
    using A = PasswordsAutoFillScreen::Action;
    if (r.kind == Client::ListResult::Case::logins) {
      for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const auto& row = r.rows[i];
        const std::string second = row.title.empty() ? row.website : row.title + " \u00b7 " + row.website;
        std::cout << "  " << (i + 1) << ". " << (row.username.empty() ? row.title : row.username) << "  " << second << '\n';
      }
      std::size_t chosen = 0;  // the first row is selected
      if (o.pick) {
        if (*o.pick < 1 || std::size_t(*o.pick) > r.rows.size()) return cancelledCode;
        chosen = std::size_t(*o.pick - 1);
      } else if (!askReturn("Return: Fill in")) {
        return cancelledCode;
      }
      return fillLogin(o, page.address, r.rows[chosen].id, ex);
    }
    if (screen.action == A::tryAgain) {
      if (!askReturn("Return: Try again")) return cancelledCode;
      continue;
    }
    if (screen.action == A::openHalvo) {
      if (!askReturn("Return: Open Halvo")) return cancelledCode;
      if (!openHalvo()) return cancelledCode;
      std::this_thread::sleep_for(retryAfterOpen);
      continue;
    }
    return cancelledCode;
  }
}

int quick(const Options& o, const Client::Exchange& ex) {
  const auto page = o.identifiers.empty() ? Client::PageAddress{} : Client::pageURL(o.identifiers.front().first, o.identifiers.front().second);
  if (!o.record || o.record->empty() || page.kind != Client::PageAddress::Case::https) {
    logLine("Halvo Passwords: AutoFill quick fill refused (no usable site in the request)");
    return notFoundCode;
  }
  const auto lock = Client::lockState(page.address, ex);
  switch (lock.kind) {
    case Client::Lock::Case::locked: return interactionCode;
    case Client::Lock::Case::unreachable:
      logLine("Halvo Passwords: AutoFill can't reach Halvo (Halvo is not running)");
      return interactionCode;
    case Client::Lock::Case::failed:
      logLine("Halvo Passwords: AutoFill quick fill failed (" + lock.reason + ")");
      return interactionCode;
    case Client::Lock::Case::unlocked: break;
  }
  const auto r = o.code ? Client::code(page.address, *o.record, ex) : Client::fill(page.address, *o.record, ex);
  return finish(o, r, true);
}

}  // namespace

int main(int argc, char** argv) {
  const auto o = parse(argc, argv);
  if (!o) {
    std::cerr << "usage: halvo-autofill list [--code] (--url U|--domain D)... [--pick N] [--output-fd N]\n"
                 "       halvo-autofill fill|code --url U --login ID [--output-fd N]\n"
                 "       halvo-autofill quick --record ID --url U [--code] [--output-fd N]\n"
                 "       halvo-autofill configure\n";
    return 2;
  }
  const auto exchange = Client::wire(halvo::PasswordsBridgeWire::socketPath().string());
  if (o->command == "configure") {
    logLine("Halvo Passwords: AutoFill turned on in System Settings");
    return 0;
  }
  if (o->command == "list") return list(*o, exchange);
  if (o->command == "quick") return quick(*o, exchange);
  if (o->command == "fill" || o->command == "code") {
    Options f = *o;
    f.code = o->command == "code";
    const auto page = f.identifiers.empty() ? Client::PageAddress{} : Client::pageURL(f.identifiers.front().first, f.identifiers.front().second);
    if (!f.login || page.kind != Client::PageAddress::Case::https) {
      show({page.kind == Client::PageAddress::Case::http ? PasswordsAutoFillScreen::insecure : PasswordsAutoFillScreen::noSite,
            PasswordsAutoFillScreen::Action::cancel,
            page.kind == Client::PageAddress::Case::http
                ? "Halvo Passwords: AutoFill refused an http page (not https)"
                : "Halvo Passwords: AutoFill got no usable site (no https address from the app)"});
      return cancelledCode;
    }
    return fillLogin(f, page.address, *f.login, exchange);
  }
  std::cerr << "halvo-autofill: unknown command " << o->command << '\n';
  return 2;
}
