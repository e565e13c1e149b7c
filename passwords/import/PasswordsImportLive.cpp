/*
 * Takes an import from a picked file to saved and synced logins. preview copies what it needs from
 * the store, has a worker read, size-check and plan the file, and turns the plan into what the
 * screen shows. saveLogin and saveCode then write rows and codes one at a time; they share
 * codeIDs_, a map from a code's duplicate key to its item id, which preview fills afresh.
 * watchPushes follows the store's outbox until the given items have left it. settleNearRepeat ends
 * a near repeat: one password stays current, the other goes to history, and the imported copy is
 * trashed.
 */
#include "passwords/import/PasswordsImportLive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <new>
#include <stdexcept>

#include "platform/ScopeExit.hpp"
#include "platform/EnumText.hpp"
#include "codes/VaultCodeItems.hpp"
#include "passwords/import/PasswordsImportWords.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/Log.hpp"
#include "vault/PasswordsLoginItem.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultHLC.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

// These texts also join this enum to PasswordsImportApp: preview and sourceOfApp convert through
// them. A text changed on one side only would make that conversion fall back to other.
std::string_view toString(PasswordsImportScreenSource source) {
  switch (source) {
    case PasswordsImportScreenSource::applePasswords: return "applePasswords";
    case PasswordsImportScreenSource::onePassword: return "onePassword";
    case PasswordsImportScreenSource::bitwarden: return "bitwarden";
    case PasswordsImportScreenSource::other: return "other";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can still
  // warn when a new case is left out.
  return "other";
}

std::optional<PasswordsImportScreenSource> passwordsImportScreenSourceFromString(std::string_view text) {
  return platform::enumFromText(text, kAllPasswordsImportScreenSources,
                                [](PasswordsImportScreenSource s) { return toString(s); });
}

namespace {

using ScreenAsideReason = PasswordsImportScreenAside::Reason;
using FileAsideReason = PasswordsImportSetAside::Reason::Case;

// One to one with fileReasonOf, which must stay its exact inverse: the screen's list stores file
// reasons and reads them back as screen reasons. So noWebsite is stored as missingWebsite and
// comes back as noWebsite.
ScreenAsideReason screenReasonOf(FileAsideReason reason) {
  switch (reason) {
    case FileAsideReason::notALogin: return ScreenAsideReason::notALogin;
    case FileAsideReason::tooLarge: return ScreenAsideReason::tooLarge;
    case FileAsideReason::missingWebsite: return ScreenAsideReason::noWebsite;
    case FileAsideReason::missingPassword: return ScreenAsideReason::noPassword;
  }
  return ScreenAsideReason::noPassword;
}

FileAsideReason fileReasonOf(ScreenAsideReason reason) {
  switch (reason) {
    case ScreenAsideReason::notALogin: return FileAsideReason::notALogin;
    case ScreenAsideReason::tooLarge: return FileAsideReason::tooLarge;
    case ScreenAsideReason::noWebsite: return FileAsideReason::missingWebsite;
    case ScreenAsideReason::noPassword: return FileAsideReason::missingPassword;
  }
  return FileAsideReason::missingPassword;
}

}  // namespace

PasswordsImportScreenAsides::PasswordsImportScreenAsides(PasswordsImportSetAsides file) : list_(std::move(file)) {
  // Only the screen's own reasons and drafts are kept: what it reads back is the same.
  std::vector<std::pair<std::size_t, FileAsideReason>> drops;
  // The walk only gathers what to drop. The drops come after it, so the list is not changed while
  // it is being visited.
  list_.forEach([&drops](std::size_t i, const PasswordsImportSetAside& aside) {
    const auto reason = screenReasonOf(aside.reason.kind);
    // Only an entry that lacks a website or a password keeps its draft. One that is too large or
    // not a login is left with its line, label and reason.
    const bool keepsDraft = aside.row && (reason == ScreenAsideReason::noWebsite || reason == ScreenAsideReason::noPassword);
    if (!keepsDraft && aside.row) drops.emplace_back(i, aside.reason.kind);
  });
  // The indexes were taken before the first drop, so this relies on dropRow leaving the entry in
  // its place. The kind stays as it was; the reason's text and byte count go.
  for (const auto& [i, kind] : drops) list_.dropRow(i, {kind, {}, 0});
}

// Each read builds a new entry from the file's one, with the line in the file as its id. Changing
// the result does not change the list.
PasswordsImportScreenAside PasswordsImportScreenAsides::operator[](std::size_t i) const {
  auto aside = list_[i];
  PasswordsImportScreenAside shown;
  shown.id = aside.line;
  shown.label = std::move(aside.label);
  shown.reason = screenReasonOf(aside.reason.kind);
  if (aside.row) shown.draft = std::move(aside.row->draft);
  return shown;
}

void PasswordsImportScreenAsides::push_back(const PasswordsImportScreenAside& aside) {
  std::optional<PasswordsImportRow> row;
  // The row is there only to carry the draft. Its code and flags can stay empty because operator[]
  // reads nothing but the draft from it.
  if (aside.draft) row = PasswordsImportRow{aside.id, *aside.draft, std::nullopt, false, false};
  list_.push_back({aside.id, aside.label, {fileReasonOf(aside.reason), {}, 0}, std::move(row)});
}

// Compares entries as the screen reads them, so a difference in a file reason's text or byte count
// does not make two lists unequal.
bool PasswordsImportScreenAsides::operator==(const PasswordsImportScreenAsides& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

PasswordsImportScreenExact PasswordsImportScreenExacts::operator[](std::size_t i) const {
  // The list is two stretches end to end: the plan's rows, then more_. With 3 rows, index 2 is the
  // last row and index 4 is more_[1].
  if (i >= rows_.size()) return more_[i - rows_.size()];
  const auto keys = rows_.keys(i);
  return {rows_[i].draft.title, PasswordsSiteMatch::siteTag(keys.website)};
}

bool PasswordsImportScreenExacts::operator==(const PasswordsImportScreenExacts& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

// Only stalled uses `seconds`; the other kinds read the same whatever it holds.
std::string PasswordsImporting::PushWait::description() const {
  switch (kind) {
    case Case::stalled: return "no sync progress in " + std::to_string(seconds) + " s";
    case Case::noSync: return "sync is not set up on this Mac";
    case Case::paused: return "login sync is paused";
    case Case::cancelled: return "cancelled";
  }
  return {};
}

namespace {

class PushWaitCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "PasswordsImportLive.PushWait"; }
  std::string message(int value) const override {
    return PasswordsImporting::PushWait{static_cast<PasswordsImporting::PushWait::Case>(value), 0}.description();
  }
};

}  // namespace

std::error_code PasswordsImporting::PushWait::code() const {
  // An error_code points to its category and compares it by address, so there has to be a single
  // object that outlives the codes made from it.
  static const PushWaitCategory category;
  return {static_cast<int>(kind), category};
}

namespace {

PasswordsImportScreenSource sourceOfApp(PasswordsImportApp app) {
  return passwordsImportScreenSourceFromString(toString(app)).value_or(PasswordsImportScreenSource::other);
}

std::string siteTagOf(const std::vector<std::string>& websites) {
  // Only the first website counts. A row with no website gets the tag of an empty string.
  return PasswordsSiteMatch::siteTag(websites.empty() ? std::string() : websites.front());
}

// To be called right after the call that failed: a later one, even close, may overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

struct ReadFile {
  platform::Bytes bytes;   // empty when the file is over the cap
  std::int64_t size = 0;   // the file's own size, however large
};

// The whole file, or nothing when it is over the cap: such a file is refused by its size,
// and that size is its own, not the cap's. Only a regular file: the open does not wait (a
// named pipe would hold it until a writer came).
platform::Result<ReadFile, std::error_code> readFile(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of any program started while the file is being read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(lastError());
  struct stat st {};
  // Asked of the open descriptor, not the path, so the type and size belong to the file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Taken before the close, which could change errno.
    const auto error = lastError();
    ::close(fd);
    return std::unexpected(error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument));
  }
  ReadFile out;
  const auto listed = static_cast<std::int64_t>(std::max<off_t>(st.st_size, 0));
  // A file of exactly 268,435,456 bytes is still read; one byte more is refused here without
  // reading any of it.
  if (listed > passwordsImportZipLimit) {
    ::close(fd);
    out.size = listed;
    return out;
  }
  auto& bytes = out.bytes;
  // One byte past the cap tells a file that grew while it was read.
  const std::size_t cap = static_cast<std::size_t>(passwordsImportZipLimit) + 1;
  // Room for the whole file at once: grown by doubling, a large export is held one and a
  // half times over while it moves.
  bytes.reserve(static_cast<std::size_t>(listed) + 1);
  const std::size_t chunk = 1 << 20;
  // Stops at the cap even if the file keeps growing, so no more than the limit plus one byte is
  // ever held.
  while (bytes.size() < cap) {
    const std::size_t room = bytes.capacity() - bytes.size();
    // The smallest of one chunk, what is left to the cap, and the room already reserved, so that
    // filling the buffer does not make it grow early. It is never 0 in this loop, so a read of 0
    // does mean the end of the file. If a 3 MiB file gets exactly the room asked for, it takes
    // three reads of 1 MiB and then one of a single byte that finds the end.
    const std::size_t want = std::min({chunk, cap - bytes.size(), room > 0 ? room : chunk});
    const auto at = bytes.size();
    bytes.resize(at + want);
    const auto n = ::read(fd, bytes.data() + at, want);
    // Cuts the buffer back to what arrived. A failed read gives -1, counted here as 0, so the
    // bytes read before it stay as they were.
    bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // A signal broke off the read before it gave anything: the same stretch is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const auto error = lastError();
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
  }
  out.size = static_cast<std::int64_t>(bytes.size());
  if (bytes.size() >= cap) {
    // It grew past the cap: its size now, and none of its bytes.
    if (::fstat(fd, &st) == 0) out.size = std::max<std::int64_t>(out.size, st.st_size);
    // The swap gives the memory back at once; clear() would leave the capacity held.
    platform::Bytes().swap(bytes);
  }
  ::close(fd);
  return out;
}

