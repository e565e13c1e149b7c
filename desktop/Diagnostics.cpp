/*
 * Builds the support report in stages: facts are gathered, rendered to text, then put on the
 * clipboard by copyDiagnostics. gatherDiagnostics and gatherDiagnosticsOffLoop both fix the time,
 * collect the log and read the identity, then hand these to assembleDiagnostics, which reads the
 * remaining facts and calls diagnosticsReport. They differ in where the log and identity are read:
 * on the caller's thread, or on a worker. An unreadable log or a refused keychain doesn't stop the
 * gathering; it becomes a sentence in the report. A source left unset in DiagnosticsSources falls
 * back to its default here.
 */
#include "desktop/Diagnostics.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "desktop/Keychain.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using KR = DiagnosticsFacts::KeychainRead;

// Only the outcome of the read is kept, so a value that is found does not enter the facts or the
// report.
KR KR::read(const Keychain& keychain, std::string_view account) {
  const auto r = keychain.read(account, keychain.service());
  switch (r.kind) {
    case Keychain::ReadResult::Kind::value: return {Kind::ok, 0};
    case Keychain::ReadResult::Kind::notFound: return {Kind::notFound, 0};
    case Keychain::ReadResult::Kind::failed:
      // These four statuses all become locked and lose their number, as the report has one
      // sentence for them. Any other failure keeps its status for text() to print.
      if (r.status == -25315 || r.status == -25308 || r.status == -25293 || r.status == -25291) return {Kind::locked, 0};
      // A missing item can also arrive as a failure with this status; it is folded into notFound
      // so that both routes read the same in the report.
      if (r.status == Keychain::errItemNotFound) return {Kind::notFound, 0};
      return {Kind::failed, r.status};
  }
  return {Kind::notFound, 0};
}

std::string KR::text() const {
  switch (kind) {
    case Kind::ok: return "ok";
    case Kind::notFound: return "not found";
    case Kind::locked: return "locked (the Keychain refused to answer without a prompt)";
    case Kind::failed: {
      // The keychain's sentence ends with " (status N)"; the report wants the message alone.
      std::string message = Keychain::describe(status);
      // The suffix is rebuilt from the same status and removed only when the message really ends
      // with it, so a sentence worded differently passes through whole. The number is then printed
      // once, in front.
      const std::string suffix = " (status " + std::to_string(status) + ")";
      if (message.ends_with(suffix)) message.resize(message.size() - suffix.size());
      return "error " + std::to_string(status) + " (" + message + ")";
    }
  }
  return "not found";
}

DiagnosticsFacts::Screens DiagnosticsFacts::Screens::read(const DisplayChoice& choice,
                                                          const std::vector<DisplayInfo>& displays,
                                                          const std::function<bool(const DisplayInfo&)>& notched) {
  Screens s;
  // An empty list still counts as one screen, so line() takes its singular wording.
  s.count = std::max<int>(1, static_cast<int>(displays.size()));
  s.builtIn = BuiltIn::none;
  for (const auto& d : displays)
    if (d.isBuiltIn) {
      // Without a `notched` function a built-in display counts as having no notch. The search
      // stops at the first built-in display.
      s.builtIn = notched && notched(d) ? BuiltIn::notched : BuiltIn::noNotch;
      break;
    }
  if (std::holds_alternative<DisplayChoice::AllDisplays>(choice.value)) {
    s.shows = Shows::all;
  } else {
    // Only the first resolved display decides. A choice that resolves to nothing falls under
    // another, the same as an external screen.
    const auto chosen = choice.resolve(displays).displays;
    s.shows = !chosen.empty() && chosen.front().isBuiltIn ? Shows::builtIn : Shows::another;
  }
  return s;
}

