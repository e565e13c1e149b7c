#pragma once
// The services' state: one SQLite database in WAL mode under the state folder, reached only
// through statements with bound parameters. Each request runs in one transaction (begin(),
// then commit() or rollback()), so a restart finds every answered request's writes or none.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

struct sqlite3;

namespace halvo::services {

enum class StoreError { cannotOpen, notPrivate, statement, busy, constraint };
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
  // Opens (or makes) `folder`/services.sqlite3; the folder is made 0700 and refused when
  // another user could read it.
  static platform::Result<std::unique_ptr<ServiceStore>, StoreError> open(const std::filesystem::path& folder);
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

  // A statement run to its end: its rows, or why it failed.
  platform::Result<std::vector<StoreRow>, StoreError> run(std::string_view sql, const std::vector<StoreValue>& params = {});
  // The first row, or nullopt when there is none.
  platform::Result<std::optional<StoreRow>, StoreError> one(std::string_view sql, const std::vector<StoreValue>& params = {});
  std::int64_t lastInsertId() const;
  std::int64_t changes() const;

 private:
  explicit ServiceStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  sqlite3* db_ = nullptr;
};

struct ServiceKeptFile;

// The whole of a file the services keep (a chunk, a part) in one read; none when it cannot be read.
std::optional<std::string> readKeptFile(const std::filesystem::path& file);
// A new kept file of these bytes, written whole; false when it could not be.
bool writeKeptFile(const std::filesystem::path& file, std::string_view bytes);
// The same file open, to be sent as it is; none when it cannot be opened.
std::shared_ptr<const ServiceKeptFile> openKeptFile(const std::filesystem::path& file);

}  // namespace halvo::services