// What the worker hands back. fileError is to be looked at first: when it is set the file could
// not be read, and `plan` holds only its starting failure.
struct PlannedFile {
  std::int64_t bytesRead = 0;
  platform::Result<PasswordsImportPlan, PasswordsImportFailure> plan;
  platform::Bytes head;  // the first 64 KiB, for the columns of a refusal
  std::optional<std::string> fileError;
};

}  // namespace

PasswordsImportLive::PasswordsImportLive(std::shared_ptr<VaultStore> store, std::shared_ptr<PasswordsVaultLive> vault,
                                         platform::RunLoop& main, Seams seams)
    : store_(std::move(store)), vault_(std::move(vault)), main_(main), seams_(std::move(seams)) {
  // A seam the caller left empty gets its working default here, so the log, engine and clock can
  // be called without a check. The worker gets none: preview looks for it and falls back to the
  // main loop.
  if (!seams_.log) seams_.log = [](const std::string& line) { platform::Log::info("Passwords", line); };
  // By default the engine the codes start-up keeps running, if any. One whose sync was
  // never turned on counts as none: sync is not set up on this Mac.
  if (!seams_.engine) {
    seams_.engine = [] {
      const auto& sync = currentCodesSync();
      if (!sync || !sync->engine) return std::shared_ptr<VaultSync>();
      // An engine in the off phase is given as null, which watchPushes reports as noSync. One that
      // has no inner engine yet is still returned.
      if (const auto core = sync->engine->syncEngine(); core && core->phase().is(VaultSyncPhase::Case::off))
        return std::shared_ptr<VaultSync>();
      return sync->engine;
    };
  }
  if (!seams_.now) seams_.now = [] { return std::chrono::system_clock::now(); };
  itemLimit_ = seams_.itemLimit;
}

