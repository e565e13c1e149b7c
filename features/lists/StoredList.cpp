#include "features/lists/StoredList.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "features/lists/StoredRows.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

std::string countedNoun(std::size_t count, std::string_view noun) {
  std::string out = std::to_string(count);
  out += ' ';
  out += noun;
  if (count != 1) out += 's';
  return out;
}

platform::Result<void, std::error_code> replaceFileAtomically(const std::filesystem::path& file,
                                                              std::string_view bytes) {
  auto temp = file;
  temp += ".";
  temp += platform::Uuid::random().toString();
  temp += ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), file.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(std::error_code(failure, std::generic_category()));
  }
  return {};
}

namespace rows {

std::string at(std::size_t index, const char* key) {
  std::string out = " at [";
  out += std::to_string(index);
  out += ']';
  if (key) {
    out += '.';
    out += key;
  }
  return out;
}

RowProblem wrong(const char* key, const std::string& what, std::size_t index) {
  std::string why = "\"";
  why += key;
  why += "\" ";
  why += what;
  why += at(index, key);
  return {why};
}

platform::Result<const nlohmann::json*, RowProblem> field(const nlohmann::json& row, std::size_t index,
                                                          const char* key) {
  if (!row.is_object()) {
    std::string why = "not an object";
    why += at(index);
    return std::unexpected(RowProblem{why});
  }
  const auto it = row.find(key);
  if (it == row.end()) {
    std::string why = "no \"";
    why += key;
    why += '"';
    why += at(index);
    return std::unexpected(RowProblem{why});
  }
  return &*it;
}

platform::Result<std::string, RowProblem> text(const nlohmann::json& row, std::size_t index, const char* key) {
  auto f = field(row, index, key);
  if (!f) return std::unexpected(f.error());
  if (!(*f)->is_string()) return std::unexpected(wrong(key, "is not text", index));
  return (*f)->get<std::string>();
}

platform::Result<double, RowProblem> number(const nlohmann::json& row, std::size_t index, const char* key) {
  auto f = field(row, index, key);
  if (!f) return std::unexpected(f.error());
  if (!(*f)->is_number()) return std::unexpected(wrong(key, "is not a number", index));
  return (*f)->get<double>();
}

platform::Result<bool, RowProblem> boolean(const nlohmann::json& row, std::size_t index, const char* key) {
  auto f = field(row, index, key);
  if (!f) return std::unexpected(f.error());
  if (!(*f)->is_boolean()) return std::unexpected(wrong(key, "is not true or false", index));
  return (*f)->get<bool>();
}

namespace {
// Seconds from 1970-01-01 to 2001-01-01, the epoch of stored dates.
constexpr double kEpoch2001 = 978'307'200.0;
// The farthest a stored date may lie from 2001 either way: some thousands of years.
constexpr double kMaxDateSeconds = 1e11;
}  // namespace

double secondsSince2001(platform::Clock::WallTime at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count() - kEpoch2001;
}

platform::Result<platform::Clock::WallTime, RowProblem> date(const nlohmann::json& row, std::size_t index,
                                                            const char* key) {
  auto seconds = number(row, index, key);
  if (!seconds) return std::unexpected(seconds.error());
  if (!std::isfinite(*seconds) || std::fabs(*seconds) > kMaxDateSeconds)
    return std::unexpected(wrong(key, "is no date", index));
  return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
      std::chrono::duration<double>(*seconds + kEpoch2001)));
}

platform::Result<std::string, RowProblem> encodeArray(const nlohmann::json& array) {
  try {
    return array.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(RowProblem{e.what()});
  }
}

HeldListSeams heldListSeams(std::weak_ptr<bool> alive, std::function<nlohmann::json()> rows, const Later* later,
                            LogLine line) {
  return {[alive, rows = std::move(rows)]() -> std::optional<platform::Result<std::string, RowProblem>> {
            if (!alive.lock()) return std::nullopt;
            return encodeArray(rows());
          },
          [alive, later](double seconds, std::function<void()> work) -> platform::WorkItem {
            if (!alive.lock() || !later || !*later) {
              work();
              return {};
            }
            return (*later)(seconds, std::move(work));
          },
          [alive, line = std::move(line)](const std::string& l) {
            if (alive.lock() && line) line(l);
          }};
}

}  // namespace rows

