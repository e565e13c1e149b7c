// The import and export sides of the codes vault: reading a source into a preview,
// adding the chosen entries, and making the plain or encrypted export.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <unordered_set>
#include <utility>

#include "codes/CodesImport.hpp"
#include "codes/HalvoBackup.hpp"
#include "codes/LiveCodesVault.hpp"
#include "platform/Clock.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Uuid.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

using Status = CodesImportPreview::Entry::Status;

CodesImportPreview::Origin previewOriginOf(OTPOrigin origin) {
  using O = CodesImportPreview::Origin;
  // Typed links and codes entered by hand share one preview origin, and so do both kinds of QR
  // code. The switch has no default, so compiler warnings can point out an origin added later; the
  // return after it serves a value outside the enum.
  switch (origin) {
    case OTPOrigin::manual:
    case OTPOrigin::otpauth: return O::links;
    case OTPOrigin::qrScreen:
    case OTPOrigin::qrImage: return O::qrCode;
    case OTPOrigin::google: return O::google;
    case OTPOrigin::twoFAS: return O::twoFAS;
    case OTPOrigin::aegis: return O::aegis;
    case OTPOrigin::halvoBackup: return O::halvoBackup;
    case OTPOrigin::twoStable: return O::twoStable;
  }
  return O::links;
}

// The vault has no origin for 2Stable; its codes are recorded as links.
VaultOrigin vaultOriginOf(OTPOrigin origin) {
  // Finer than the preview's origin: entry by hand and the two QR kinds stay apart here, because
  // this value is recorded with each added code.
  switch (origin) {
    case OTPOrigin::manual: return VaultOrigin::manual;
    case OTPOrigin::otpauth: return VaultOrigin::otpauth;
    case OTPOrigin::qrScreen: return VaultOrigin::qrScreen;
    case OTPOrigin::qrImage: return VaultOrigin::qrImage;
    case OTPOrigin::google: return VaultOrigin::google;
    case OTPOrigin::twoFAS: return VaultOrigin::twoFAS;
    case OTPOrigin::aegis: return VaultOrigin::aegis;
    case OTPOrigin::halvoBackup: return VaultOrigin::halvoBackup;
    case OTPOrigin::twoStable: return VaultOrigin::otpauth;
  }
  return VaultOrigin::otpauth;
}

Status skipStatus(const OTPImportSkip::Reason& reason) {
  using K = OTPImportSkip::Reason::Kind;
  // A skipped duplicate gets the same status as one found against the vault, so addImport counts
  // both alike. The words given to unsupported are the reasons addImport later collects in its
  // outcome.
  switch (reason.kind) {
    case K::unsupportedKind: return Status::unsupported(reason.kindName);
    case K::unsupportedAlgorithm: return Status::unsupported("this algorithm");
    case K::duplicate: return Status::of(Status::Kind::duplicate);
    case K::newerSchema: return Status::unsupported("a newer Halvo");
    case K::invalid: return Status::unsupported("a damaged entry");
  }
  return Status::unsupported("a damaged entry");
}

// The control character between the parts keeps different pairs apart: "ab" with "c" and "a" with
// "bc" would otherwise give the same text.
std::string labelOf(const std::string& issuer, const std::string& account) { return issuer + '\x01' + account; }

LiveCodesVault::ImportRead readOf(OTPImportResult result) {
  return {result.origin, std::move(result.codes), std::move(result.skipped), std::nullopt};
}

// A file read off the main loop: its codes, a reader's refusal, why it would not load, or
// that memory ran out reading it.
struct FileRead {
  // One of these four, and no more, is set when loadAndRead returns. readFileSource relies on it:
  // it tests the result, the memory flag and unloadable, then dereferences refused without a test.
  std::optional<OTPImportResult> result;
  std::optional<CodesImport::Failure> refused;
  std::optional<std::string> unloadable;
  bool outOfMemory = false;
};