std::string PasswordsImportLive::formatLabel(PasswordsImportFormat format) {
  switch (format) {
    case PasswordsImportFormat::applePasswords: return "Apple Passwords csv";
    case PasswordsImportFormat::safariLegacy: return "Safari csv";
    case PasswordsImportFormat::onePasswordCSV: return "1Password csv";
    case PasswordsImportFormat::onePassword1PUX: return "1Password 1pux";
    case PasswordsImportFormat::bitwardenCSV: return "Bitwarden csv";
    case PasswordsImportFormat::bitwardenJSON: return "Bitwarden json";
    case PasswordsImportFormat::genericCSV: return "generic csv";
  }
  return "generic csv";
}

// Several formats share one source, so the screen names the app the file was found to come from,
// which need not be the one the user picked.
PasswordsImportScreenSource PasswordsImportLive::sourceOf(PasswordsImportFormat format) {
  switch (format) {
    case PasswordsImportFormat::applePasswords:
    case PasswordsImportFormat::safariLegacy: return PasswordsImportScreenSource::applePasswords;
    case PasswordsImportFormat::onePasswordCSV:
    case PasswordsImportFormat::onePassword1PUX: return PasswordsImportScreenSource::onePassword;
    case PasswordsImportFormat::bitwardenCSV:
    case PasswordsImportFormat::bitwardenJSON: return PasswordsImportScreenSource::bitwarden;
    case PasswordsImportFormat::genericCSV: return PasswordsImportScreenSource::other;
  }
  return PasswordsImportScreenSource::other;
}

// `head` is read only for notAnExport, to show the columns the file does have. The other kinds may
// pass it empty.
PasswordsImportScreenRefusal PasswordsImportLive::refusalOf(const PasswordsImportFailure& f, platform::ByteView head) {
  using F = PasswordsImportFailure::Case;
  using R = PasswordsImportScreenRefusal::Case;
  PasswordsImportScreenRefusal r;
  switch (f.kind) {
    case F::notAnExport: {
      r.kind = R::notAnExport;
      r.source = sourceOfApp(f.app);
      r.text = f.text;
      // At most 64 KiB is looked at. Newlines before the first line are passed over, so a file
      // starting "\n\nname,url" still shows name and url.
      auto window = head.subspan(0, std::min<std::size_t>(head.size(), 65536));
      std::size_t start = 0;
      while (start < window.size() && window[start] == '\n') ++start;
      if (start < window.size()) {
        std::size_t end = start;
        while (end < window.size() && window[end] != '\n') ++end;
        auto rows = PasswordsCSV::parseData(window.subspan(start, end - start));
        // With no first line, or one that does not parse, the columns stay empty and the refusal
        // is still given.
        if (rows && !rows->empty()) r.columns = rows->front();
      }
      break;
    }
    case F::unreadable: r.kind = R::unreadable; r.text = f.text; break;
    case F::damaged: r.kind = R::damaged; r.text = f.text; break;
    case F::encrypted: r.kind = R::encrypted; r.source = sourceOfApp(f.app); break;
    case F::tooLarge: r.kind = R::tooLarge; r.bytes = f.bytes; break;
    case F::noMemory: r.kind = R::noMemory; break;
    case F::empty:
      r.kind = R::empty;
      r.text = formatLabel(f.format.value_or(PasswordsImportFormat::genericCSV));
      break;
  }
  return r;
}

// Starts from nothing so that codes trashed or removed since the last import drop out. A trashed
// code is passed over, so it does not count as already here.
void PasswordsImportLive::rebuildCodeIDs() {
  codeIDs_.clear();
  for (const auto& [id, item] : store_->items()) {
    const auto* otp = item->otp();
    if (!otp || otp->trashedAt) continue;
    // try_emplace keeps the first item when two hold the same code, so later rows link to that
    // one. An item that otpCode cannot turn into a code is left out.
    if (auto code = otpCode(*otp)) codeIDs_.try_emplace(code->duplicateKey(), id);
  }
}