// With one screen the wording ignores `shows`, since there is nothing to choose between. Two
// screens shown on all read "both", three read "all 3".
std::string DiagnosticsFacts::Screens::line() const {
  const bool one = count <= 1;
  std::string builtInPhrase;
  switch (builtIn) {
    case BuiltIn::notched: builtInPhrase = one ? "it has the notch" : "the built-in one has the notch"; break;
    case BuiltIn::noNotch: builtInPhrase = one ? "it has no notch" : "the built-in one has no notch"; break;
    case BuiltIn::none: builtInPhrase = "none of them built in"; break;
  }
  std::string shown;
  if (one) shown = "Halvo shows on it";
  else if (shows == Shows::builtIn) shown = "Halvo shows on the built-in one";
  else if (shows == Shows::another) shown = "Halvo shows on one other screen";
  else shown = count == 2 ? "Halvo shows on both" : "Halvo shows on all " + std::to_string(count);
  return "Screens: " + std::to_string(count) + ", " + builtInPhrase + "; " + shown;
}

// Stands in wherever no reader is given, so collectLog has a single error path to handle.
UnifiedLogReader unavailableUnifiedLog() {
  return [](platform::Clock::WallTime) -> platform::Result<std::vector<UnifiedLogEntry>, UnifiedLogError> {
    return std::unexpected(UnifiedLogError{UnifiedLogError::Kind::noStore});
  };
}

// Merges the program's own ring with the system's log store, both cut to the same start time. A
// missing `lines` in the result means that neither source had anything to offer; `reason` is
// filled in just that case.
DiagnosticsFacts::Log collectLog(int limit, const HalvoLogRing& ring, platform::Clock::WallTime now, double window,
                                 const UnifiedLogReader& unified) {
  // The window is in seconds as a double and has to be cast to the clock's own duration before it
  // can be subtracted: 86400 gives the same time a day earlier.
  const auto since =
      now - std::chrono::duration_cast<platform::Clock::WallTime::duration>(std::chrono::duration<double>(window));
  const auto ringEntries = ring.entries(since);
  auto store = unified ? unified(since) : unavailableUnifiedLog()(since);
  if (!store) {
    // A store that can't be read is no error for the report while the ring has entries; its reason
    // is given only when the ring is empty too.
    if (!ringEntries.empty()) return {HalvoLogRing::recentLines(ringEntries, {}, limit), {}};
    return {std::nullopt, store.error().sentence()};
  }
  std::vector<HalvoLogRing::Entry> gathered;
  // A negative limit becomes 0 here; cast directly to an unsigned size it would turn into a huge
  // one.
  const std::size_t keep = static_cast<std::size_t>(std::max(limit, 0));
  for (const auto& e : *store) {
    if (!e.isMessage) continue;
    // The store may hold messages that libraries logged within this process, so an entry must show
    // by its text, subsystem or sender that it belongs to the program.
    if (!(e.text.starts_with("Halvo") || e.subsystem.starts_with("app.halvo") || e.subsystem.starts_with("com.pelk27w") ||
          e.sender == "Halvo"))
      continue;
    gathered.push_back({e.date, e.text});
    // Keeps memory bounded on a long store without erasing at each entry. With a limit of 200 the
    // list grows to 401, then its first 201 entries go and the last 200 stay. This counts on the
    // store giving its entries oldest first.
    if (gathered.size() > 2 * keep) gathered.erase(gathered.begin(), gathered.end() - static_cast<std::ptrdiff_t>(keep));
  }
  return {HalvoLogRing::recentLines(ringEntries, gathered, limit), {}};
}

// The format's trailing space separates the time from the zone appended below.
std::string diagnosticsTimestamp(platform::Clock::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S ", &tm);
  // The zone as ISO 8601 writes it: "Z" at UTC itself, else "+hh:mm".
  const long offset = tm.tm_gmtoff;
  if (offset == 0) return std::string(buf) + "Z";
  // The sign is taken from the offset and the digits from its absolute value, because dividing a
  // negative offset would put a minus in both fields. An offset of -12600 seconds gives 210
  // minutes, hence "-03:30".
  const long minutes = std::abs(offset) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(buf) + zone;
}

std::string updateStatusSentence(const UpdateChecker::Status& status) {
  using K = UpdateChecker::Status::Kind;
  switch (status.kind) {
    case K::available: return "Halvo " + status.text + " is available";
    case K::failed: return "failed: " + status.text;
    case K::idle: return "no check yet since Halvo opened";
    case K::checking: return "checking";
    case K::upToDate: return "up to date";
    case K::updating: return "installing an update";
  }
  return "no check yet since Halvo opened";
}

