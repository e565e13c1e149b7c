/*
 * Keeps the services' state in a SQLite database inside a private folder that one process at a
 * time holds by a file lock. Every statement passes through run(), which borrows a prepared
 * statement by its SQL text, binds the values, copies the rows out and gives the statement back. A
 * transaction is begin() and then commit() or rollback(), and each ending removes the files listed
 * for it. The kept-file functions at the end put a file's bytes on the disk before the folder
 * entry that names it.
 */
#include "services/ServiceStore.hpp"

#include "services/ServiceHttp.hpp"

#include <cerrno>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvo::services {

std::string_view sentence(StoreError e) {
  switch (e) {
    case StoreError::cannotOpen: return "The services' database could not be opened.";
    case StoreError::notPrivate: return "The services' state folder can be read by other users; make it 0700.";
    case StoreError::notOurs:
      return "The services' state folder holds files that are not theirs; name a new or empty folder, or one they made.";
    case StoreError::statement: return "The services' database refused a statement.";
    case StoreError::busy: return "The services' database is held by another process.";
    case StoreError::constraint: return "The services' database refused a duplicate.";
  }
  return "The services' database failed.";
}

// A column past the end, a NULL and a value of another type all read as 0, even the text "12";
// isNull() tells a missing value from a stored 0.
std::int64_t StoreRow::integer(std::size_t i) const {
  if (i >= columns.size()) return 0;
  if (auto* v = std::get_if<std::int64_t>(&columns[i])) return *v;
  return 0;
}
// Text and blob stand in for each other here and in bytes(), byte for byte; an integer is not
// turned into digits but reads as empty.
std::string StoreRow::text(std::size_t i) const {
  if (i >= columns.size()) return {};
  if (auto* v = std::get_if<std::string>(&columns[i])) return *v;
  if (auto* b = std::get_if<platform::Bytes>(&columns[i])) return std::string(b->begin(), b->end());
  return {};
}
platform::Bytes StoreRow::bytes(std::size_t i) const {
  if (i >= columns.size()) return {};
  if (auto* b = std::get_if<platform::Bytes>(&columns[i])) return *b;
  if (auto* v = std::get_if<std::string>(&columns[i])) return platform::Bytes(v->begin(), v->end());
  return {};
}
bool StoreRow::isNull(std::size_t i) const { return i >= columns.size() || std::holds_alternative<StoreNull>(columns[i]); }