// Reads at most one byte past the import limit, so a huge file is never held whole.
FileRead loadAndReadOrThrow(const std::filesystem::path& file, const std::optional<std::string>& password) {
  FileRead out;
  // Without O_NONBLOCK a named pipe would hold the open until a writer comes, perhaps never;
  // only a regular file is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.unloadable = "errno " + std::to_string(errno);
    return out;
  }
  struct stat st {};
  // Asks about the open descriptor and not the path, so the checks below hold for the very file
  // that is read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // The error number is turned into text before close, which could overwrite it.
    out.unloadable = "errno " + std::to_string(errno);
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder answers what reading it would; a device or socket is no file to read at all.
    out.unloadable = S_ISDIR(st.st_mode) ? "errno " + std::to_string(EISDIR) : std::string("not a regular file");
    return out;
  }
  // Refused by its stated size, before a byte is read; the refusal carries that size.
  if (static_cast<std::uint64_t>(st.st_size) > CodesImport::maxFileBytes) {
    ::close(fd);
    out.refused = CodesImport::Failure::tooLarge(static_cast<std::int64_t>(st.st_size));
    return out;
  }
  platform::Bytes bytes;
  std::uint8_t buffer[65536];
  // The file may grow after its size was checked, so the loop has a bound of its own: no further
  // read starts once the bytes held exceed the limit.
  while (bytes.size() <= CodesImport::maxFileBytes) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    // A signal that arrived before any byte did is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.unloadable = "errno " + std::to_string(errno);
      ::close(fd);
      return out;
    }
    // Zero bytes mean the end of the file, the normal way out of the loop.
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  auto read = CodesImport::readFile(platform::view(bytes), password);
  if (read) {
    out.result = std::move(*read);
  } else {
    out.refused = read.error();
  }
  return out;
}

// A file's bytes and the parse of a big export can take more memory than the machine has:
// that is this read's failure, not the program's end.
FileRead loadAndRead(const std::filesystem::path& file, const std::optional<std::string>& password) noexcept {
  // Only a lack of memory becomes an answer. Under noexcept any other exception ends the program
  // and does not travel back through the worker.
  try {
    return loadAndReadOrThrow(file, password);
  } catch (const std::bad_alloc&) {
    // An answer with just the flag set needs no heap memory, so it can be made even now.
    FileRead out;
    out.outOfMemory = true;
    return out;
  }
}

using CodesPictureTexts = decltype(CodesQRDecoder::decode(std::declval<const GrayImage&>()));