// The empty line added at the end separates this section from the next one, and after the last
// section it provides the report's final newline.
void reportSection(std::string_view title, const std::vector<std::string>& lines, std::vector<std::string>& into) {
  into.push_back("== " + std::string(title) + " ==");
  into.insert(into.end(), lines.begin(), lines.end());
  into.emplace_back();
}

// Works from the given facts and identity without reading any source again, though the timestamps
// depend on the current time zone. Optional facts that are absent leave their line out, apart from
// the last update failure, which then says "none".
std::string diagnosticsReport(const DiagnosticsFacts& f, const MacIdentity& identity) {
  std::vector<std::string> out = {"Halvo diagnostics, " + diagnosticsTimestamp(f.generatedAt), ""};
  std::vector<std::string> app = {"Version: " + f.app.version + " (build " + f.app.build + ")"};
  if (f.app.look) app.push_back("Look: " + *f.app.look);
  reportSection("Halvo", app, out);
  std::string model = "Model: " + f.mac.model + " (" + (f.mac.isLaptop ? "laptop" : "desktop") + ", " +
                      (f.mac.appleSilicon ? "Apple silicon" : "Intel") + ")";
  if (f.mac.family) model += ", a " + *f.mac.family;
  std::vector<std::string> mac = {"System: " + f.mac.system, model};
  if (f.screens) mac.push_back(f.screens->line());
  reportSection("This Mac", mac, out);
  reportSection("Keychain", {"Account session: " + f.keychainSession.text()}, out);
  // Absence wins over the hook flag: a tool that isn't present reads "not on this Mac" whatever
  // `hooked` says.
  auto hook = [](bool present, bool hooked) {
    return present ? (hooked ? "installed" : "not installed") : "not on this Mac";
  };
  reportSection("Agent hooks",
                {std::string("Zeruzi Code: ") + (f.hooks.zeruziHooked ? "installed" : "not installed"),
                 std::string("Codex: ") + hook(f.hooks.codexPresent, f.hooks.codexHooked),
                 std::string("Copilot CLI: ") + hook(f.hooks.copilotPresent, f.hooks.copilotHooked)},
                out);
  std::vector<std::string> updates = {"Now: " + updateStatusSentence(f.updateStatus)};
  if (f.lastUpdateFailure)
    updates.push_back("Last failure: " + diagnosticsTimestamp(f.lastUpdateFailure->at) + ": " +
                      f.lastUpdateFailure->message + " [" + f.lastUpdateFailure->domain + " " +
                      std::to_string(f.lastUpdateFailure->code) + "]");
  else updates.push_back("Last failure: none since Halvo opened");
  reportSection("Updates", updates, out);
  std::vector<std::string> log;
  // Three cases are kept apart: no `lines` means the log could not be read and gives the reason,
  // an empty list means that nothing was logged, and otherwise the lines follow under their count.
  if (!f.log.lines) log.push_back("The log couldn't be read: " + f.log.reason);
  else if (f.log.lines->empty()) log.push_back("(Halvo has logged nothing in the last day)");
  else {
    log.push_back("Halvo's last " + std::to_string(f.log.lines->size()) + " log lines, oldest first:");
    log.insert(log.end(), f.log.lines->begin(), f.log.lines->end());
  }
  reportSection("Recent log", log, out);
  std::string text;
  // The last section's empty line is what leaves the text ending in one newline.
  for (std::size_t i = 0; i < out.size(); ++i) text += out[i] + (i + 1 < out.size() ? "\n" : "");
  // Both passes run over the finished text, so log lines and update failure messages go through
  // them along with the facts. A section added after this point would miss them.
  return redactReport(scrubIdentity(text, identity));
}

namespace {
// Gives nothing for a file that can't be opened, an empty file or a blank first line, so callers
// can use value_or or fall through to another source.
std::optional<std::string> readFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return std::nullopt;
  // The firmware's text, repaired where it is not UTF-8.
  return platform::withReplacementCharacters(line);
}

