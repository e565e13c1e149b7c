#pragma once
// The services' state: one SQLite database in WAL mode under the state folder, reached only
// through statements with bound parameters. Each request runs in one transaction (begin(),
// then commit() or rollback()), so a restart finds every answered request's writes or none.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace halvo::services {

enum class StoreError { cannotOpen, notPrivate, notOurs, statement, busy, constraint };
std::string_view sentence(StoreError e);

struct StoreNull {};
using StoreValue = std::variant<StoreNull, std::int64_t, std::string, platform::Bytes>;

// One row of an answer, its columns in the statement's order.
struct StoreRow {
  std::vector<StoreValue> columns;
  std::int64_t integer(std::size_t i) const;  // 0 when null or not a number
  std::string text(std::size_t i) const;      // empty when null
  platform::Bytes bytes(std::size_t i) const;
  bool isNull(std::size_t i) const;
};

class ServiceStore {
 public:
  // Opens (or makes) `folder`/services.sqlite3. The folder is one these services made (it
  // holds kStateMarkerFile), a new or empty one they make theirs, or a state folder of
  // theirs from before the marker (it holds their database); any other folder is refused
  // untouched. It is made 0700 and refused when another user could read it; `busy` while
  // another process has it open.
  static platform::Result<std::unique_ptr<ServiceStore>, StoreError> open(const std::filesystem::path& folder);
  static constexpr const char* kStateMarkerFile = "halvo-services-state";
  ~ServiceStore();
  ServiceStore(const ServiceStore&) = delete;
  ServiceStore& operator=(const ServiceStore&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Where uploads are written as they arrive, beside the kept files so one moves into place;
  // what a stopped run left there is cleared when the store opens.
  std::filesystem::path spoolFolder() const { return folder_ / "spool"; }

  platform::Result<void, StoreError> begin();
  platform::Result<void, StoreError> commit();
  void rollback();
  // Files the open transaction stops naming: unlinked once it commits, kept when it rolls back.
  void unlinkAfterCommit(std::filesystem::path file) { afterCommit_.push_back(std::move(file)); }
  // Files the open transaction starts naming: unlinked when it rolls back.
  void unlinkOnRollback(std::filesystem::path file) { onRollback_.push_back(std::move(file)); }
  // A refusal normally undoes what its request wrote; a route whose refusal must still count
  // (a wrong password, a code tried once) says so for the open transaction.
  void keepWritesOnRefusal() { keepOnRefusal_ = true; }
  bool keepsWritesOnRefusal() const { return keepOnRefusal_; }

  // A statement run to its end: its rows, or why it failed.
  platform::Result<std::vector<StoreRow>, StoreError> run(std::string_view sql, const std::vector<StoreValue>& params = {});
  // The first row, or nullopt when there is none.
  platform::Result<std::optional<StoreRow>, StoreError> one(std::string_view sql, const std::vector<StoreValue>& params = {});
  // A column a state folder from an earlier version lacks, added with its declaration
  // ("INTEGER NOT NULL DEFAULT 0"); names are the caller's own constants, never outside input.
  platform::Result<void, StoreError> addColumnIfMissing(std::string_view table, std::string_view column,
                                                        std::string_view declaration);
  std::int64_t lastInsertId() const;
  std::int64_t changes() const;

 private:
  explicit ServiceStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // A prepared statement of this text, kept from an earlier run or prepared now; none when
  // it does not prepare. Given back reset, kept for the next run (up to kKeptStatements).
  sqlite3_stmt* take(std::string_view sql);
  void giveBack(std::string_view sql, sqlite3_stmt* stmt);
  static constexpr std::size_t kKeptStatements = 256;
  std::filesystem::path folder_;
  sqlite3* db_ = nullptr;
  std::mutex statementsMutex_;
  std::multimap<std::string, sqlite3_stmt*, std::less<>> statements_;
  int lock_ = -1;  // held while open: one store per folder, before its spool is cleared
  std::vector<std::filesystem::path> afterCommit_, onRollback_;
  bool keepOnRefusal_ = false;
};

struct ServiceKeptFile;

// The whole of a file the services keep (a chunk, a part) in one read; none when it cannot be read.
std::optional<std::string> readKeptFile(const std::filesystem::path& file);
// A file made by a copy, flushed to the disk with its folder's entry; false when it could not be.
bool flushKeptFile(const std::filesystem::path& file);
// A new kept file of these bytes, written whole and flushed to the disk with its folder's
// entry, so the row naming it commits only after the bytes are there; false when it could not be.
bool writeKeptFile(const std::filesystem::path& file, std::string_view bytes);
// A file (a spooled upload) moved to `to` in the same file system and flushed with its new
// folder entry; false when it could not be.
bool moveKeptFile(const std::filesystem::path& from, const std::filesystem::path& to);
// The same file open, to be sent as it is; none when it cannot be opened.
std::shared_ptr<const ServiceKeptFile> openKeptFile(const std::filesystem::path& file);

}  // namespace halvo::services
