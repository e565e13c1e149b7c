/*
 * Carries one export file from drop or open panel through reading, the limit check, writing logins
 * and codes, and the push, as a chain of coroutines. startImport resets the state and spawns
 * readFile, which awaits writeRun; that awaits pushSaved and ends in finishRun. At the limit the
 * chain breaks off until importFirst spawns writeRun again. After each wait a step locks the
 * screen again and checks runTurn_ (same run), writePass_ (same write pass) or the stop token.
 * Exceptions reach taskThrew through guarded: before writing they refuse the file, later they stop
 * the run and keep its rows.
 */
#include "passwords/models/PasswordsImportScreenModel.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "passwords/import/PasswordsImportLive.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScopeExit.hpp"
#include "platform/Trash.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

const char* const ignoredLine = "Halvo Passwords: import file ignored (an import is already running)";

PasswordsImportScreenRefusal refusalOf(PasswordsImportScreenRefusal::Case kind, std::string text = {}) {
  PasswordsImportScreenRefusal refusal;
  refusal.kind = kind;
  refusal.text = std::move(text);
  return refusal;
}

}  // namespace

// Edits a copy and sets the run once, so several fields changed together land as one change.
// Without a run it does nothing. References into the old preview or id list must not be used after
// this call, because their contents are replaced.
template <class F>
void PasswordsImportScreenModel::changeRun(F&& change) {
  if (!run.peek()) return;
  PasswordsImportScreenRun next = *run.peek();
  change(next);
  // g++ 12 takes the nested optionals of a copied run as unset (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  run = std::optional<PasswordsImportScreenRun>(std::move(next));
#pragma GCC diagnostic pop
}

std::string_view toString(PasswordsImportScreenModel::Route::Case route) {
  using C = PasswordsImportScreenModel::Route::Case;
  switch (route) {
    case C::how: return "how";
    case C::pick: return "pick";
    case C::run: return "run";
    case C::done: return "done";
    case C::repeats: return "repeats";
    case C::badFile: return "badFile";
    case C::rows: return "rows";
    case C::limit: return "limit";
  }
  return "pick";
}

// A cap of 0 is still a cap: 10 rows with limitedTo 4 give 4, with 0 give 0, and with none set
// give 10. The minimum keeps a cap above the row count from indexing past toAdd.
std::int64_t PasswordsImportScreenRun::rowsToWrite() const {
  if (!preview) return 0;
  const auto all = static_cast<std::int64_t>(preview->toAdd.size());
  return limitedTo ? std::min(all, *limitedTo) : all;
}

std::int64_t PasswordsImportScreenRun::codesToSave() const {
  if (!preview) return 0;
  const auto all = static_cast<std::int64_t>(preview->codeOnly.size());
  return limitedCodes ? std::min(all, *limitedCodes) : all;
}

// One cost per row, in the order of toAdd, which fit relies on. A row whose index is in newCodeAt
// takes 2 items, the others 1: three rows with index 1 in newCodeAt give 1, 2, 1.
std::vector<std::int64_t> passwordsImportItemCosts(const PasswordsImportScreenPreview& preview) {
  std::vector<std::int64_t> costs;
  costs.reserve(preview.toAdd.size());
  for (std::size_t i = 0; i < preview.toAdd.size(); ++i)
    costs.push_back(preview.newCodeAt.contains(static_cast<std::int64_t>(i)) ? 2 : 1);
  return costs;
}

std::int64_t passwordsImportAsideCount(const PasswordsImportScreenPreview& preview,
                                       PasswordsImportScreenAside::Reason reason) {
  return std::count_if(preview.setAside.begin(), preview.setAside.end(),
                       [reason](const PasswordsImportScreenAside& a) { return a.reason == reason; });
}

PasswordsImportScreenModel::Seams PasswordsImportScreenModel::Seams::defaults(platform::Executor& executor) {
  Seams s;
  // No open panel is wired here: choosing gives no file.
  s.choose = [](PasswordsImportScreenSource) -> platform::Task<std::optional<std::filesystem::path>> {
    co_return std::nullopt;
  };
  s.recycle = [](std::filesystem::path file) -> platform::Task<platform::Result<void, PasswordsRecycleError>> {
    auto moved = platform::moveToTrash(file, platform::xdgDataHome(), std::chrono::system_clock::now());
    if (!moved) co_return std::unexpected(PasswordsRecycleError{moved.error()});
    co_return platform::Result<void, PasswordsRecycleError>{};
  };
  s.reveal = [](const std::filesystem::path&) {};
  s.exists = [](const std::filesystem::path& path) {
    // The error_code form answers false for a path that cannot be examined, where the other
    // overload would throw.
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  s.fileBytes = [](const std::filesystem::path& path) -> std::optional<std::int64_t> {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Folders and missing files have no size to give. Callers turn the empty answer into 0 bytes.
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
  };
  s.now = [] { return std::chrono::system_clock::now(); };
  s.ticks = [] { return std::chrono::steady_clock::now(); };
  s.log = [](const std::string& line) { platform::Log::line(line); };
  s.main = &executor;
  return s;
}

PasswordsImportScreenModel::PasswordsImportScreenModel(Seams seams, std::shared_ptr<PasswordsImporting> importer,
                                                       std::shared_ptr<PasswordsVaultLive> vault, Route start)
    : seams_(std::move(seams)), importer_(std::move(importer)), vault_(std::move(vault)) {
  // writeRun calls ticks without testing it, so an empty one is filled here. The other seams are
  // tested where they are used.
  if (!seams_.ticks) seams_.ticks = [] { return std::chrono::steady_clock::now(); };
  importedDay = seams_.now ? seams_.now() : std::chrono::system_clock::now();
  route = start;
  if (start.kind == Route::Case::how) source = start.source;
}

// Steps waiting at this moment hold the screen weakly, so they find it gone when they resume;
// token copies they took still see this stop.
PasswordsImportScreenModel::~PasswordsImportScreenModel() { cancel_.request_stop(); }

void PasswordsImportScreenModel::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
}