std::string trim(std::string s) {
  // Text made up of blanks has no first character to start from, and returning here keeps npos out
  // of the substr below.
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Starts from "Linux" so that a missing os-release file still yields a name; the kernel release is
// added only if uname succeeds.
std::string systemText() {
  std::string pretty = "Linux";
  std::ifstream os("/etc/os-release");
  for (std::string line; std::getline(os, line);)
    if (line.starts_with("PRETTY_NAME=")) {
      // 12 is the length of "PRETTY_NAME=". The value is usually quoted, and the size check keeps
      // a lone quote from underflowing size() - 2.
      pretty = line.substr(12);
      if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
    }
  utsname u{};
  if (::uname(&u) == 0) pretty += std::string(" (kernel ") + u.release + ")";
  return pretty;
}
}  // namespace

std::string hardwareModel() { return readFirstLine("/sys/class/dmi/id/product_name").value_or("unknown"); }

std::optional<std::string> macFamily(std::string_view model, std::optional<std::string> productName) {
  if (productName) {
    // "MacBook Pro (14-inch)" becomes "MacBook Pro". Without a bracket find gives npos and the
    // whole name is kept. A name that is blank after the cut falls through to the model table.
    const std::string cut = trim(productName->substr(0, productName->find('(')));
    if (!cut.empty()) return cut;
  }
  static const std::vector<std::pair<std::string_view, std::string_view>> families = {
      {"MacBookPro", "MacBook Pro"}, {"MacBookAir", "MacBook Air"}, {"MacBook", "MacBook"}, {"iMacPro", "iMac Pro"},
      {"iMac", "iMac"},             {"Macmini", "Mac mini"},       {"MacPro", "Mac Pro"},
  };
  // "MacBookPro18,3" gives "MacBookPro". The letters must equal a table entry in full, so
  // "MacBook" can't catch a MacBook Pro and the order of the table doesn't matter.
  std::string letters;
  for (char c : model) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    letters += c;
  }
  for (const auto& [prefix, name] : families)
    if (letters == prefix) return std::string(name);
  return std::nullopt;
}

namespace {

platform::Clock::WallTime diagnosticsNow(const DiagnosticsSources& s) {
  return s.now ? s.now() : platform::SystemClock().wallNow();
}

DiagnosticsFacts::Log diagnosticsLogOf(const DiagnosticsSources& s, platform::Clock::WallTime now) {
  // 200 lines and 86400 seconds, one day. The report's sentence for an empty log speaks of "the
  // last day", so the two must change together.
  return collectLog(200, s.ring ? *s.ring : HalvoLogRing::shared(), now, 86400, s.unifiedLog);
}

MacIdentity diagnosticsIdentityOf(const DiagnosticsSources& s) {
  return s.identity ? s.identity() : MacIdentity::current();
}

// Everything but the log and the identity, read where the caller runs.
DiagnosticsGathered assembleDiagnostics(const UpdateChecker& updater, bool isLaptop, bool glassLook,
                                        const DisplayChoice& choice, const Keychain& keychain,
                                        const DiagnosticsSources& s, platform::Clock::WallTime now,
                                        DiagnosticsFacts::Log log, const MacIdentity& identity) {
  DiagnosticsFacts f;
  f.log = std::move(log);
  // Always a fact: with no screen listed (or no desktop) it counts one.
  const auto displays = s.displays ? s.displays() : std::vector<DisplayInfo>{};
  f.screens = DiagnosticsFacts::Screens::read(choice, displays, s.notched);
  f.hooks = s.hooks ? s.hooks() : AgentHookStatus{};
  f.generatedAt = now;
  f.app = {s.version.empty() ? UpdateChecker::currentVersion() : s.version, s.build.empty() ? "unknown" : s.build,
           glassLook ? "Liquid Glass" : "Classic"};
  std::string system = s.system ? s.system() : systemText();
  // Each pass replaces one occurrence, and the loop ends because "macOS " can't form a new
  // "Version ". "Version 1.2" becomes "macOS 1.2".
  for (std::size_t at; (at = system.find("Version ")) != std::string::npos;) system.replace(at, 8, "macOS ");
  const std::string model = s.model ? s.model() : hardwareModel();
  f.mac = {system, model, isLaptop,
#if defined(__aarch64__)
           true,
#else
           false,
#endif
           macFamily(model, s.productFamily ? s.productFamily() : readFirstLine("/sys/class/dmi/id/product_family"))};
  f.keychainSession = KR::read(keychain, "halvoAccountSession");
  f.updateStatus = updater.status();
  f.lastUpdateFailure = updater.lastFailure();
  // Scrubbing and redaction apply to the text alone; the facts are returned as they were gathered.
  return {f, diagnosticsReport(f, identity)};
}

}  // namespace