std::optional<Bytes> PasswordsImportLive::liveCode(const OTPCode& code) const {
  auto it = codeIDs_.find(code.duplicateKey());
  if (it == codeIDs_.end()) return std::nullopt;
  // The map may be older than the store: the item can have been trashed or removed since it was
  // noted. It is looked up again so that no login is linked to a code that is gone.
  auto row = store_->item(it->second);
  if (!row || !row->otp() || row->otp()->trashedAt) return std::nullopt;
  return it->second;
}

namespace {

// All that planning needs, copied from the store beforehand, so the worker never reads the store
// while the main loop may be changing it.
struct PlanJob {
  std::filesystem::path path;
  PasswordsImportApp app;
  PasswordsDate at;
  std::vector<PasswordsImportExisting> existing;
  std::int64_t count;
  std::unordered_set<OTPCode::DuplicateKey> known;
};

// Bytes the store's record of a row would take, built as the store builds it: the fields'
// own sizes leave out its keys, clocks, origin and escapes, which can take a row past the
// store's limit though its fields are within the set-aside rule. The stamps are as wide as
// a burst of saves makes them, so a row offered here is never refused by the store.
PasswordsLoginItem::Fitted storedLoginFit(const PasswordsImportRow& row, std::int64_t nowMs) {
  // Built only to be measured, never saved. Each value must therefore be at least as long as the
  // one the store will write; what it says does not matter.
  PasswordsLoginItem login;
  login.createdAt = nowMs;
  login.origin = PasswordsLoginItem::originJSON(row.draft.source, nowMs);
  login.title = row.draft.title;
  login.urls = row.draft.websites;
  login.username = row.draft.username;
  login.password = row.draft.password;
  login.notes = row.draft.notes;
  // Stands in for the id of a linked or new code. Only its length of 16 bytes counts.
  if (row.code || row.draft.codeID) login.codeId = platform::Bytes(16, 0xff);
  login.sortKey = "m";
  const VaultHLCStamp widest{nowMs, 99'999, VaultSmallText(std::string(22, 'w'))};
  // Every field's clock is filled, though a real row may set fewer, so the measure errs on the
  // large side.
  for (auto& clock : login.clocks) clock = widest;
  return login.fitted(5);
}

// None when the record fits; otherwise its full size, which becomes the byte count of the
// set-aside entry.
std::optional<std::int64_t> storedLoginOverLimit(const PasswordsImportRow& row, std::int64_t nowMs) {
  const auto fit = storedLoginFit(row, nowMs);
  if (fit.fits) return std::nullopt;
  return fit.bytes;
}

// Bytes a stored login is kept below its limit by before the quick sum of its texts is
// trusted: room for whatever the sum leaves out.
constexpr std::int64_t kStoredLoginSumMarginBytes = 512;

// What the row's texts add to its stored record over the same record with every text empty:
// each text escaped as the store writes it, and each site with its quotes and comma.
std::int64_t storedTextsBytes(const PasswordsLoginDraft& d) {
  std::int64_t n = 0;
  // The record with empty texts already holds these four pairs of quotes, hence the 2 taken off.
  // "abc" is 5 bytes encoded and adds 3; a quote mark or a line break inside adds its escape as
  // well.
  for (const auto* text : {&d.title, &d.username, &d.password, &d.notes})
    n += static_cast<std::int64_t>(VaultJSON::encodedTextSize(*text)) - 2;
  // The empty record has no sites, so here the quotes do count, with one byte for the comma:
  // "a.com" is 7 bytes encoded and adds 8.
  for (const auto& site : d.websites) n += static_cast<std::int64_t>(VaultJSON::encodedTextSize(site)) + 1;
  return n;
}

// Sizes a whole stored login only for rows near the store's limit: a file of millions of
// short rows would build a record for each.
class StoredLoginCheck {
 public:
  explicit StoredLoginCheck(std::int64_t nowMs) : nowMs_(nowMs) {}
  // Gives the record's size when the store would refuse the row, and none when it fits.
  std::optional<std::int64_t> overLimit(const PasswordsImportRow& row) {
    const bool withCode = row.code || row.draft.codeID;
    // The record without its texts depends on the source and on having a code, so each such pair
    // is measured once and reused for the rest of the file.
    auto base = std::find_if(bases_.begin(), bases_.end(), [&](const Base& b) {
      return b.withCode == withCode && b.source == row.draft.source;
    });
    if (base == bases_.end()) {
      PasswordsImportRow empty;
      empty.draft.source = row.draft.source;
      // Any id would do: storedLoginFit looks only at whether there is one.
      if (withCode) empty.draft.codeID = std::string(32, 'f');
      bases_.push_back({row.draft.source, withCode, storedLoginFit(empty, nowMs_).bytes});
      // push_back may move the vector's storage, so the iterator is taken anew.
      base = std::prev(bases_.end());
    }
    // The quick sum can only let a row pass, never refuse it. A base of 900 bytes with texts of
    // 300 gives 900 + 300 + 512 = 1,712: at or under maxBytes the row is taken as fitting, and
    // above it the whole record is built and measured.
    if (base->bytes + storedTextsBytes(row.draft) + kStoredLoginSumMarginBytes <=
        static_cast<std::int64_t>(VaultItemPlaintext::maxBytes))
      return std::nullopt;
    return storedLoginOverLimit(row, nowMs_);
  }

 private:
  struct Base {
    PasswordsSource source;
    bool withCode = false;
    std::int64_t bytes = 0;
  };
  std::int64_t nowMs_;
  std::vector<Base> bases_;
};

// Rows the store would refuse as too large go aside with its count, as the rule's own do.
void setAsideWhatTheStoreRefuses(PasswordsImportFile& file, std::int64_t nowMs) {
  using Reason = PasswordsImportSetAside::Reason;
  // One check serves both walks, so the bases measured for the rows are used again for the
  // set-aside drafts.
  StoredLoginCheck check(nowMs);
  file.rows.eraseIf([&](const PasswordsImportRow& row) {
    auto bytes = check.overLimit(row);
    // The entry goes in without its row, so its texts are let go and the walk below passes it
    // over.
    if (bytes) file.setAside.push_back({row.line, row.draft.title, {Reason::Case::tooLarge, {}, *bytes}, std::nullopt});
    return bytes.has_value();
  });
  std::vector<std::pair<std::size_t, std::int64_t>> drops;
  // An entry waiting for a website or password may also be too large to store. It then loses its
  // draft and becomes tooLarge, since filling the gap would not make it fit.
  file.setAside.forEach([&](std::size_t i, const PasswordsImportSetAside& aside) {
    if (!aside.row) return;
    if (auto bytes = check.overLimit(*aside.row)) drops.emplace_back(i, *bytes);
  });
  for (const auto& [i, bytes] : drops) file.setAside.dropRow(i, {Reason::Case::tooLarge, {}, bytes});
  // The rows set aside above were added at the end, so the list has to be put back in file order.
  file.setAside.sortByLine();
}

// What a read or plan that ran out of memory, or failed in any other way that throws, ends
// in: the import fails with it and the program goes on.
PasswordsImportFailure importThrew(const std::exception_ptr& error) {
  try {
    // The type held by an exception_ptr shows only when it is thrown again.
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return PasswordsImportFailure::noMemory();
  } catch (...) {
  }
  return PasswordsImportFailure::unreadable(passwordsImportThrewWhy(error));
}

// `bytesRead` hears the file's size as soon as it is in memory, before the long parse.
PlannedFile readAndPlanOrThrow(const PlanJob& job, const std::function<void(std::int64_t)>& bytesRead) {
  const auto& [path, app, at, existing, count, known] = job;
  // Starts as a failure so that each early return hands back a valid result.
  PlannedFile out{0, std::unexpected(PasswordsImportFailure::unreadable("empty file")), {}, std::nullopt};
  auto read = readFile(path);
  if (!read) {
    out.fileError = PasswordsImportLog::errorWords(read.error());
    return out;
  }
  out.bytesRead = read->size;
  // Also told for a file over the cap, with its true size, before it is refused.
  bytesRead(out.bytesRead);
  // Has to come before the parse: the bytes of such a file were never kept, and it would be read
  // as an empty one.
  if (read->size > passwordsImportZipLimit) {
    out.plan = std::unexpected(PasswordsImportFailure::tooLarge(read->size));
    return out;
  }
  auto& bytes = read->bytes;
  // Copied before the bytes are freed, because refusalOf needs the first line after the worker is
  // done.
  out.head.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 65536)));
  auto file = PasswordsImport::read(bytes, app, at);
  platform::Bytes().swap(bytes);  // the rows hold their own texts: the file is not needed to plan
  if (!file) {
    out.plan = std::unexpected(file.error());
    return out;
  }
  // Done before the plan is built, so that no row the store would refuse for its size is offered
  // or counted as one to add.
  setAsideWhatTheStoreRefuses(*file, passwordsMs(at));
  out.plan = PasswordsImportPlan::build(std::move(*file), existing, count, known);
  return out;
}