StoredList::StoredList(std::filesystem::path url, std::string area, std::string noun, std::string holder,
                       Contents contents, Later later, LogLine log)
    : url_(std::move(url)),
      area_(std::move(area)),
      noun_(std::move(noun)),
      holder_(std::move(holder)),
      contents_(std::move(contents)),
      later_(std::move(later)),
      log_(std::move(log)) {}

StoredList::~StoredList() { pendingSave_.cancel(); }

void StoredList::line(const std::string& text) const {
  if (log_) log_("Halvo " + area_ + ": " + text);
}

StoredList::LoadOutcome StoredList::load(const Take& take) {
  pendingSave_.cancel();
  pendingSave_ = {};
  unsaved_ = editedSinceBadRead_ = unreadableOnDisk_ = false;
  std::error_code ec;
  if (!std::filesystem::exists(url_, ec)) return {};
  auto unreadable = [&](const std::string& reason) {
    unreadableOnDisk_ = true;
    line("could not read " + file() + " (" + reason + "); started without it, and the file stays as it is until " +
         holder_ + " is next edited");
    return LoadOutcome{Outcome::unreadable, 0, reason};
  };
  auto bytes = platform::readFile(url_);
  if (!bytes) return unreadable(bytes.error().message());
  const auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded()) return unreadable("it is not JSON");
  if (!doc.is_array()) return unreadable("it holds no list");
  std::size_t kept = 0, failed = 0;
  std::string firstFailure;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (auto why = take(doc[i], i)) {
      if (failed++ == 0) firstFailure = why->sentence;
    } else {
      ++kept;
    }
  }
  if (failed == 0) return {Outcome::read, 0, {}};
  unreadableOnDisk_ = true;
  line("could not read " + countedNoun(failed, noun_) + " in " + file() + " (" + firstFailure + "); kept the other " +
       std::to_string(kept) + ", and the file stays as it is until " + holder_ + " is next edited");
  return {Outcome::someRowsUnreadable, failed, firstFailure};
}

void StoredList::changed(bool automatic) {
  unsaved_ = true;
  if (!automatic) editedSinceBadRead_ = true;
  if (!canWrite()) return;
  pendingSave_.cancel();
  pendingSave_ = {};
  if (!later_) {
    saveNow();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  pendingSave_ = later_(kSaveDelaySeconds, [this, alive] {
    if (alive.lock()) saveNow();
  });
}

void StoredList::saveNow() {
  pendingSave_.cancel();
  pendingSave_ = {};
  if (!unsaved_ || !canWrite()) return;
  auto rows = contents_ ? contents_() : std::nullopt;
  if (!rows) return;
  if (write(*rows)) unsaved_ = false;
}

// The unreadable file goes aside before anything else, even when the rows then fail to
// encode: the user's edit is what lets the list replace it.
bool StoredList::write(const platform::Result<std::string, RowProblem>& text) {
  if (unreadableOnDisk_) setAsideUnreadable();
  if (!text) return failedWrite(text.error().sentence);
  auto written = replaceFileAtomically(url_, *text);
  if (!written) return failedWrite(written.error().message());
  if (lastWriteFailure_) line("saved " + file() + " again");
  lastWriteFailure_.reset();
  return true;
}

bool StoredList::failedWrite(const std::string& reason) {
  if (lastWriteFailure_ != reason)
    line("could not save " + file() + " (" + reason + "); " + holder_ +
         " stays as it is on screen and is saved at its next change");
  lastWriteFailure_ = reason;
  return false;
}

void StoredList::setAsideUnreadable() {
  unreadableOnDisk_ = false;
  auto aside = url_;
  aside += ".corrupt";
  std::error_code ec;
  if (std::filesystem::exists(aside, ec)) {
    std::filesystem::remove(aside, ec);
    if (ec) {
      line("could not keep the unreadable " + file() + " aside (" + ec.message() + "); saving " + holder_ +
           " over it");
      return;
    }
  }
  std::filesystem::rename(url_, aside, ec);
  if (ec)
    line("could not keep the unreadable " + file() + " aside (" + ec.message() + "); saving " + holder_ + " over it");
  else
    line("kept the unreadable " + file() + " as " + file() + ".corrupt before saving " + holder_);
}

}  // namespace halvo