namespace {

// The folder's entry of a file just made or moved there, flushed so the name survives a crash.
bool syncFolderOf(const std::filesystem::path& file) {
  // A bare file name has an empty parent, which stands for the working directory.
  const auto parent = file.parent_path();
  int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

platform::Result<std::unique_ptr<ServiceStore>, StoreError> ServiceStore::open(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto marker = folder / kStateMarkerFile;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) {
    // A folder of the person's own is never made private nor cleared: only one that is
    // the services' (their marker or their database), or holds nothing, is taken.
    if (!S_ISDIR(st.st_mode)) return std::unexpected(StoreError::notOurs);
    const bool ours = std::filesystem::exists(marker, ec) || std::filesystem::exists(folder / "services.sqlite3", ec);
    if (!ours && !std::filesystem::is_empty(folder, ec)) return std::unexpected(StoreError::notOurs);
    if (ec) return std::unexpected(StoreError::cannotOpen);
  } else {
    // Reached on any lstat failure, not only a missing folder; a path that cannot be made then
    // shows in ec.
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(StoreError::cannotOpen);
  }
  ::chmod(folder.c_str(), 0700);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(StoreError::cannotOpen);
  // The mode is read back after the chmod, so a chmod that did not take shows here: 0700 & 0077 is
  // 0 and passes, while 0750 leaves 0050 and is refused.
  if ((st.st_mode & 0077) != 0 || st.st_uid != ::geteuid()) return std::unexpected(StoreError::notPrivate);
  // The marker goes in before the lock file and the spool: if this open ends before the database
  // exists, the next one finds a folder that is not empty and knows it by the marker.
  if (!std::filesystem::exists(marker, ec) &&
      !writeKeptFile(marker, "This folder holds the state of halvo-services; they take no other folder as theirs.\n"))
    return std::unexpected(StoreError::cannotOpen);
  // From here on an early return destroys the store, and its destructor closes whatever was opened
  // so far.
  std::unique_ptr<ServiceStore> store(new ServiceStore(folder));
  // Another process on the folder keeps its uploads in the spool: it is cleared only by the
  // one that holds the folder.
  store->lock_ = ::open((folder / "store.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (store->lock_ < 0) return std::unexpected(StoreError::cannotOpen);
  // The kernel drops this lock when its last descriptor closes, also for a killed process, so none
  // goes stale. LOCK_NB answers busy at once instead of waiting for the holder.
  if (::flock(store->lock_, LOCK_EX | LOCK_NB) != 0) return std::unexpected(StoreError::busy);
  std::filesystem::remove_all(store->spoolFolder(), ec);
  std::filesystem::create_directories(store->spoolFolder(), ec);
  const auto file = folder / "services.sqlite3";
  // SQLite usually sets the handle even when the open fails, so db_ is left for the destructor to
  // close in that case too.
  if (sqlite3_open_v2(file.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return std::unexpected(StoreError::cannotOpen);
  ::chmod(file.c_str(), 0600);
  sqlite3_busy_timeout(store->db_, 2000);
  // FULL: a commit in WAL mode is on the disk before the request's answer goes out, so an
  // answered write survives a power cut, not only a killed process.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"})
    if (auto ran = store->run(pragma); !ran) return std::unexpected(StoreError::cannotOpen);
  auto mode = store->one("PRAGMA journal_mode");
  if (!mode || !*mode || (*mode)->text(0) != "wal") return std::unexpected(StoreError::cannotOpen);
  return store;
}

// The order matters: statements are finalized before their connection closes, and the lock goes
// last, so no other process takes the folder while the database is still open here.
ServiceStore::~ServiceStore() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  if (lock_ >= 0) ::close(lock_);
}

// IMMEDIATE takes the write lock now, so a competing writer shows here and not halfway through the
// transaction. The lists are emptied first, so files named in an earlier transaction are not
// removed by this one.
platform::Result<void, StoreError> ServiceStore::begin() {
  afterCommit_.clear();
  onRollback_.clear();
  keepOnRefusal_ = false;
  auto ran = run("BEGIN IMMEDIATE");
  if (!ran) return std::unexpected(ran.error());
  return {};
}
platform::Result<void, StoreError> ServiceStore::commit() {
  auto ran = run("COMMIT");
  // A failed COMMIT leaves both lists as they are, so a rollback() after it still finds its files.
  if (!ran) return std::unexpected(ran.error());
  // No row names these any more, and that is now on the disk.
  std::error_code ec;
  for (const auto& file : afterCommit_) std::filesystem::remove(file, ec);
  afterCommit_.clear();
  onRollback_.clear();
  return {};
}
void ServiceStore::rollback() {
  // A rollback with no transaction open is refused; there is nothing left to undo then.
  (void)run("ROLLBACK");
  std::error_code ec;
  for (const auto& file : onRollback_) std::filesystem::remove(file, ec);
  // The files listed in afterCommit_ stay on the disk, since the rows naming them are back.
  afterCommit_.clear();
  onRollback_.clear();
}

// Taking the entry out of the map is what marks a statement as in use: a second caller with the
// same SQL finds none and prepares its own. The result is null when the SQL does not compile, and
// also when it holds no statement at all.
sqlite3_stmt* ServiceStore::take(std::string_view sql) {
  {
    std::lock_guard lock(statementsMutex_);
    if (auto it = statements_.find(sql); it != statements_.end()) {
      sqlite3_stmt* kept = it->second;
      statements_.erase(it);
      return kept;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

void ServiceStore::giveBack(std::string_view sql, sqlite3_stmt* stmt) {
  // The reset ends the statement's hold on the database, but it keeps the bound values; these need
  // a clearing of their own or the next use would start with them.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  {
    std::lock_guard lock(statementsMutex_);
    if (statements_.size() < kKeptStatements) {
      statements_.emplace(std::string(sql), stmt);
      return;
    }
  }
  sqlite3_finalize(stmt);
}

platform::Result<std::vector<StoreRow>, StoreError> ServiceStore::run(std::string_view sql,
                                                                      const std::vector<StoreValue>& params) {
  // Statements are prepared once and kept (a request runs the same few again and again);
  // one in use is not handed out twice.
  sqlite3_stmt* stmt = take(sql);
  // Only the first statement in `sql` is compiled and run; text after it is ignored.
  if (!stmt) return std::unexpected(StoreError::statement);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite counts parameters from 1, so params[0] goes to the first placeholder. One value too
    // many is refused as a statement error; placeholders left without a value are NULL.
    const int at = static_cast<int>(i + 1);
    const StoreValue& v = params[i];
    int rc = SQLITE_OK;
    // SQLITE_TRANSIENT has SQLite copy the bytes. An empty blob is bound with a pointer that is
    // not null, because a null one would store NULL instead of a blob of length 0.
    if (std::holds_alternative<StoreNull>(v)) rc = sqlite3_bind_null(stmt, at);
    else if (auto* n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(stmt, at, *n);
    else if (auto* s = std::get_if<std::string>(&v))
      rc = sqlite3_bind_text64(stmt, at, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (auto* b = std::get_if<platform::Bytes>(&v))
      rc = sqlite3_bind_blob64(stmt, at, b->empty() ? "" : static_cast<const void*>(b->data()), b->size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
      giveBack(sql, stmt);
      return std::unexpected(StoreError::statement);
    }
  }
  std::vector<StoreRow> rows;
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      giveBack(sql, stmt);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return std::unexpected(StoreError::busy);
      // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE, 2067,
      // gives 19, which is SQLITE_CONSTRAINT.
      if ((rc & 0xff) == SQLITE_CONSTRAINT) return std::unexpected(StoreError::constraint);
      return std::unexpected(StoreError::statement);
    }
    StoreRow row;
    const int n = sqlite3_column_count(stmt);
    for (int c = 0; c < n; ++c) {
      // The values are copied, as SQLite's pointers end with the next step. Floating-point values
      // have no case here: they land in the default and come out as StoreNull.
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row.columns.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_TEXT:
          row.columns.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
          break;
        case SQLITE_BLOB: {
          auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, c));
          row.columns.emplace_back(platform::Bytes(p, p + sqlite3_column_bytes(stmt, c)));
          break;
        }
        default: row.columns.emplace_back(StoreNull{}); break;
      }
    }
    rows.push_back(std::move(row));
  }
  giveBack(sql, stmt);
  return rows;
}

platform::Result<std::optional<StoreRow>, StoreError> ServiceStore::one(std::string_view sql,
                                                                        const std::vector<StoreValue>& params) {
  // No row is a success with an empty optional, not an error. All rows are fetched before the
  // first is kept, so LIMIT 1 spares work on a wide query.
  auto rows = run(sql, params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<StoreRow>();
  return std::optional(std::move(rows->front()));
}

platform::Result<void, StoreError> ServiceStore::addColumnIfMissing(std::string_view table, std::string_view column,
                                                                    std::string_view declaration) {
  // Names cannot be bound as parameters, so they are joined into the SQL and must be the code's
  // own. Column 1 of table_info is the name. An unknown table gives no rows here, and the ALTER
  // then fails.
  auto columns = run("PRAGMA table_info(" + std::string(table) + ")");
  if (!columns) return std::unexpected(columns.error());
  for (const auto& c : *columns)
    if (c.text(1) == column) return {};
  auto ran = run("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(declaration));
  if (!ran) return std::unexpected(ran.error());
  return {};
}

// This and changes() speak for the whole connection, so they must be read before another run() on
// it, from whatever thread.
std::int64_t ServiceStore::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t ServiceStore::changes() const { return sqlite3_changes64(db_); }

std::optional<std::string> readKeptFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::string bytes;
  bool whole = ::fstat(fd, &info) == 0;
  // Read straight into its room, which is not cleared first: every byte is read over.
  if (whole)
    bytes.resize_and_overwrite(static_cast<std::size_t>(info.st_size), [&](char* room, std::size_t size) {
      std::size_t got = 0;
      while (got < size) {
        ssize_t n = ::read(fd, room + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      // This count becomes the string's length: if a file of 100 bytes ends after 60, the length
      // is 60, differs from st_size and gives nullopt.
      return got;
    });
  ::close(fd);
  if (!whole || bytes.size() != static_cast<std::size_t>(info.st_size)) return std::nullopt;
  return bytes;
}

bool writeKeptFile(const std::filesystem::path& file, std::string_view bytes) {
  // O_EXCL refuses a name already taken, so a kept file is never overwritten here.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  // A short write, a failed flush or a failed close each remove the file, so no partial one stays
  // under its name.
  const bool flushed = put == bytes.size() && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !flushed) {
    ::unlink(file.c_str());
    return false;
  }
  return syncFolderOf(file);
}

bool flushKeptFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed && syncFolderOf(file);
}

bool moveKeptFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The bytes are flushed before the rename; otherwise a crash could leave the new name on a file
  // whose bytes never reached the disk. The rename replaces a file already at `to` and works only
  // within one filesystem.
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  if (!flushed || ::rename(from.c_str(), to.c_str()) != 0) return false;
  return syncFolderOf(to);
}

std::shared_ptr<const ServiceKeptFile> openKeptFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The descriptor stays open and goes to the ServiceKeptFile with the size it had at this moment.
  // It can still be read after the file's name is removed, as commit() may do.
  return std::make_shared<const ServiceKeptFile>(fd, static_cast<std::int64_t>(info.st_size));
}

}  // namespace halvo::services