// No exception leaves the worker: one thrown anywhere in the read or plan becomes a failed plan,
// with no head and a size of 0.
PlannedFile readAndPlan(const PlanJob& job, const std::function<void(std::int64_t)>& bytesRead) noexcept {
  try {
    return readAndPlanOrThrow(job, bytesRead);
  } catch (...) {
    // What the failed read held is let go by now; the failure itself is small.
    return PlannedFile{0, std::unexpected(importThrew(std::current_exception())), {}, std::nullopt};
  }
}

}  // namespace

std::string passwordsImportThrewWhy(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "not enough memory to read it";
  } catch (const std::exception& e) {
    return std::string("reading it failed: ") + e.what();
  } catch (...) {
  }
  return "reading it failed";
}

PasswordsImportScreenRefusal passwordsImportThrewRefusal(const std::exception_ptr& error) {
  // The empty head is enough: importThrew gives only noMemory or unreadable, and neither reads it.
  return PasswordsImportLive::refusalOf(importThrew(error), {});
}

platform::Task<platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>> PasswordsImportLive::preview(
    std::filesystem::path path, PasswordsImportScreenSource source, std::function<void(std::int64_t)> progress) {
  // Held by the coroutine so that the object outlives the wait for the worker; its members are
  // used again after it.
  auto self = shared_from_this();
  auto app = passwordsImportAppFromString(toString(source)).value_or(PasswordsImportApp::other);
  std::vector<PasswordsImportExisting> existing;
  for (const auto& [id, item] : store_->items()) {
    const auto* l = item->login();
    // Logins in the trash are left out, so a row that matches only one of those is not planned as
    // a repeat of it.
    if (!l || l->trashedAt) continue;
    // Only the first website of a stored login is handed over to be compared.
    existing.push_back({hexString(id), l->urls.empty() ? std::string() : l->urls.front(), l->username, l->password});
  }
  // Must run before the keys are copied below: both the plan and the saves that follow rely on
  // this map being fresh.
  rebuildCodeIDs();
  std::unordered_set<OTPCode::DuplicateKey> known;
  for (const auto& [key, id] : codeIDs_) known.insert(key);
  auto count = store_->countedItems();
  auto at = seams_.now();
  // With no worker given, the file is read and planned on the main loop, which does nothing else
  // meanwhile.
  auto& worker = seams_.worker ? *seams_.worker : static_cast<platform::Executor&>(main_);
  auto job = std::make_shared<PlanJob>(PlanJob{path, app, at, std::move(existing), count, std::move(known)});
  // The count is told on the main loop while the worker goes on to parse and plan.
  auto bytesRead = [progress, &loop = main_](std::int64_t bytes) {
    if (progress) loop.post([progress, bytes] { progress(bytes); });
  };
  auto work = platform::onWorker(worker, [job, bytesRead] { return readAndPlan(*job, bytesRead); });
  PlannedFile planned = co_await work;
  // The file error is looked at first, since the plan beside it is then only a placeholder.
  if (planned.fileError) co_return std::unexpected(PasswordsImportPreviewError{*planned.fileError});
  if (!planned.plan) co_return std::unexpected(PasswordsImportPreviewError{refusalOf(planned.plan.error(), planned.head)});
  const auto& plan = *planned.plan;
  // Logged before the plan is moved away below; `plan` refers to the same object.
  if (!plan.codeRepeats.empty()) {
    seams_.log("Halvo Passwords: import found " + std::to_string(plan.codeRepeats.size()) +
               " code-only items already here (left out, no second copy)");
  }
  std::optional<PasswordsImportScreenPreview> shown;
  try {
    // This part runs outside readAndPlan's catch, so running out of memory while building the
    // preview is turned into a refusal here.
    shown = previewOf(std::move(*planned.plan));
  } catch (...) {
    co_return std::unexpected(PasswordsImportPreviewError{passwordsImportThrewRefusal(std::current_exception())});
  }
  co_return std::move(*shown);
}