// Busy covers settling a repeat and adding rows anyway. On the limit page a run counts as running
// only after importFirst has set limitedTo; until then it waits for a choice.
bool PasswordsImportScreenModel::isRunning() const {
  if (busy.peek()) return true;
  const auto& current = run.peek();
  if (!current || current->finished || current->stopped) return false;
  const auto kind = route.peek().kind;
  return kind == Route::Case::run || (kind == Route::Case::limit && current->limitedTo);
}

// startImport, refuse and startOver each raise runTurn_, so a step that kept an older number
// learns here that its run has been replaced.
bool PasswordsImportScreenModel::holds(std::int64_t turn) const { return run.peek() && runTurn_ == turn; }

// ---- files in ----

std::string PasswordsImportScreenModel::fileKind(const std::filesystem::path& file) {
  std::error_code error;
  // status follows symbolic links, so a link to a FIFO is reported as a FIFO. A missing file falls
  // to the default case and is judged by its extension.
  const auto status = std::filesystem::status(file, error);
  // Only a regular file is ever opened: a FIFO would block the read.
  switch (status.type()) {
    case std::filesystem::file_type::directory: return "folder";
    case std::filesystem::file_type::fifo: return "fifo";
    case std::filesystem::file_type::socket: return "socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "device";
    default: break;
  }
  auto ext = file.extension().string();
  // A name ending in a bare dot has the extension "." and counts as having none. "Export.CSV" goes
  // on and becomes "csv".
  if (ext.size() <= 1) return "file";
  ext.erase(0, 1);
  // Lower case of every script: the kind word is shown and logged as well as compared.
  return platform::lowercased(ext);
}

// Judged by type and name, without opening the file. A folder called export.csv is turned down,
// because fileKind answers "folder" before it looks at the extension.
bool PasswordsImportScreenModel::isAcceptedFile(const std::filesystem::path& file) {
  const auto kind = fileKind(file);
  return kind == "csv" || kind == "json" || kind == "1pux";
}

// The drop highlight is cleared first, so it goes away even if startImport then ignores the file.
// An unknown size is carried as 0 bytes.
void PasswordsImportScreenModel::receiveFile(const std::filesystem::path& path) {
  dropHot = false;
  dropName = std::nullopt;
  const auto size = seams_.fileBytes ? seams_.fileBytes(path) : std::nullopt;
  PasswordsImportScreenFile file{path, size.value_or(0)};
  log(PasswordsImportLog::dropped(fileKind(path), file.bytes));
  startImport(std::move(file));
}

void PasswordsImportScreenModel::receiveNoFile() {
  dropHot = false;
  dropName = std::nullopt;
  const auto& current = run.peek();
  // refuse would clear the run, so a drop without a path must not reach it while an import is
  // under way.
  if (current && !current->finished && !current->stopped) {
    log(ignoredLine);
    return;
  }
  refuse(refusalOf(PasswordsImportScreenRefusal::Case::unreadable, "macOS gave no file address"),
         {std::filesystem::path("/dropped"), 0});
}

platform::Task<void> PasswordsImportScreenModel::chooseFile() {
  return guarded(weak_from_this(), chooseFileRun(shared_from_this()), TaskKind::run);
}

platform::Task<void> PasswordsImportScreenModel::chooseFileRun(std::shared_ptr<PasswordsImportScreenModel> self) {
  (void)self;  // keeps the screen alive for the task
  if (choosing.peek()) {
    log("Halvo Passwords: open panel not opened (one is already up)");
    co_return;
  }
  if (!seams_.choose) co_return;
  std::optional<std::filesystem::path> picked;
  {
    choosing = true;
    // A panel whose task throws or is let go leaves the next one free to open.
    platform::ScopeExit closed([this] { choosing = false; });
    auto asking = seams_.choose(source.peek());
    picked = co_await std::move(asking);
  }
  if (!picked) co_return;
  // The page is brought up before the file is judged, so a refusal is seen as well as a started
  // run.
  if (seams_.surface) seams_.surface(*this);
  const auto size = seams_.fileBytes ? seams_.fileBytes(*picked) : std::nullopt;
  PasswordsImportScreenFile file{*picked, size.value_or(0)};
  log(PasswordsImportLog::chosen(fileKind(*picked), file.bytes));
  startImport(std::move(file));
}