DiagnosticsGathered gatherDiagnostics(const UpdateChecker& updater, bool isLaptop, bool glassLook,
                                      const DisplayChoice& choice, const Keychain& keychain,
                                      const DiagnosticsSources& s) {
  // One reading of the clock serves both as the end of the log window and as the report's date.
  const auto now = diagnosticsNow(s);
  auto log = diagnosticsLogOf(s, now);
  const MacIdentity identity = diagnosticsIdentityOf(s);
  return assembleDiagnostics(updater, isLaptop, glassLook, choice, keychain, s, now, std::move(log), identity);
}

// `choice` and `sources` are taken by value so that they live in the coroutine's frame across both
// waits. The worker lambdas refer to `sources` there, which is why it must not become a reference
// parameter.
platform::Task<DiagnosticsGathered> gatherDiagnosticsOffLoop(platform::Executor& work, const UpdateChecker& updater,
                                                             bool isLaptop, bool glassLook, DisplayChoice choice,
                                                             const Keychain& keychain, DiagnosticsSources sources) {
  // This time only sets where the log window begins.
  const auto now = diagnosticsNow(sources);
  auto readLog = [&sources, now] { return diagnosticsLogOf(sources, now); };
  // The ring and the unified log reader are used on the worker here, and the identity function
  // below as well, so what is plugged in must tolerate running there.
  DiagnosticsFacts::Log log = co_await platform::onWorker(work, std::move(readLog));
  auto readIdentity = [&sources] { return diagnosticsIdentityOf(sources); };
  MacIdentity identity = co_await platform::onWorker(work, std::move(readIdentity));
  // The report is dated when it is put together, after both reads.
  co_return assembleDiagnostics(updater, isLaptop, glassLook, choice, keychain, sources, diagnosticsNow(sources),
                                std::move(log), identity);
}

std::string DiagnosticsCopy::message() const {
  const std::string mail = ". Paste it into an email to " + std::string(supportAddress);
  switch (kind) {
    case Kind::copied: return "Copied, with " + std::to_string(logLines) + " log line" + (logLines == 1 ? "" : "s") + mail;
    case Kind::copiedWithoutLog: return "Copied, without the log (" + reason + ")" + mail;
    case Kind::failed: return "The clipboard didn't take the report. Try again";
  }
  return "The clipboard didn't take the report. Try again";
}

// Copies the redacted text and tells the outcome both in the log and in the returned value. The
// log lines give counts or the reason, not the report itself.
DiagnosticsCopy copyDiagnostics(const DiagnosticsGathered& g, platform::Pasteboard& pasteboard) {
  const bool ok = pasteboard.setString(g.text);
  if (!ok) {
    platform::Log::line("Halvo diagnostics: the clipboard refused the report (" +
                        std::to_string(platform::characterCount(g.text)) + " characters)");
    return {DiagnosticsCopy::Kind::failed, 0, {}};
  }
  // A log that was read but is empty still counts as copied, with 0 lines; copiedWithoutLog is
  // kept for one that could not be read.
  if (g.facts.log.lines) {
    const int n = static_cast<int>(g.facts.log.lines->size());
    platform::Log::line("Halvo diagnostics: copied the report with " + std::to_string(n) + " log lines");
    return {DiagnosticsCopy::Kind::copied, n, {}};
  }
  platform::Log::line("Halvo diagnostics: copied the report without the log (" + g.facts.log.reason + ")");
  return {DiagnosticsCopy::Kind::copiedWithoutLog, 0, g.facts.log.reason};
}

}  // namespace halvo