PasswordsImportScreenPreview PasswordsImportLive::previewOf(PasswordsImportPlan plan) const {
  PasswordsImportScreenPreview p;
  p.source = sourceOf(plan.file.format);
  p.columns = plan.file.columns;
  p.withCodes = plan.file.rowsWithCodes();
  p.withNotes = plan.file.rowsWithNotes();
  p.accountRows = plan.existingRows;
  // Has to run before toAdd is moved away. hasCode is asked first so that a row is fetched only
  // when it has a code, and each code is filed under its row's index in toAdd.
  for (std::size_t i = 0; i < plan.toAdd.size(); ++i) {
    if (!plan.toAdd.hasCode(i)) continue;
    if (auto code = plan.toAdd[i].code) p.codes.emplace(static_cast<std::int64_t>(i), std::move(*code));
  }
  // The drafts and repeats share the plan's rows where they are held.
  p.toAdd = PasswordsImportDrafts(std::move(plan.toAdd));
  p.newCodeAt = plan.newCodeAt;
  p.codeOnly = plan.codeOnly;
  p.codeRepeats = static_cast<std::int64_t>(plan.codeRepeats.size());
  p.exact = PasswordsImportScreenExacts(std::move(plan.exactRepeats));
  for (const auto& near : plan.nearRepeats) {
    // Only a near repeat of a stored login can be settled against it, so one that names no login
    // is not listed.
    if (!near.existingLoginID) continue;
    auto id = dataFromHex(*near.existingLoginID);
    auto stored = id ? store_->item(*id) : std::nullopt;
    const auto* mine = stored ? stored->login() : nullptr;
    // The store may have changed while the worker ran, so the login is looked up again and left
    // out if it is gone or in the trash.
    if (!mine || mine->trashedAt) continue;
    PasswordsImportScreenNear n;
    n.id = std::to_string(near.row.line);
    n.index = near.index;
    n.existingLoginID = *near.existingLoginID;
    n.title = near.row.draft.title;
    n.username = near.row.draft.username;
    n.siteHash = siteTagOf(near.row.draft.websites);
    // The entry carries the lengths of the two passwords, not the passwords themselves.
    n.mineLength = static_cast<std::int64_t>(platform::characterCount(mine->password));
    n.fileLength = static_cast<std::int64_t>(platform::characterCount(near.row.draft.password));
    std::int64_t changed = std::max<std::int64_t>(mine->createdAt, 0);
    // The later of the two times counts. Created at 1,000 with the password's clock at 5,000 gives
    // 5,000; with no clock it stays 1,000, and a negative creation time counts as 0.
    if (const auto& stamp = mine->clock(PasswordsLoginField::password)) changed = std::max(changed, stamp->wall);
    n.mineDated = {PasswordsImportScreenDated::Case::saved, passwordsDate(changed), 0};
    p.near.push_back(std::move(n));
  }
  p.setAside = PasswordsImportScreenAsides(std::move(plan.file.setAside));
  return p;
}