// The guard gets a weak pointer, so spawning does not by itself keep the screen alive; a task that
// needs the screen throughout has to hold it in its own parameters.
void PasswordsImportScreenModel::startTask(platform::Task<void> task, TaskKind kind) {
  if (!seams_.main) return;
  platform::spawn(*seams_.main, guarded(weak_from_this(), std::move(task), kind));
}

platform::Task<void> PasswordsImportScreenModel::guarded(std::weak_ptr<PasswordsImportScreenModel> weak,
                                                         platform::Task<void> task, TaskKind kind) {
  std::int64_t turn = 0;
  {
    // A screen let go before the task began: nothing runs.
    auto alive = weak.lock();
    if (!alive) co_return;
    // Read before the task runs, so a failure is laid to the run that was current then and not to
    // one started meanwhile.
    turn = runTurn_;
  }
  std::exception_ptr error;
  {
    // The failed task's frame, and all it held, goes before the failure is told.
    auto running = std::move(task);
    try {
      co_await std::move(running);
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (!error) co_return;
  // Locked only after the task's frame is gone, since that frame may have held the last strong
  // pointer to the screen.
  auto alive = weak.lock();
  if (!alive) {
    // No screen is left to show it on.
    platform::Log::line("Halvo Passwords: import task failed (" + passwordsImportThrewWhy(error) + ") after its screen closed");
    co_return;
  }
  taskThrew(error, turn, kind);
}

void PasswordsImportScreenModel::taskThrew(const std::exception_ptr& error, std::int64_t turn, TaskKind kind) noexcept {
  try {
    const auto why = passwordsImportThrewWhy(error);
    log("Halvo Passwords: import task failed (" + why + ")");
    // Adding rows anyway belongs to no run turn, so it is handled before the turn check. Rows
    // already in anywayLanded stay there, and a retry goes on after them.
    if (kind == TaskKind::anyway) {
      busy = false;
      const auto& current = run.peek();
      std::int64_t total = 0;
      if (current && current->preview)
        total = passwordsImportAsideCount(*current->preview, PasswordsImportScreenAside::Reason::noWebsite);
      const auto added = static_cast<std::int64_t>(anywayLanded.size());
      problem = Problem{PasswordsImportWords::anywayStopped(added, total), Problem::Action::retryAddAnyway, {}};
      log(PasswordsImportLog::anywayStopped(added, total, why));
      return;
    }
    if (!holds(turn)) return;
    const auto& current = *run.peek();
    // Once rows are being written the run stops with what it wrote; before that the file is refused.
    if (current.preview && current.step != PasswordsImportScreenRun::Step::repeats) {
      stopRun(PasswordsWriteError::storeFailed(why));
      return;
    }
    // Copied out first, because refuse clears the run this file lives in.
    auto file = current.file;
    refuse(passwordsImportThrewRefusal(error), std::move(file));
  } catch (...) {
    // Telling the failure failed too: the run is let go so nothing it held stays.
    try {
      run = std::nullopt;
      route = Route::pick();
      platform::Log::line("Halvo Passwords: import failed and its failure could not be shown");
    } catch (...) {
    }
  }
}

void PasswordsImportScreenModel::startImport(PasswordsImportScreenFile file) {
  const auto& current = run.peek();
  // Only a finished or stopped run may be replaced; otherwise two files could be written at the
  // same time.
  if (current && !current->finished && !current->stopped) {
    log(ignoredLine);
    return;
  }
  const auto kind = fileKind(file.url);
  if (!isAcceptedFile(file.url)) {
    refuse(refusalOf(PasswordsImportScreenRefusal::Case::wrongKind, kind), std::move(file));
    return;
  }
  // A stop source cannot be un-stopped, so the old one is stopped and a new one put in its place.
  // Steps of the earlier run keep their stopped tokens, and the new run starts with a clear one.
  cancel_.request_stop();
  cancel_ = std::stop_source{};
  ++runTurn_;
  refused = std::nullopt;
  fileLine = FileLine::ask;
  nearChoices = std::map<std::string, NearChoice>{};
  problem = std::nullopt;
  addedAnyway = std::nullopt;
  anywayLanded.clear();
  asideShown = true;
  PasswordsImportScreenRun fresh;
  fresh.file = file;
  fresh.source = source.peek();
  // The run is set before the route and before the task is spawned, because readFile returns at
  // once if there is no run.
  run = std::move(fresh);
  if (seams_.now) importedDay = seams_.now();
  route = Route::of(Route::Case::run);
  log(PasswordsImportLog::started(kind, source.peek(), file.bytes));
  if (!importer_) return;
  startTask(readFile(weak_from_this(), std::move(file)));
}

void PasswordsImportScreenModel::refuse(PasswordsImportScreenRefusal refusal, PasswordsImportScreenFile file) {
  // Raising the turn keeps a read or push still under way for the old run from landing after the
  // refusal.
  ++runTurn_;
  run = std::nullopt;
  // Logged before the refusal is moved away on the next line.
  log(PasswordsImportLog::refused(refusal));
  refused = Refused{std::move(refusal), std::move(file), source.peek()};
  route = Route::of(Route::Case::badFile);
}

platform::Task<void> PasswordsImportScreenModel::readFile(std::weak_ptr<PasswordsImportScreenModel> weak,
                                                          PasswordsImportScreenFile file) {
  auto alive = weak.lock();
  if (!alive || !run.peek()) co_return;
  // Token and turn are taken now, since a later startImport replaces cancel_ and raises runTurn_.
  const auto stop = cancel_.get_token();
  const auto turn = runTurn_;
  // Reports come on the main loop while the file is still parsed; they land only while
  // this file's run still waits for its preview.
  auto progress = [weak, turn](std::int64_t bytes) {
    auto model = weak.lock();
    if (!model || !model->holds(turn) || model->run.peek()->preview) return;
    model->changeRun([bytes](PasswordsImportScreenRun& r) { r.bytesRead = bytes; });
  };
  // The importer outlives a screen let go while it reads.
  auto importer = importer_;
  auto reading = importer->preview(file.url, source.peek(), std::move(progress));
  // Letting go here allows the screen to close during a long read. Until the lock below succeeds,
  // no member may be touched.
  alive.reset();
  auto answer = co_await std::move(reading);
  alive = weak.lock();
  // Only the read of the run still showing lands.
  if (!alive || !holds(turn)) co_return;
  // The token is not handed to the importer, so a stop asked for during the read takes effect
  // here, once the answer is back. The stopped run keeps its file for tryAgain.
  if (stop.stop_requested()) {
    stopRun(std::nullopt);
    co_return;
  }
  if (!answer) {
    // The importer's own refusal is the most exact and goes first. For any other error a file that
    // no longer exists is reported as vanished, and only then is the error text shown.
    if (const auto* refusal = std::get_if<PasswordsImportScreenRefusal>(&answer.error().error)) {
      refuse(*refusal, file);
    } else if (seams_.exists && !seams_.exists(file.url)) {
      refuse(refusalOf(PasswordsImportScreenRefusal::Case::vanished), file);
    } else {
      refuse(refusalOf(PasswordsImportScreenRefusal::Case::unreadable, std::get<std::string>(answer.error().error)),
             file);
    }
    co_return;
  }
  changeRun([&](PasswordsImportScreenRun& r) {
    r.preview = std::move(*answer);
    r.bytesRead = file.bytes;
    // This step means read but not yet written: taskThrew still refuses the file here, whereas
    // from encrypt on it stops the run and keeps the rows.
    r.step = PasswordsImportScreenRun::Step::repeats;
  });
  const auto& preview = *run.peek()->preview;
  log(PasswordsImportLog::read(preview));
  log(PasswordsImportLog::repeats(static_cast<std::int64_t>(preview.exact.size()),
                                  static_cast<std::int64_t>(preview.near.size())));
  if (!preview.setAside.empty()) {
    using R = PasswordsImportScreenAside::Reason;
    log(PasswordsImportLog::setAside(passwordsImportAsideCount(preview, R::noWebsite),
                                     passwordsImportAsideCount(preview, R::noPassword),
                                     passwordsImportAsideCount(preview, R::notALogin),
                                     passwordsImportAsideCount(preview, R::tooLarge)));
  }
  const auto room = *this->room();
  // With 90 items in the account, row costs 1, 2, 1 and 3 codes without a login, the need is 97: a
  // limit of 100 lets the run go on, while 95 leads to the limit page.
  std::int64_t need = room.accountRows + room.codeOnly;
  for (auto cost : room.costs) need += cost;
  if (need > room.limit) {
    log(PasswordsImportLog::wouldExceed(room.limit, need));
    // The task ends here with the preview kept in the run; importFirst starts the writing in a new
    // task.
    route = Route::of(Route::Case::limit);
    co_return;
  }
  changeRun([](PasswordsImportScreenRun& r) { r.step = PasswordsImportScreenRun::Step::encrypt; });
  // writeRun takes its own lock. A pointer kept here would hold the screen through the whole write
  // and push.
  alive.reset();
  co_await writeRun(weak);
}

// ---- the run ----

std::optional<PasswordsImportScreenModel::Room> PasswordsImportScreenModel::room() const {
  const auto& current = run.peek();
  if (!current || !current->preview || !importer_) return std::nullopt;
  return Room{importer_->itemLimit(), current->preview->accountRows, passwordsImportItemCosts(*current->preview),
              static_cast<std::int64_t>(current->preview->codeOnly.size())};
}

PasswordsImportScreenModel::Fit PasswordsImportScreenModel::fit(const Room& room) {
  // An account already over its limit leaves 0, not a negative number that would flow into the
  // count of codes.
  std::int64_t left = std::max<std::int64_t>(0, room.limit - room.accountRows);
  Fit out;
  // The first row that does not fit ends the walk: a cheaper one after it is not taken.
  for (auto cost : room.costs) {
    if (cost > left) return out;
    left -= cost;
    ++out.rows;
  }
  // Codes get what is left once all rows fit. With limit 95, 90 in the account, costs 1, 2, 1 and
  // 3 codes, 5 items are free: the rows take 4, so one code fits.
  out.codes = std::min(left, room.codeOnly);
  return out;
}

std::int64_t PasswordsImportScreenModel::fitCount(std::int64_t limit, std::int64_t accountRows,
                                                  const std::vector<std::int64_t>& costs, std::int64_t codeOnly) {
  return fit(Room{limit, accountRows, costs, codeOnly}).total();
}

void PasswordsImportScreenModel::importFirst() {
  const auto room = this->room();
  // limitedTo marks that the choice was made, so a second call does not start another write pass.
  if (!room || run.peek()->limitedTo) return;
  const auto fits = fit(*room);
  if (fits.total() < 1) return;
  // Both caps are set, even when one is 0: without limitedCodes, codesToSave would return all the
  // codes and go past the limit.
  changeRun([&](PasswordsImportScreenRun& r) {
    r.limitedTo = fits.rows;
    r.limitedCodes = fits.codes;
    r.step = PasswordsImportScreenRun::Step::encrypt;
  });
  log(PasswordsImportLog::firstOnly(fits.total(), room->limit));
  startTask(writeRun(weak_from_this()));
}

// This only asks. readFile looks at the request when its answer arrives and writeRun before each
// row and each code; once those are written, the push runs on.
void PasswordsImportScreenModel::stopImport() { cancel_.request_stop(); }

// Starts from the beginning with a new run, so the file is read again and the old list of saved
// ids is not carried over. The file is passed by value, which copies it before startImport
// replaces the run.
void PasswordsImportScreenModel::tryAgain() {
  const auto& current = run.peek();
  if (!current || !current->stopped) return;
  startImport(current->file);
}

platform::Task<void> PasswordsImportScreenModel::writeRun(std::weak_ptr<PasswordsImportScreenModel> weak) {
  // Held between steps only: a screen let go while the rows are written writes no more.
  auto alive = weak.lock();
  if (!alive || !run.peek() || !run.peek()->preview) co_return;
  const auto stop = cancel_.get_token();
  // importFirst starts a write without raising the turn, so the pass number is what tells two
  // write passes of one run apart.
  const auto pass = ++writePass_;
  const auto turn = runTurn_;
  // Rows already written are not written again.
  const auto rows = run.peek()->rowsToWrite();
  const auto done = std::min<std::int64_t>(static_cast<std::int64_t>(run.peek()->savedIDs.size()), rows);
  // Ids are kept in row order: saved[i] belongs to toAdd[i]. Resuming depends on this, and so does
  // chooseNear, which looks up an imported login by its row index.
  std::vector<std::string> saved(run.peek()->savedIDs.begin(), run.peek()->savedIDs.begin() + done);
  auto publish = [&](const std::vector<std::string>& ids) { changeRun([&](PasswordsImportScreenRun& r) { r.savedIDs = ids; }); };

  std::optional<PasswordsWriteError> failure;
  bool wasCancelled = false;
  if (done < rows) {
    if (stop.stop_requested()) {
      stopRun(std::nullopt);
      co_return;
    }
    auto lastFlush = seams_.ticks();
    std::size_t flushedAt = saved.size();
    // Room for every id first: a row in the vault is never lost from the list for want of it.
    saved.reserve(static_cast<std::size_t>(rows));
    try {
      for (std::int64_t i = done; i < rows; ++i) {
        if (stop.stop_requested()) {
          wasCancelled = true;
          break;
        }
        // Fetched anew for each row, because publish replaces the run and the preview inside it.
        const auto& preview = *run.peek()->preview;
        std::optional<OTPCode> code;
        // Codes are keyed by row index; a row without an entry is saved with no code.
        if (auto found = preview.codes.find(i); found != preview.codes.end()) code = found->second;
        auto written = importer_->saveLogin(preview.toAdd[static_cast<std::size_t>(i)], code);
        if (!written) {
          failure = written.error();
          break;
        }
        saved.push_back(std::move(*written));
        // Both a batch of rows and a little time must pass before the pane hears of them.
        const auto now = seams_.ticks();
        if (saved.size() >= flushedAt + flushRows && now - lastFlush >= flushEvery) {
          publish(saved);
          flushedAt = saved.size();
          lastFlush = now;
        }
        // A stop, a close or another file can come in while the loop gets its turn after each row.
        // So the screen, the run and the pass are all checked again before the next row is
        // written.
        alive.reset();
        co_await platform::yieldTurn();
        alive = weak.lock();
        if (!alive || !holds(turn) || writePass_ != pass) co_return;
      }
    } catch (...) {
      // The rows already in the vault show with the failure that stopped the rest.
      if (alive && holds(turn) && writePass_ == pass) publish(saved);
      // Passed on to guarded, which hands it to taskThrew. Publishing first matters, because
      // stopRun counts the rows from the run's savedIDs.
      throw;
    }
  }
  if (!holds(turn) || writePass_ != pass) co_return;
  // A run of thousands is copied whole on each change: the last rows land with what
  // follows them in the same turn.
  const bool rowsLeft = failure || wasCancelled || run.peek()->codesSaved < run.peek()->codesToSave();
  if (rowsLeft) publish(saved);
  if (failure) {
    stopRun(std::move(failure));
    co_return;
  }
  if (wasCancelled) {
    stopRun(std::nullopt);
    co_return;
  }

  // Starts at codesSaved, so codes this run has already saved are not saved twice. The count is
  // raised after each code, which keeps it right if a later one fails.
  const auto codes = run.peek()->codesToSave();
  for (auto j = run.peek()->codesSaved; j < codes; ++j) {
    if (stop.stop_requested()) {
      stopRun(std::nullopt);
      co_return;
    }
    auto savedCode = importer_->saveCode(run.peek()->preview->codeOnly[static_cast<std::size_t>(j)]);
    if (!savedCode) {
      stopRun(savedCode.error());
      co_return;
    }
    changeRun([](PasswordsImportScreenRun& r) { ++r.codesSaved; });
    alive.reset();
    co_await platform::yieldTurn();
    alive = weak.lock();
    if (!alive || !holds(turn) || writePass_ != pass) co_return;
  }

  const auto written = run.peek()->rowsToWrite();
  if (written > 0) log(PasswordsImportLog::encrypted(written));
  changeRun([&](PasswordsImportScreenRun& r) {
    // If the rows were not published above, they land here together with the new step; otherwise
    // the run already has them.
    if (!rowsLeft) r.savedIDs = std::move(saved);
    r.step = PasswordsImportScreenRun::Step::sync;
  });
  // A run that saved only codes has no login ids to watch, so it goes straight to its end.
  if (written > 0) {
    auto pushing = pushSaved(weak, run.peek()->savedIDs);
    alive.reset();
    co_await std::move(pushing);
    alive = weak.lock();
    if (!alive || !holds(turn) || writePass_ != pass) co_return;
  }
  if (written > 0) log("Halvo Passwords: import check skipped (Watch could not run; nothing changed)");
  // The check is passed over at once, so the run ends in the same change.
  changeRun([&](PasswordsImportScreenRun& r) {
    r.step = PasswordsImportScreenRun::Step::watch;
    r.watchSkipped = written > 0;
    r.finished = true;
  });
  finishRun();
}

platform::Task<void> PasswordsImportScreenModel::pushSaved(std::weak_ptr<PasswordsImportScreenModel> weak,
                                                           std::vector<std::string> ids) {
  auto alive = weak.lock();
  if (!alive) co_return;
  const auto total = static_cast<std::int64_t>(ids.size());
  const auto turn = runTurn_;
  // Reports may come after the screen has closed or another run has begun, so the callback holds
  // the screen weakly and checks the turn each time.
  auto events = [weak, total, turn](const PasswordsImportScreenPush& push) {
    auto model = weak.lock();
    if (!model || !model->holds(turn)) return;
    if (push.kind == PasswordsImportScreenPush::Case::pushed) {
      // Capped at the total, so the pane cannot show more logins pushed than were saved. The
      // closing event sets the full total, whatever the last progress report said.
      model->changeRun([&](PasswordsImportScreenRun& r) { r.pushed = std::min(push.pushed, total); });
    } else {
      model->changeRun([&](PasswordsImportScreenRun& r) { r.pushed = total; });
      model->log(PasswordsImportLog::pushed(total, push.batches, push.http));
    }
  };
  auto importer = importer_;
  auto watching = importer->watchPushes(std::move(ids), std::move(events));
  alive.reset();
  auto outcome = co_await std::move(watching);
  alive = weak.lock();
  // Success needs nothing more, since the events have set the counts. A failed push does not stop
  // the run: it is marked as waiting, and writeRun goes on to finish.
  if (!alive || outcome || !holds(turn)) co_return;
  // The logins stay in the vault's outbox and go up with a later sync.
  using Wait = PasswordsImporting::PushWait::Case;
  const bool off = outcome.error().kind == Wait::noSync || outcome.error().kind == Wait::paused;
  changeRun([off](PasswordsImportScreenRun& r) {
    r.pushWaits = true;
    r.syncOff = off;
  });
  log(PasswordsImportLog::pushPaused(run.peek()->pushed, total, PasswordsImportLog::errorWords(outcome.error().code())));
}

// No error means the user stopped it. The first stop wins: a run already stopped or finished is
// left as it is. The added count comes from savedIDs, so rows must be published before this is
// called.
void PasswordsImportScreenModel::stopRun(std::optional<PasswordsWriteError> error) {
  const auto& current = run.peek();
  if (!current || current->finished || current->stopped) return;
  auto reason = error ? PasswordsImportScreenStopReason::write(std::move(*error)) : PasswordsImportScreenStopReason::byYou();
  const auto added = static_cast<std::int64_t>(current->savedIDs.size());
  const auto total = current->rowsToWrite();
  changeRun([&](PasswordsImportScreenRun& r) { r.stopped = reason; });
  log(PasswordsImportLog::stopped(reason, added, total));
}

void PasswordsImportScreenModel::finishRun() {
  if (!run.peek() || !run.peek()->preview) return;
  const auto& current = *run.peek();
  const auto& preview = *current.preview;
  if (current.codesSaved > 0 || preview.codeRepeats > 0) log(PasswordsImportLog::codes(current.codesSaved, preview.codeRepeats));
  if (current.limitedTo) {
    const auto room = *this->room();
    const auto total = fit(room).total();
    // Counts entries, not items: a row that costs 2 is still one login here.
    const auto all = static_cast<std::int64_t>(room.costs.size()) + room.codeOnly;
    log(PasswordsImportLog::doneAtLimit(total, std::max<std::int64_t>(0, all - total), room.limit));
    return;
  }
  log(PasswordsImportLog::done(current.rowsToWrite(), static_cast<std::int64_t>(preview.exact.size()),
                               static_cast<std::int64_t>(preview.near.size())));
  // Without set-aside rows the route stays on run, and settleFinishedRun moves it to done.
  if (!preview.setAside.empty()) route = Route::of(Route::Case::rows);
}

// ---- after the run ----

void PasswordsImportScreenModel::chooseNear(const std::string& id, bool keepMine) {
  // Each repeat is settled once; an id that already has a choice is passed over. A failed try
  // records no choice, so it can be made again.
  if (busy.peek() || nearChoices.peek().contains(id) || !importer_) return;
  const auto& current = run.peek();
  if (!current || !current->preview) return;
  const auto& nears = current->preview->near;
  const auto found = std::find_if(nears.begin(), nears.end(), [&](const auto& n) { return n.id == id; });
  if (found == nears.end()) return;
  const auto near = *found;
  // A row the run never wrote has no imported copy to settle.
  if (near.index < 0 || near.index >= static_cast<std::int64_t>(current->savedIDs.size())) return;
  busy = true;
  // Clears busy on every way out, including a throw from the importer; otherwise later choices
  // would stay blocked.
  platform::ScopeExit idle([this] { busy = false; });
  const auto imported = current->savedIDs[static_cast<std::size_t>(near.index)];
  auto settled = importer_->settleNearRepeat(near.existingLoginID, imported, keepMine);
  if (settled) {
    nearChoices.modify([&](auto& choices) { choices[id] = keepMine ? NearChoice::mine : NearChoice::theirs; });
    // A problem about another repeat, or about adding rows anyway, is left showing.
    if (problem.peek() && problem.peek()->action == Problem::Action::retryNear && problem.peek()->nearID == id)
      problem = std::nullopt;
    log(PasswordsImportLog::nearResolved(near.siteHash, keepMine));
  } else {
    std::string sentence = "Halvo couldn't save your choice for ";
    sentence += near.title;
    sentence += ".";
    problem = Problem{std::move(sentence), Problem::Action::retryNear, id};
    log(PasswordsImportLog::nearNotResolved(near.siteHash, PasswordsImportLog::errorWords(settled.error())));
  }
}

void PasswordsImportScreenModel::retryProblem() {
  if (!problem.peek()) return;
  if (problem.peek()->action == Problem::Action::retryAddAnyway) {
    startTask(addAnywayRows(shared_from_this()), TaskKind::anyway);
    return;
  }
  const auto id = problem.peek()->nearID;
  const auto tried = lastNearTry.find(id);
  chooseNear(id, tried == lastNearTry.end() ? true : tried->second);
}

platform::Task<void> PasswordsImportScreenModel::addAnyway() {
  return guarded(weak_from_this(), addAnywayRows(shared_from_this()), TaskKind::anyway);
}

platform::Task<void> PasswordsImportScreenModel::addAnywayRows([[maybe_unused]] std::shared_ptr<PasswordsImportScreenModel> self) {
  const auto& current = run.peek();
  // addedAnyway is set only after all the rows have landed, so a finished add cannot be repeated
  // while one that stopped partway can.
  if (!current || !current->preview || addedAnyway.peek() || busy.peek() || !importer_) co_return;
  std::vector<PasswordsLoginDraft> drafts;
  for (const auto& aside : current->preview->setAside)
    if (aside.reason == PasswordsImportScreenAside::Reason::noWebsite && aside.draft) drafts.push_back(*aside.draft);
  if (drafts.empty()) co_return;
  busy = true;
  platform::ScopeExit idle([this] { busy = false; });
  const auto total = static_cast<std::int64_t>(drafts.size());
  // The drafts come out of the same preview in the same order each time, so the count of landed
  // rows is also the next index: with 2 of 5 landed, a retry starts at drafts[2].
  for (auto i = anywayLanded.size(); i < drafts.size(); ++i) {
    auto written = importer_->saveLogin(drafts[i], std::nullopt);
    if (!written) {
      const auto added = static_cast<std::int64_t>(anywayLanded.size());
      problem = Problem{PasswordsImportWords::anywayStopped(added, total), Problem::Action::retryAddAnyway, {}};
      log(PasswordsImportLog::anywayStopped(added, total, PasswordsImportLog::errorWords(written.error())));
      co_return;
    }
    anywayLanded.push_back(std::move(*written));
  }
  addedAnyway = static_cast<std::int64_t>(anywayLanded.size());
  if (problem.peek() && problem.peek()->action == Problem::Action::retryAddAnyway) problem = std::nullopt;
  log(PasswordsImportLog::anyway(*addedAnyway.peek()));
  // A push that gives up is left to the vault's outbox: nothing is shown.
  auto pushing = importer_->watchPushes(anywayLanded, [](const PasswordsImportScreenPush&) {});
  // busy stays set during this wait, because idle is destroyed only when the coroutine ends.
  co_await std::move(pushing);
}

// ---- the export file ----

platform::Task<void> PasswordsImportScreenModel::moveFileToTrash() {
  return guarded(weak_from_this(), moveFileToTrashRun(shared_from_this()), TaskKind::run);
}

platform::Task<void> PasswordsImportScreenModel::moveFileToTrashRun(std::shared_ptr<PasswordsImportScreenModel> self) {
  (void)self;  // keeps the screen alive for the task
  if (!run.peek()) co_return;
  // Copied, because the run may be cleared or replaced while the move is awaited.
  const auto url = run.peek()->file.url;
  if (seams_.exists && !seams_.exists(url)) {
    fileLine = FileLine::gone;
    log("Halvo Passwords: import file not moved to the Trash (already gone; nothing to move)");
    co_return;
  }
  if (!seams_.recycle) co_return;
  auto moving = seams_.recycle(url);
  auto moved = co_await std::move(moving);
  if (moved) {
    fileLine = FileLine::moved;
    log("Halvo Passwords: import file moved to the Trash (plain-text csv; emptying the Trash removes it)");
  } else {
    // The file stays where it was; it is never deleted instead.
    fileLine = FileLine::failed;
    log("Halvo Passwords: import file not moved to the Trash (" + PasswordsImportLog::errorWords(moved.error().cause) + ")");
  }
}

void PasswordsImportScreenModel::keepFile() {
  fileLine = FileLine::kept;
  log("Halvo Passwords: import file kept (plain-text csv left in place by choice)");
}

void PasswordsImportScreenModel::revealFile() {
  if (run.peek() && seams_.reveal) seams_.reveal(run.peek()->file.url);
}

// ---- routes ----

void PasswordsImportScreenModel::startOver() {
  // Ends the current run and makes its pending steps stale, as startImport does, but with no new
  // run. Logins already written stay in the vault.
  cancel_.request_stop();
  cancel_ = std::stop_source{};
  ++runTurn_;
  run = std::nullopt;
  route = Route::how(source.peek());
}

void PasswordsImportScreenModel::goBack() {
  auto leave = [this] {
    if (seams_.close) seams_.close();
  };
  switch (route.peek().kind) {
    case Route::Case::how: route = Route::pick(); return;
    case Route::Case::badFile: route = Route::pick(); return;
    case Route::Case::repeats: route = Route::of(Route::Case::done); return;
    case Route::Case::limit:
      // Once limitedTo is set, the first rows are being imported or are done, so going back closes
      // the screen and leaves that run alone.
      if (run.peek() && run.peek()->limitedTo) leave();
      else route = Route::pick();
      return;
    case Route::Case::pick:
    case Route::Case::run:
    case Route::Case::done:
    case Route::Case::rows: leave(); return;
  }
}

void PasswordsImportScreenModel::settleFinishedRun() {
  const auto& current = run.peek();
  // Moves on only from the run page, so someone who has gone to another page is not pulled away,
  // and a stopped run keeps showing where it stopped.
  if (route.peek().kind == Route::Case::run && current && current->finished && !current->stopped)
    route = Route::of(Route::Case::done);
}

}  // namespace halvo
