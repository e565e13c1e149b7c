// halvo-autofill: the AutoFill peer on the command line. It holds no secret: every list
// and fill is asked of the running Halvo over the bridge socket, and a credential goes
// only to the descriptor given with --output-fd, as one JSON line.
//   halvo-autofill list [--code] (--url U | --domain D)... [--pick N] [--output-fd N]
//   halvo-autofill fill|code --url U --login ID [--output-fd N]
//   halvo-autofill quick --record ID --url U [--code] [--output-fd N]
//   halvo-autofill configure
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
#include "passwords/bridge/PasswordsChromiumHostManifests.hpp"
#include "platform/IntegerText.hpp"
#include "platform/JsonText.hpp"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that Halvo starts
// with this process's environment.
extern char** environ;

namespace {

using halvo::PasswordsAutoFillClient;
using halvo::PasswordsAutoFillScreen;
using Client = PasswordsAutoFillClient;

// The cancel codes a caller reads: the person cancelled, the person is needed, nothing to fill.
constexpr int cancelledCode = 1, interactionCode = 100, notFoundCode = 101;
// The command could not be done: a bad argument, a browser's files not written, a credential
// that could not be handed over (its reader went away).
constexpr int usageCode = 2, failedCode = 3;
// How long after opening Halvo the failed step runs again.
constexpr std::chrono::milliseconds retryAfterOpen{1500};

struct Options {
  std::string command;
  // Kept in command-line order, with true for --url and false for --domain. list searches them
  // all, while quick, fill and code look at the first alone.
  std::vector<std::pair<std::string, bool>> identifiers;
  std::optional<std::string> login, record;
  bool code = false;
  std::optional<int> pick, outputFd;
};

// Logs go to stderr, which leaves stdout to the sentences and lists meant for the person.
void logLine(const std::string& line) { std::cerr << line << '\n'; }

// nullopt stands for a missing command, an unknown option, a missing value or a number that can't
// be read. The command word itself is not checked here, nor whether an option suits it. Repeated
// --url and --domain options add up; for the others the last one wins.
std::optional<Options> parse(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options o;
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      // Moves i past the value so the loop doesn't read it as an option. The value is taken as it
      // stands, even when it begins with dashes.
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
      const auto n = halvo::platform::readLeadingInteger<int>(*v);
      if (!n) return std::nullopt;
      (a == "--pick" ? o.pick : o.outputFd) = *n;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// Why the credential's descriptor cannot take it; none when it can. Checked before a
// credential is asked for, so a bad descriptor never pulls a secret into memory.
std::optional<std::string> outputProblem(const Options& o) {
  if (!o.outputFd) return "give --output-fd";
  const int fd = *o.outputFd;
  // Tested by number, so stdout is refused even when it is redirected to a file. The sentences are
  // written there, and the credential's line would be mixed in with them.
  if (fd <= 2) return "descriptor " + std::to_string(fd) + " is a standard stream";
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return "descriptor " + std::to_string(fd) + " is not open";
  // The access mode is a field of the flags, not a single bit, so it is masked before the
  // comparison. Write-only and read-write descriptors both pass.
  if ((flags & O_ACCMODE) == O_RDONLY) return "descriptor " + std::to_string(fd) + " is not open for writing";
  if (::isatty(fd)) return "descriptor " + std::to_string(fd) + " is a terminal";
  return std::nullopt;
}

bool outputReady(const Options& o) {
  if (auto problem = outputProblem(o)) {
    logLine("Halvo Passwords: AutoFill has nowhere to put the credential (" + *problem + ")");
    return false;
  }
  return true;
}

// The credential as one JSON line on its descriptor, never on a terminal.
bool deliver(const Options& o, const Client::FillResult& r) {
  // Checked again because the first check came before the request, which may have waited up to 60
  // seconds.
  if (!outputReady(o)) return false;
  nlohmann::json line = r.kind == Client::FillResult::Case::code
                            ? nlohmann::json{{"code", r.digits}}
                            : nlohmann::json{{"username", r.username}, {"password", r.password}};
  std::string text = halvo::platform::jsonText(line) + "\n";
  std::size_t off = 0;
  bool written = true;
  // write may take only part of the text. If it takes 60 of 100 bytes, the next call starts at
  // offset 60 with 40 left.
  while (off < text.size()) {
    const ssize_t n = ::write(*o.outputFd, text.data() + off, text.size() - off);
    // A signal interrupted the call before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero is treated as an I/O error, as retrying it could loop forever. A closed pipe shows up
    // as EPIPE because main ignores SIGPIPE.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      logLine(error == EPIPE ? std::string("Halvo Passwords: AutoFill could not hand over the credential (its reader closed the pipe)")
                             : "Halvo Passwords: AutoFill could not hand over the credential (" + std::string(std::strerror(error)) + ")");
      written = false;
      // Leaves the loop, not the function, so the text is overwritten after a failed write as
      // well.
      break;
    }
    off += std::size_t(n);
  }
  std::fill(text.begin(), text.end(), '\0');
  return written;
}