// Saves one row and answers with the new login's id in hex. A code is linked when the vault
// already has it live; otherwise it is added in the same change as the login.
PasswordsWriteResult<std::string> PasswordsImportLive::saveLogin(PasswordsLoginDraft draft,
                                                                 const std::optional<OTPCode>& code) {
  const std::string op = "save a login";
  std::optional<VaultOTPDraft> newCode;
  if (code) {
    if (auto linked = liveCode(*code)) {
      draft.codeID = hexString(*linked);
    } else {
      // An id left in the draft may name a code that is no longer live, so it is cleared and the
      // new code takes its place.
      draft.codeID.reset();
      newCode = vaultDraft(*code, VaultOrigin::otpauth);
    }
  }
  if (auto ready = store_->requireReady(op); !ready) return std::unexpected(vault_->writeError(ready.error()));
  // A row whose change runs out of memory stops the run with its failure; the rows before it stay saved.
  return PasswordsVaultLive::failingNotThrowing<std::string>([&]() -> PasswordsWriteResult<std::string> {
    // Room for the answer is taken before the save: once the login is in, nothing may fail it.
    constexpr std::size_t kItemIdHexChars = 32;  // a 16-byte item id in hex
    std::string answer;
    // The loop below fills this space and never needs more, so it cannot run out of memory after
    // the save.
    answer.reserve(kItemIdHexChars);
    std::optional<decltype(codeIDs_)::iterator> codeSlot;
    // The map entry is also made before the save, as adding one takes memory. An old entry whose
    // item is gone is found and reused, and gets the new id at the end.
    if (code && newCode) codeSlot = codeIDs_.try_emplace(code->duplicateKey()).first;
    // A slot no saved code filled goes, however the save ends: the map names only codes in the vault.
    platform::ScopeExit unfilled([&] {
      // An empty id marks an entry that was made here and never filled.
      if (codeSlot && (*codeSlot)->second.empty()) codeIDs_.erase(*codeSlot);
    });
    auto saved = store_->mutateReturning<VaultStore::SavedLogin>(
        op, [&](VaultStore::Stage& stage) { return store_->insertLogin(stage, newCode, draft, op); });
    if (!saved) return std::unexpected(vault_->writeError(saved.error()));
    constexpr char digits[] = "0123456789abcdef";
    for (auto byte : saved->loginId) {
      // The high half of the byte comes first: 0xa7 becomes "a7".
      answer.push_back(digits[byte >> 4]);
      answer.push_back(digits[byte & 0xf]);
    }
    // The id is moved, not copied, so this needs no memory. From here on liveCode finds the code,
    // and a later row with the same one links to it.
    if (codeSlot && saved->codeId) (*codeSlot)->second = std::move(*saved->codeId);
    return answer;
  });
}

PasswordsWriteResult<> PasswordsImportLive::saveCode(const OTPCode& code) {
  // A code already live in the vault counts as saved, and no second copy is made.
  if (liveCode(code)) return {};
  return PasswordsVaultLive::failingNotThrowing<void>([&]() -> PasswordsWriteResult<> {
    auto added = store_->add(vaultDraft(code, VaultOrigin::otpauth), false);
    if (!added) {
      if (added.error().kind == VaultStoreError::Case::duplicate) {
        // The store found the code though the map did not. Its item is noted, so later rows link
        // to it, and the save counts as done.
        codeIDs_[code.duplicateKey()] = added.error().existing;
        return {};
      }
      return std::unexpected(vault_->writeError(added.error()));
    }
    codeIDs_[code.duplicateKey()] = *added;
    return {};
  });
}

platform::Task<platform::Result<void, PasswordsImporting::PushWait>> PasswordsImportLive::watchPushes(
    std::vector<std::string> ids, PushEvents events) {
  // Held weakly so that waiting for sync does not keep the importer alive.
  std::weak_ptr<PasswordsImportLive> weak = weak_from_this();
  platform::BytesSet watched;
  for (const auto& id : ids) {
    // An id that is not hex is passed over and a repeated one counts once, so n is the number of
    // distinct items watched.
    if (auto bytes = dataFromHex(id)) watched.insert(*bytes);
  }
  const auto n = static_cast<std::int64_t>(watched.size());
  std::shared_ptr<VaultSync> engine;
  if (auto self = weak.lock()) engine = self->seams_.engine();
  else co_return platform::Result<void, PushWait>{};
  if (!engine) co_return std::unexpected(PushWait{PushWait::Case::noSync, 0});
  // Asks for a sync now, before the first look at the outbox.
  engine->poke();
  // Taken while the object is known to be there: after a sleep it may be gone, and the loop must
  // then be reached without it.
  auto& loop = main_;
  auto lastProgress = loop.clock().now();
  // Empty until the first look, so that look reports even when nothing has moved yet.
  std::optional<std::int64_t> before;
  std::int64_t batches = 0;
  while (true) {
    auto stop = co_await platform::currentStopToken();
    if (stop.stop_requested()) co_return std::unexpected(PushWait{PushWait::Case::cancelled, 0});
    // Held strongly for a single look only. If the importer is gone, the watch ends without an
    // error.
    auto self = weak.lock();
    if (!self) co_return platform::Result<void, PushWait>{};
    platform::BytesSet waiting;
    if (const auto& cache = self->store_->cache()) {
      for (const auto& op : cache->outbox) {
        // A set, because one item can have several changes in the outbox; it counts as waiting
        // until the last of them has left.
        if (watched.contains(op.itemId)) waiting.insert(op.itemId);
      }
    }
    auto p = static_cast<std::int64_t>(waiting.size());
    if (!before) {
      events({PasswordsImportScreenPush::Case::pushed, n - p, 0, 0});
    } else if (p < *before) {
      events({PasswordsImportScreenPush::Case::pushed, n - p, 0, 0});
      // Counts the looks that found progress: changes that left between two looks make one batch.
      ++batches;
      lastProgress = loop.clock().now();
    }
    before = p;
    // Comes before the pause and patience checks, so a watch whose items have all left ends well
    // even if sync is paused by then.
    if (p == 0) {
      events({PasswordsImportScreenPush::Case::finished, 0, batches == 0 ? 1 : batches, 200});
      co_return platform::Result<void, PushWait>{};
    }
    if (self->store_->loginSyncPaused()) co_return std::unexpected(PushWait{PushWait::Case::paused, 0});
    // Measured from the last progress, not from the start, so a long import may take any time as
    // long as items keep leaving.
    if (loop.clock().now() - lastProgress > pushPatience)
      co_return std::unexpected(PushWait{PushWait::Case::stalled, pushPatience.count()});
    // Let go before the sleep, so that the importer can be destroyed between two looks.
    self.reset();
    co_await platform::sleepFor(loop, pushPoll);
  }
}