// None when the decoder ran out of memory.
std::optional<CodesPictureTexts> decodeCodesPicture(const GrayImage& image) noexcept {
  // Two layers of answer: the outer optional is empty when memory ran out, and the inner result
  // holds either the texts or the decoder's own refusal.
  try {
    return CodesQRDecoder::decode(image);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

std::string LiveCodesVault::batchLogSuffix(const std::vector<std::int64_t>& received, std::int64_t total,
                                           const std::string& tag) {
  std::string parts;
  for (auto n : received) parts += (parts.empty() ? "" : ", ") + std::to_string(n);
  return ", parts " + parts + " of " + std::to_string(total) + " in, batch " + tag;
}

// ---- reading a source ----

platform::Result<LiveCodesVault::ImportRead, CodesFailure> LiveCodesVault::readScreenText(const std::string& text) {
  // Counts lines that are not blank to choose the reader. A link followed by empty lines counts as
  // 1 and is read as a single text; two links with a gap between them count as 2 and go to the
  // list reader.
  std::size_t filled = 0;
  for (auto line : CodesImport::splitLines(text)) {
    if (!platform::trimmed(line).empty()) ++filled;
  }
  auto refused = [this](const CodesImport::Failure& f) {
    auto failure = importFailure(f, CodesImportSourceKind::screenText, "");
    logFailure(failure);
    return std::unexpected(failure);
  };
  if (filled >= 2) {
    // The list reader gathers Google parts of its own; they never join the scans' parts.
    auto list = CodesImport::readList(text);
    if (!list) return refused(list.error());
    return readOf(std::move(*list));
  }
  // The assembler is a member, so a Google part read now joins the parts of earlier scans until
  // their batch is complete or forgetImport drops them.
  auto one = CodesImport::readText(text, OTPOrigin::qrScreen, googleParts_);
  if (!one) return refused(one.error());
  // A batch that still lacks parts yields no codes yet, only word of which parts are in;
  // readImport accepts that as a good read.
  if (auto* waiting = std::get_if<GoogleMigrationAssembler::Waiting>(&*one)) {
    return ImportRead{OTPOrigin::google, {}, {}, *waiting};
  }
  return readOf(std::get<OTPImportResult>(std::move(*one)));
}

platform::Task<platform::Result<LiveCodesVault::ImportRead, CodesFailure>> LiveCodesVault::readImage(
    const GrayImage& image) {
  // The picture is captured by reference. It belongs to the source in readImport's frame, which
  // stays suspended until the worker is done.
  auto decode = [&image] { return decodeCodesPicture(image); };
  auto decoded = co_await platform::onWorker(background(), std::move(decode));
  // The outer layer must be tested first: without it there is no inner result to look at.
  if (!decoded) {
    auto failure = codesFailureOfBadAlloc();
    logFailure(failure);
    co_return std::unexpected(failure);
  }
  auto& texts = *decoded;
  if (!texts) {
    auto failure = qrDecoderFailure(texts.error(), CodesImportSourceKind::image);
    logFailure(failure);
    co_return std::unexpected(failure);
  }
  ImportRead read;
  read.origin = OTPOrigin::qrImage;
  // Back on the awaiting side, the texts are read in turn, since the assembler they feed is shared
  // state the worker must not touch. A picture may hold several codes, and their entries gather in
  // one read; a text that is refused fails the whole picture.
  for (const auto& text : *texts) {
    auto one = CodesImport::readText(text, OTPOrigin::qrImage, googleParts_);
    if (!one) {
      auto failure = importFailure(one.error(), CodesImportSourceKind::image, "");
      logFailure(failure);
      co_return std::unexpected(failure);
    }
    if (auto* waiting = std::get_if<GoogleMigrationAssembler::Waiting>(&*one)) {
      read.waiting = *waiting;
      read.origin = OTPOrigin::google;
      continue;
    }
    auto& result = std::get<OTPImportResult>(*one);
    read.origin = result.origin;
    for (auto& code : result.codes) read.codes.push_back(std::move(code));
    for (auto& skip : result.skipped) read.skipped.push_back(std::move(skip));
  }
  co_return read;
}

platform::Task<platform::Result<LiveCodesVault::ImportRead, CodesFailure>> LiveCodesVault::readFileSource(
    const CodesImportSource& source) {
  // Source is captured by reference and lives in readImport's frame throughout the wait. The
  // worker runs a free function that touches no member of the vault.
  auto work = [&source] { return loadAndRead(source.file, source.password); };
  auto read = co_await platform::onWorker(background(), std::move(work));
  if (read.result) co_return readOf(std::move(*read.result));
  auto failure = read.outOfMemory  ? codesFailureOfBadAlloc()
                 : read.unloadable ? CodesFailure::fileUnreadable(*read.unloadable)
                                   : importFailure(*read.refused, CodesImportSourceKind::file,
                                                   importFileKind(CodesImportSourceKind::file, source.file));
  logFailure(failure);
  co_return std::unexpected(failure);
}

// ---- the preview ----

CodesImportPreview LiveCodesVault::previewOf(const ImportRead& read, std::optional<CodesImportPreview> pending) {
  // Two sets decide each entry's status: keys tell whether the same code is known already, labels
  // whether its issuer and account are in use in the vault.
  std::unordered_set<OTPCode::DuplicateKey> keys;
  std::unordered_set<std::string> labels;
  for (const auto& row : store_->liveItems()) {
    const auto* otp = row.otp();
    if (!otp) continue;
    // The label is noted even when the row's otp makes no code, so an entry of the same name still
    // shows as differing; the key needs a readable code.
    labels.insert(labelOf(otp->issuer, otp->account));
    if (auto code = otpCode(*otp)) keys.insert(code->duplicateKey());
  }
  // Codes from earlier reads of this import count as known, so scanning the same one twice marks
  // the second as a duplicate.
  for (const auto& [id, code] : previewed_) keys.insert(code.duplicateKey());

  CodesImportPreview preview;
  // A continued preview keeps the origin of its first read and has the new entries added after its
  // old ones.
  if (pending) {
    preview.origin = pending->origin;
    preview.entries = std::move(pending->entries);
  } else {
    preview.origin = previewOriginOf(read.origin);
  }
  for (const auto& code : read.codes) {
    CodesImportPreview::Entry entry;
    entry.id = platform::Uuid::random().toString();
    // These labels are for display; the comparison below uses the code's own issuer and account.
    std::tie(entry.issuer, entry.account) = displayLabels(code.issuer, code.account);
    entry.digits = code.digits;
    // A code without a period, such as a counter code, is shown with 30.
    entry.period = code.period.value_or(30);
    // The insert both asks and remembers. Say the vault holds key K1 under label L: an incoming K1
    // is a duplicate, K2 under L has a different key, and K3 under a new label is a new code. A
    // second K3 in the same read is then a duplicate, since the first one entered the set.
    if (!keys.insert(code.duplicateKey()).second) {
      entry.status = Status::of(Status::Kind::duplicate);
    } else {
      entry.status = Status::of(labels.contains(labelOf(code.issuer, code.account)) ? Status::Kind::differentKey
                                                                                     : Status::Kind::newCode);
      // Only entries that can be added are kept here, under the entry id by which addImport finds
      // them again. The preview's entry gets labels, digits and period, while the code itself
      // stays in the vault object.
      previewed_.insert_or_assign(entry.id, code);
    }
    preview.entries.push_back(std::move(entry));
  }
  // Skipped entries get an id for the list but no place in previewed_, so choosing one cannot add
  // anything.
  for (const auto& skip : read.skipped) {
    CodesImportPreview::Entry entry;
    entry.id = platform::Uuid::random().toString();
    entry.issuer = skip.label;
    entry.status = skipStatus(skip.reason);
    preview.entries.push_back(std::move(entry));
  }
  // Set from this read alone: a batch left waiting in the pending preview is not carried over.
  if (read.waiting) preview.batch = CodesImportPreview::Batch{read.waiting->received, read.waiting->total};
  return preview;
}

CodesVault::Async<CodesImportPreview> LiveCodesVault::readImport(CodesImportSource source,
                                                                 std::optional<CodesImportPreview> pending) {
  auto self = shared_from_this();
  // Without a pending preview a new import begins and the old codes go. With one they must stay,
  // because its entries point to them by id. Google parts are left alone in both cases.
  if (!pending) previewed_.clear();
  platform::Result<ImportRead, CodesFailure> read = std::unexpected(CodesFailure{});
  if (source.kind == CodesImportSource::Kind::text) {
    // Text is read right here, so running out of memory is caught here; the image and file paths
    // catch it around their work on the worker.
    try {
      read = readScreenText(source.text);
    } catch (const std::bad_alloc&) {
      read = std::unexpected(codesFailureOfBadAlloc());
      logFailure(read.error());
    }
  } else if (source.kind == CodesImportSource::Kind::image) {
    read = co_await readImage(source.image);
  } else {
    read = co_await readFileSource(source);
  }
  // Not logged again: each reader has written its failure line already. Codes previewed by earlier
  // reads stay in place.
  if (!read) co_return std::unexpected(read.error());
  auto preview = previewOf(*read, std::move(pending));
  previewOrigin_ = read->origin;
  // The line is closed only after the batch suffix, as in "(0 codes, 0 skipped, parts 1 of 2 in,
  // batch T)". It gives counts and no labels.
  std::string line = "Halvo Codes: import read (" + std::to_string(read->codes.size()) + " codes, " +
                     std::to_string(read->skipped.size()) + " skipped";
  if (read->waiting) line += batchLogSuffix(read->waiting->received, read->waiting->total, read->waiting->batchTag);
  if (log_) log_(line + ")");
  // A waiting Google batch may rightly have no entries yet. Otherwise nothing to show is a
  // failure, though entries carried over from a pending preview are enough to avoid it.
  if (preview.entries.empty() && !read->waiting) {
    auto failure = CodesFailure::of(CodesFailure::Kind::emptyImport);
    logFailure(failure);
    co_return std::unexpected(failure);
  }
  co_return preview;
}

void LiveCodesVault::forgetImport() {
  // Once both are dropped, a preview still held elsewhere has nothing behind it: addImport would
  // find none of its ids and add no code.
  googleParts_ = GoogleMigrationAssembler{};
  previewed_.clear();
  if (log_) log_("Halvo Codes: import forgotten (the person left adding; export parts read so far dropped)");
}

// ---- adding the chosen entries ----

CodesVault::Async<CodesImportOutcome> LiveCodesVault::addImport(CodesImportPreview preview,
                                                                std::set<std::string> chosen, Progress progress) {
  auto self = shared_from_this();
  auto report = [&progress](const CodesImportProgress& stage) {
    if (progress) progress(stage);
  };
  report(CodesImportProgress::reading());
  // Pointers into the preview's entries, valid because the preview sits in this frame and is not
  // changed again.
  std::vector<const CodesImportPreview::Entry*> selected;
  CodesImportOutcome outcome;
  for (const auto& entry : preview.entries) {
    const auto kind = entry.status.kind;
    // Duplicates and unsupported entries are counted over the whole preview, chosen or not, so the
    // outcome accounts for those the person could not add.
    if (kind == Status::Kind::duplicate) ++outcome.duplicates;
    if (kind == Status::Kind::unsupported) outcome.unsupported.push_back(entry.status.reason);
    // The kind is tested as well as the choice, so a chosen id of a duplicate or unsupported entry
    // has no effect.
    if (chosen.contains(entry.id) && (kind == Status::Kind::newCode || kind == Status::Kind::differentKey))
      selected.push_back(&entry);
  }
  report(CodesImportProgress::checking(static_cast<std::int64_t>(selected.size())));
  const auto via = vaultOriginOf(previewOrigin_);
  std::vector<VaultOTPDraft> drafts;
  for (const auto* entry : selected) {
    auto it = previewed_.find(entry->id);
    // The code may be gone since the preview was made, after forgetImport or an earlier add. Such
    // an entry is passed over, so there can be fewer drafts than selected entries.
    if (it == previewed_.end()) continue;
    drafts.push_back(vaultDraft(it->second, via));
    if (entry->status.kind == Status::Kind::differentKey) ++outcome.differentKey;
  }
  const auto count = static_cast<std::int64_t>(drafts.size());
  report(CodesImportProgress::adding(0, count));
  auto writable = store_->requireReady("import");
  if (!writable) {
    // From here on each way out clears the previewed codes, failures included, so another attempt
    // needs a new read.
    previewed_.clear();
    co_return std::unexpected(codesFailure(writable.error()));
  }
  auto imported = store_->importCodes(drafts);
  if (!imported) {
    previewed_.clear();
    co_return std::unexpected(codesFailure(imported.error()));
  }
  const auto added = static_cast<std::int64_t>(imported->ids.size());
  // The store has taken all the drafts in one call by now, so these steps only play back the
  // count. If 10 drafts gave 8 ids, the reports run from 1 to 8 of 8, and the one after the loop
  // says 10 of 10.
  for (std::int64_t done = 1; done <= added; ++done) report(CodesImportProgress::adding(done, added));
  // Repeats the store found itself join those the preview marked: 2 marked and 1 found make 3.
  outcome.duplicates += imported->repeats;
  report(CodesImportProgress::adding(count, count));
  auto* store = store_.get();
  // The store is reached by raw pointer, which self keeps valid during the wait. The completion
  // carries no value, so the wait tells when the last save is over and nothing of how it went.
  auto waitForSave = [store](platform::Completion<void> done, std::stop_token) {
    store->afterLastSave([done] { done(); });
  };
  co_await platform::awaitCompletion<void>(std::move(waitForSave));
  previewed_.clear();
  report(CodesImportProgress::finished());
  outcome.added = added;
  co_return outcome;
}

// ---- exports ----

CodesVault::Async<platform::Bytes> LiveCodesVault::exportCodes(std::optional<std::string> passphrase) {
  auto self = shared_from_this();
  // Both lists grow together, so index i means the same code in each when backupItems pairs them.
  // A row whose otp makes no code enters neither.
  std::vector<VaultOTPItem> items;
  std::vector<OTPCode> codes;
  std::int64_t leftOut = 0;
  for (const auto& row : store_->liveItems()) {
    const auto* otp = row.otp();
    if (!otp) continue;
    auto code = otpCode(*otp);
    if (!code) {
      ++leftOut;
      continue;
    }
    items.push_back(*otp);
    codes.push_back(std::move(*code));
  }
  // Rows left out do not fail the export; the log line is the only trace of them.
  if (leftOut > 0 && log_) {
    log_("Halvo Codes: export left out " + std::to_string(leftOut) + " code(s) that would not read");
  }
  const auto made = std::to_string(codes.size());
  // The plain export is made on the spot and needs no background executor.
  if (!passphrase) {
    if (log_) log_("Halvo Codes: plain export made (" + made + " codes)");
    co_return platform::bytesOf(HalvoBackup::plainText(codes));
  }
  auto backup = backupItems(items, codes);
  const auto rounds = options_.exportRounds;
  // Dated when the sealing starts, not when it was asked for: the work may wait its turn.
  const platform::Clock* clock = options_.clock;
  // The backup and passphrase are captured by reference and stay in this suspended frame until the
  // worker is done, while the rounds and the clock pointer are copied. The clock is read on the
  // worker, so a given clock must allow that.
  auto seal = [&backup, &passphrase, rounds, clock] {
    const auto madeAt = clock ? clock->wallNow() : platform::SystemClock().wallNow();
    return HalvoBackup::write(backup, madeAt, *passphrase, rounds);
  };
  auto written = co_await platform::onWorker(background(), std::move(seal));
  if (!written) {
    auto failure = exportFailure(written.error());
    logFailure(failure);
    co_return std::unexpected(failure);
  }
  if (log_) log_("Halvo Codes: encrypted export made (" + made + " codes)");
  co_return std::move(*written);
}

}  // namespace halvo