void show(const PasswordsAutoFillScreen& s) {
  if (s.log) logLine(*s.log);
  std::cout << s.sentence << '\n' << std::flush;
}

// A Return from the person: true for an empty line, false at the end of input or for "q".
bool askReturn(const std::string& offer) {
  // Flushed before the read blocks, so the offer is visible while the person decides.
  std::cout << offer << '\n' << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  // Any text at all declines, not just "q".
  return line.empty();
}

// Opened once per run: a Halvo that does not come up is said so, never started again.
bool openedHalvo = false;
constexpr const char* didNotOpen = "Halvo didn't open. Open Halvo from your apps, then try again.";

bool openHalvo() {
  if (openedHalvo) {
    logLine("Halvo Passwords: AutoFill opened Halvo once and it did not come up; not opening it again");
    std::cout << didNotOpen << '\n' << std::flush;
    return false;
  }
  // Set before the spawn, so a failed start also uses up the one attempt. On the next call the
  // person is told that Halvo didn't open, and the caller ends the run.
  openedHalvo = true;
  std::error_code ec;
  // Halvo is looked for beside this executable. The error_code overload keeps a failed read from
  // throwing.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string halvo = ec ? std::string("halvo") : (self.parent_path() / "halvo").string();
  pid_t pid = 0;
  char* args[] = {const_cast<char*>(halvo.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches Halvo from this terminal, so a Ctrl-C meant for the helper
  // doesn't reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const int rc = posix_spawn(&pid, halvo.c_str(), nullptr, &attr, args, environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, which is why errno isn't read. Zero means that
  // the process was started, not that Halvo is answering yet.
  if (rc != 0) {
    logLine("Halvo Passwords: AutoFill could not open Halvo (posix_spawn " + std::to_string(rc) + ")");
    return false;
  }
  logLine("Halvo Passwords: AutoFill opened Halvo");
  return true;
}

// Declared ahead because fillLogin calls it and it is defined after.
int finish(const Options& o, const Client::FillResult& r, bool quick);

int fillLogin(const Options& o, const std::string& page, const std::string& id, const Client::Exchange& ex) {
  // Comes before the first request, so no one is asked for Touch ID when the result would have
  // nowhere to go.
  if (!outputReady(o)) return interactionCode;
  for (;;) {
    std::cout << PasswordsAutoFillScreen::filling << '\n' << std::flush;
    const auto r = o.code ? Client::code(page, id, ex) : Client::fill(page, id, ex);
    const auto screen = PasswordsAutoFillScreen::fill(r);
    // No screen means that r holds a credential or a code; every other case is shown and either
    // retried or ended below.
    if (!screen) return finish(o, r, false);
    show(*screen);
    using A = PasswordsAutoFillScreen::Action;
    if (screen->action == A::tryAgain) {
      if (!askReturn("Return: Try again")) return cancelledCode;
      // The number of tries has no limit, but each one needs a fresh Return.
      continue;
    }
    if (screen->action == A::openHalvo) {
      if (!askReturn("Return: Open Halvo")) return cancelledCode;
      if (!openHalvo()) return cancelledCode;
      // A fixed pause, not a test of readiness. The next round simply asks again, and if Halvo
      // still can't be reached, the second openHalvo returns false and the run ends with code 1.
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
    // The descriptor is examined again to tell two failures apart: one that can no longer take the
    // line gives 100, while a good one whose write failed gives 3.
    if (!deliver(o, r)) return outputProblem(o) ? interactionCode : failedCode;
    logLine(std::string("Halvo Passwords: AutoFill filled ") + (r.kind == C::code ? "a code (" : "a login (") + how + ")");
    return 0;
  }
  // In a quick fill only notFound has its own code, 101. Locked, cancelled, insecure, failed and
  // unreachable all give 100, which asks the caller to bring in the person.
  if (quick) return r.kind == C::notFound ? notFoundCode : interactionCode;
  return cancelledCode;
}

int list(const Options& o, const Client::Exchange& ex) {
  // Logs how many identifiers came and what is wanted, not the identifiers themselves.
  logLine("Halvo Passwords: AutoFill asked for a list (" + std::to_string(o.identifiers.size()) + " services, " +
          (o.code ? "code" : "password") + ")");
  const auto page = Client::firstPage(o.identifiers);
  // Both refusals here come before the loop, so nothing is sent to Halvo without an https page.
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
    // Done before the screen is made, so the sentence, the log and the numbering all count the
    // same rows. Three logins of which one has a code are announced as "1 login".
    if (o.code) r = Client::codesOnly(std::move(r));
    const auto screen = PasswordsAutoFillScreen::list(r, site);
    show(screen);
    logLine("Halvo Passwords: AutoFill listed " + std::to_string(r.kind == Client::ListResult::Case::logins ? r.rows.size() : 0) + " logins");
    using A = PasswordsAutoFillScreen::Action;
    // Handled ahead of the actions, because the screen for found logins carries cancel and would
    // otherwise end the run.
    if (r.kind == Client::ListResult::Case::logins) {
      for (std::size_t i = 0; i < r.rows.size(); ++i) {
        const auto& row = r.rows[i];
        const std::string second = row.title.empty() ? row.website : row.title + " \u00b7 " + row.website;
        // Numbered from 1, to match --pick. A row without a username is shown by its title.
        std::cout << "  " << (i + 1) << ". " << (row.username.empty() ? row.title : row.username) << "  " << second << '\n';
      }
      std::size_t chosen = 0;  // the first row is selected
      if (o.pick) {
        // The lower bound is tested first, so the conversion to an unsigned size sees only
        // positive numbers. With three rows, 2 picks index 1, and 0 or 4 ends the run with code 1.
        if (*o.pick < 1 || std::size_t(*o.pick) > r.rows.size()) return cancelledCode;
        chosen = std::size_t(*o.pick - 1);
      } else if (!askReturn("Return: Fill in")) {
        return cancelledCode;
      }
      // Index 0 exists even without --pick, since Client::list and codesOnly both turn an empty
      // logins result into none.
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

// The ids a fill can name for the page, one a line, when none was given.
void printIds(const std::string& command, const std::string& option, const std::string& page, const Client::Exchange& ex) {
  std::cout << "halvo-autofill " << command << " needs " << option << " ID. ";
  // Asks once and doesn't retry: a locked, failed or unreachable answer without rows ends in the
  // same "no login ids" line.
  const auto r = Client::list(page, ex);
  if (r.kind != Client::ListResult::Case::logins || r.rows.empty()) {
    std::cout << "Halvo has no login ids for " << PasswordsAutoFillScreen::siteOf(page) << ".\n" << std::flush;
    return;
  }
  std::cout << "The ids for " << PasswordsAutoFillScreen::siteOf(page) << ":\n";
  for (const auto& row : r.rows)
    std::cout << "  " << row.id << "  " << (row.username.empty() ? row.title : row.username) << "  " << row.website << '\n';
  std::cout << std::flush;
}

// Makes a single attempt and asks the person nothing; the exit code tells the caller what to do
// next. The order matters: page, record and descriptor are checked before Halvo is asked for its
// lock state, and the login is requested last.
int quick(const Options& o, const Client::Exchange& ex) {
  const auto page = o.identifiers.empty() ? Client::PageAddress{} : Client::pageURL(o.identifiers.front().first, o.identifiers.front().second);
  if (page.kind != Client::PageAddress::Case::https) {
    logLine("Halvo Passwords: AutoFill quick fill refused (no usable site in the request)");
    return notFoundCode;
  }
  if (!o.record || o.record->empty()) {
    logLine("Halvo Passwords: AutoFill quick fill refused (no --record)");
    printIds("quick", "--record", page.address, ex);
    return notFoundCode;
  }
  if (!outputReady(o)) return interactionCode;
  // A locked Halvo is found out with a request limited to 2 seconds, so the caller gets 100 at
  // once and no fill, which may wait up to 60, is sent.
  const auto lock = Client::lockState(page.address, ex);
  switch (lock.kind) {
    case Client::Lock::Case::locked: return interactionCode;
    case Client::Lock::Case::unreachable:
      logLine("Halvo Passwords: AutoFill can't reach Halvo (Halvo is not running)");
      return interactionCode;
    case Client::Lock::Case::failed:
      logLine("Halvo Passwords: AutoFill quick fill failed (" + lock.reason + ")");
      return interactionCode;
    // The only case that goes on to the request; the others have returned.
    case Client::Lock::Case::unlocked: break;
  }
  const auto r = o.code ? Client::code(page.address, *o.record, ex) : Client::fill(page.address, *o.record, ex);
  return finish(o, r, true);
}

}  // namespace

// The browser's files: the native-messaging manifests of each browser installed here.
int configure() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  halvo::PasswordsChromiumHostManifests manifests(
      halvo::PasswordsChromiumHostManifests::liveSeams(ec ? std::filesystem::path(".") : self.parent_path(), [] { return true; },
                                                       logLine),
      std::string(halvo::PasswordsChromiumHostManifests::defaultExtensionID));
  using Case = halvo::PasswordsChromiumHostManifests::Outcome::Case;
  // Browsers that are not installed or are blocked by policy count in neither total. With none set
  // up and none failed, the command still succeeds and logs "0 browsers".
  int failed = 0, set = 0;
  for (const auto& report : manifests.writeAll()) {
    if (report.outcome.kind == Case::failed) {
      ++failed;
      logLine("Halvo Passwords: AutoFill could not set up " + report.browser.name + " (" + report.outcome.reason + ")");
    } else if (report.outcome.kind != Case::notInstalled && report.outcome.kind != Case::blockedByPolicy) {
      ++set;
    }
  }
  // One failure is enough for code 3, even if other browsers were set up. Each failed browser has
  // already been logged by name.
  if (failed > 0) {
    std::cout << "Halvo couldn't write the browsers' files, so AutoFill isn't set up.\n" << std::flush;
    return failedCode;
  }
  logLine("Halvo Passwords: AutoFill turned on (" + std::to_string(set) + (set == 1 ? " browser)" : " browsers)"));
  return 0;
}

int main(int argc, char** argv) {
  // A reader that goes away is an error to report, not a signal that ends the helper mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  const auto o = parse(argc, argv);
  if (!o) {
    std::cerr << "usage: halvo-autofill list [--code] (--url U|--domain D)... [--pick N] [--output-fd N]\n"
                 "       halvo-autofill fill|code --url U --login ID [--output-fd N]\n"
                 "       halvo-autofill quick --record ID --url U [--code] [--output-fd N]\n"
                 "       halvo-autofill configure\n";
    return usageCode;
  }
  // Answered before the exchange is made, as it only writes files and needs no running Halvo.
  if (o->command == "configure") return configure();
  const auto exchange = Client::wire(halvo::PasswordsBridgeWire::socketPath().string());
  if (o->command == "list") return list(*o, exchange);
  if (o->command == "quick") return quick(*o, exchange);
  if (o->command == "fill" || o->command == "code") {
    Options f = *o;
    // The command word decides, so a --code given with fill has no effect. A copy is changed
    // because the parsed options are const.
    f.code = o->command == "code";
    const auto page = f.identifiers.empty() ? Client::PageAddress{} : Client::pageURL(f.identifiers.front().first, f.identifiers.front().second);
    // With a good page and only the id missing, the ids to choose from are printed. If the page is
    // unusable too, the next block explains that instead, as no list could be asked for.
    if (page.kind == Client::PageAddress::Case::https && !f.login) {
      logLine("Halvo Passwords: AutoFill " + o->command + " refused (no --login)");
      printIds(o->command, "--login", page.address, exchange);
      return cancelledCode;
    }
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
  // parse accepts any first word, so a mistyped command is caught here and ends with the same code
  // 2 as a bad option.
  std::cerr << "halvo-autofill: unknown command " << o->command << '\n';
  return usageCode;
}