// `keepMine` picks which password stays current in the stored login; the other goes to its
// history. The imported copy ends in the trash either way, and both ids must name items still in
// the store.
PasswordsWriteResult<> PasswordsImportLive::settleNearRepeat(const std::string& mineId, const std::string& importedId,
                                                             bool keepMine) {
  const std::string op = "settle a near repeat";
  auto mine = dataFromHex(mineId);
  auto imported = dataFromHex(importedId);
  if (!mine || !imported) return std::unexpected(PasswordsWriteError::notFound());
  auto importedRow = store_->item(*imported);
  if (!importedRow || !importedRow->login()) return std::unexpected(PasswordsWriteError::notFound());
  // Copied out, as the change below needs it while the store is being written.
  const std::string filePassword = importedRow->login()->password;
  auto stored = store_->loginItem(*mine, op);
  if (!stored) return std::unexpected(vault_->writeError(stored.error()));
  if (stored->trashedAt) {
    return std::unexpected(vault_->writeError(
        store_->refuse(op, VaultStoreError::notFound(shortHashHex(*mine)), "in Recently deleted")));
  }
  std::string device = store_->binding() ? base64URLEncode(store_->binding()->deviceId) : std::string();
  // Used twice: on a copy to see whether anything would change, then on the stored login inside
  // the write. It must therefore depend on nothing but what it is given and the values fixed
  // above.
  auto change = [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t now) {
    if (keepMine) {
      // Known in any normal form: the same password is not kept twice.
      bool known = platform::canonicallyEqual(item.password, filePassword) ||
                   std::any_of(item.history.begin(), item.history.end(), [&](const PasswordsLoginPast& p) {
                     return platform::canonicallyEqual(p.password, filePassword);
                   });
      if (known) return;
      PasswordsLoginPast past;
      past.password = filePassword;
      past.replacedAt = now;
      if (!device.empty()) past.by = device;
      item.history.insert(item.history.begin(), std::move(past));
      // The password itself stays, but its clock moves on with the history entry.
      item.clock(PasswordsLoginField::password) = VaultHLCStamp{stamp.wall, stamp.logical, device};
    } else {
      item.changePassword(filePassword, stamp, now);
    }
  };
  PasswordsLoginItem preview = *stored;
  // Tried on a copy with the latest stamp there can be. If the record comes out the same, nothing
  // is written: with keepMine, a file password already current or in the history adds no entry.
  change(preview, VaultHLCStamp{VaultJSON::maxInteger, 0, device}, store_->nowMs());
  if (!(preview.vaultJSON() == stored->vaultJSON())) {
    auto note = keepMine ? "kept, the file's password in History" : "the file's password, the old one in History";
    auto written = PasswordsVaultLive::failingNotThrowing<void>([&]() -> PasswordsWriteResult<> {
      auto r = store_->mutate(op, [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
        return store_->changeLogin(
            stage, *stored,
            [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t now) -> VaultStore::Result<> {
              change(item, stamp, now);
              return {};
            },
            op, *mine, note);
      });
      if (!r) return std::unexpected(vault_->writeError(r.error()));
      return {};
    });
    // Stops before the trashing, so a failed write leaves the imported copy, and with it the
    // file's password, where it was.
    if (!written) return written;
  }
  // Last on purpose of order: by now the kept login holds both passwords. If only this step fails,
  // a second call with keepMine finds the password known, writes nothing and just tries the
  // trashing again.
  if (auto moved = vault_->trashNow(importedId); !moved) return moved;
  seams_.log(std::string("Halvo Passwords: near repeat settled (") + (keepMine ? "kept mine" : "kept the file's") +
             "; the other password in History, the imported copy in Recently deleted)");
  return {};
}

}  // namespace halvo
