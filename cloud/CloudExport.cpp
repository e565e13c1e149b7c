#include "cloud/CloudExport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/CloudFailure.hpp"
#include "cloud/CloudKeyCrypto.hpp"
#include "cloud/CloudText.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "platform/DurableFile.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/JsonText.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

using Action = CloudExportFailure::Action;

// A service that hands out cursors for ever is not followed past this many pages.
constexpr int kCloudExportMaxFilePages = 100'000;

std::string hexTag(const std::optional<platform::Bytes>& bytes) {
  if (!bytes) return "????";
  std::string hex = hexString(*bytes);
  return hex.size() >= 4 ? hex.substr(0, 4) : hex;
}

std::string without(std::string text, std::string_view piece) {
  for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  return text;
}

fs::path joined(fs::path base, const std::vector<std::string>& components) {
  for (const auto& c : components) base /= c;
  return base;
}

fs::path resolved(const fs::path& folder) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(folder, error);
  return error ? folder.lexically_normal() : real;
}

// One part's answer as the loop got it.
struct PartAnswer {
  std::optional<platform::Bytes> bytes;
  std::optional<CloudCallFailure> failed;
  bool stopped = false;
};

// What the part step leaves for the error handling of one file.
struct FetchState {
  std::mutex lock;
  std::int64_t last = 0;  // the 0-based index of the part last started
  std::optional<CloudCallFailure> failed;
  bool stopped = false;
};

// One part, asked for on the loop; the answer goes to the writer waiting on a worker.
platform::Task<void> fetchPartInto(const CloudAPI* api, std::string fileId, std::int64_t index,
                                   std::optional<std::string> exportId, std::shared_ptr<std::promise<PartAnswer>> answer) {
  CloudCallResult<platform::Bytes> got = co_await api->part(fileId, index, exportId);
  PartAnswer out;
  if (got) out.bytes = std::move(*got);
  else out.failed = got.error();
  answer->set_value(std::move(out));
}

std::optional<fs::path> xdgUserDir(std::string_view key) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path file = (config && *config ? fs::path(config) : fs::path(home) / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string wanted = "XDG_" + std::string(key) + "_DIR=";
  while (std::getline(in, line)) {
    if (!line.starts_with(wanted)) continue;
    std::string value = line.substr(wanted.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) value = std::string(home) + value.substr(5);
    if (value.empty() || value.front() != '/' || fs::path(value) == fs::path(home)) return std::nullopt;
    return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> userDesktopFolder() {
  if (auto set = xdgUserDir("DESKTOP")) return set;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / "Desktop";
}

fs::path userDownloadsFolder() {
  if (auto set = xdgUserDir("DOWNLOAD")) return *set;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / "Downloads";
}

CloudDragOut::Place CloudDragOut::place(const fs::path& target, const fs::path& downloads, const std::optional<fs::path>& desktop) {
  const fs::path real = resolved(target);
  if (real == resolved(downloads)) return {"Downloads", "in Downloads", "Downloads"};
  if (desktop && real == resolved(*desktop)) return {"the Desktop", "on the Desktop", "the Desktop"};
  std::string name = target.filename().string();
  if (name.empty()) name = target.parent_path().filename().string();  // "a/b/" names b
  if (!name.empty() && name != "/") return {name, "in " + name, "a folder a drag chose"};
  return {"the folder you chose", "in the folder you chose", "a folder a drag chose"};
}

CloudExport::CloudExport(Deps deps) : deps_(std::move(deps)) {}

std::optional<std::map<std::string, std::vector<std::string>>> cloudManifestPaths(std::string_view plain) {
  auto json = nlohmann::json::parse(plain, nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.empty() || !json.contains("files") || !json["files"].is_array())
    return std::nullopt;
  // A list with anything but objects in it is not one the keep wrote: none of it is trusted.
  const auto& files = json["files"];
  if (!std::all_of(files.begin(), files.end(), [](const nlohmann::json& entry) { return entry.is_object(); }))
    return std::nullopt;
  std::map<std::string, std::vector<std::string>> paths;
  for (const auto& entry : files) {
    if (paths.size() >= kCloudManifestMaxEntries) break;
    auto fileId = entry.find("fileId");
    auto path = entry.find("path");
    if (fileId == entry.end() || path == entry.end() || !fileId->is_string() || !path->is_string()) continue;
    paths[fileId->get<std::string>()] = cleanRelativePath(path->get<std::string>());
  }
  return paths;
}

std::string CloudExport::tag(std::string_view id) { return hexTag(base64URLDecode(id)); }

platform::Task<CloudCallResult<std::vector<CloudExportPlannedFile>>> CloudExport::listFiles(
    std::string itemId, platform::Bytes idBytes, bool isFolder, std::string name, CloudKey key, std::string logLabel) {
  const std::string id = itemId;
  const platform::Bytes idOf = idBytes;
  std::vector<CloudWire::ItemFile> records;
  std::optional<std::string> cursor;
  for (int page = 0; page < kCloudExportMaxFilePages; ++page) {
    CloudCallResult<CloudWire::ItemFiles> answer = co_await deps_.api->itemFiles(id, cursor);
    if (!answer) co_return std::unexpected(answer.error());
    for (auto& f : answer->files) records.push_back(std::move(f));
    cursor = answer->cursor;
    if (!cursor) break;
  }
  std::map<std::string, std::vector<std::string>> paths;
  if (isFolder) {
    bool readable = false;
    CloudCallResult<platform::Bytes> sealed = co_await deps_.api->manifest(id);
    if (sealed) {
      auto plain = cloudOpen(key, *sealed, idOf, kCloudManifestLabel);
      if (plain) {
        if (auto listed = cloudManifestPaths(platform::stringOf(*plain))) {
          readable = true;
          paths = std::move(*listed);
        }
      }
    }
    if (!readable && deps_.log)
      deps_.log("Halvo Cloud: " + logLabel + ": folder " + tag(id) + " has no readable list, so its files keep their own names");
  }
  std::vector<CloudExportPlannedFile> planned;
  for (auto& record : records) {
    CloudExportPlannedFile p;
    p.path = {name};
    auto found = paths.find(record.fileId);
    // A path that is empty after cleaning would name the folder itself: such an entry
    // counts as absent, so the file keeps its own name.
    if (found != paths.end() && !found->second.empty()) {
      p.path.insert(p.path.end(), found->second.begin(), found->second.end());
      p.named = true;
    } else {
      p.named = !isFolder;
    }
    p.file = std::move(record);
    planned.push_back(std::move(p));
  }
  co_return planned;
}

platform::Task<CloudExportFileResult> CloudExport::fetchFile(CloudWire::ItemFile file, fs::path to, bool named, CloudKey key,
                                                             std::optional<std::string> exportId, std::string itemName,
                                                             std::function<void(std::int64_t)> onBytes) {
  const CloudWire::ItemFile record = file;
  const fs::path target = to;
  const std::optional<std::string> exportOf = exportId;
  const std::function<void(std::int64_t)> told = onBytes;
  const std::string place = progress ? progress->place : std::string("the folder");
  const std::int64_t total = progress ? progress->bytes : 0;
  auto doneBytes = [this] { return progress ? progress->doneBytes : std::int64_t{0}; };
  const std::optional<platform::Bytes> fileIdBytes = base64URLDecode(record.fileId);
  const std::string fileTag = hexTag(fileIdBytes);
  auto checkFailure = [&](std::int64_t part) {
    return CloudExportFailure{"One part of " + itemName +
                                  " didn't match what was kept three times, so Halvo saved nothing wrong. Try again fetches it once more.",
                              "Try again", Action::tryAgain,
                              "Halvo Cloud: part " + std::to_string(part) + " of " + std::to_string(record.parts) + " of file " +
                                  fileTag + " failed its check 3 times (AES-GCM tag mismatch; nothing saved for it)",
                              true, false};
  };
  auto roomFailure = [&] {
    const std::string bytes = formatBytesOfTotal(doneBytes(), total);
    return CloudExportFailure{place + " ran out of room at " + bytes +
                                  ". What's already there stays, and Try again picks up where it left off once there's room.",
                              "Try again", Action::tryAgain,
                              "Halvo Cloud: download everything paused at " + bytes + " (no room left on " +
                                  (progress ? progress->volume : std::string()) + "; the journal is kept)",
                              true, false};
  };
  auto writeFailure = [&](std::string_view domain, int code) {
    const std::string bytes = formatBytesOfTotal(doneBytes(), total);
    return CloudExportFailure{"Halvo couldn't write a file into " + place +
                                  ", so Download everything stopped there. What's already in stays, and Try again picks up where "
                                  "it left off.",
                              "Try again", Action::tryAgain,
                              "Halvo Cloud: download everything paused at " + bytes + " (could not write a file: " +
                                  std::string(domain) + " " + std::to_string(code) + "; the journal is kept)",
                              true, false};
  };

  // The file's own key, then its sealed header.
  const std::optional<platform::Bytes> wrap = base64URLDecode(record.wrap);
  if (!fileIdBytes || !wrap) co_return std::unexpected(checkFailure(1));
  auto fileKey = cloudOpen(key, *wrap, *fileIdBytes, kCloudWrapLabel);
  if (!fileKey) co_return std::unexpected(checkFailure(1));
  CloudCallResult<platform::Bytes> header = co_await deps_.api->fileHeader(record.fileId);
  if (!header) co_return std::unexpected(failureForCall(header.error(), doneBytes(), total, place));
  DropRecord expected;
  expected.chunkCount = record.parts;
  auto reader = DropReader::open(*fileKey, *header, expected);
  if (!reader) co_return std::unexpected(checkFailure(1));

  const fs::path destination = named ? target : target / cleanExportName(reader->meta.name);
  std::error_code made;
  fs::create_directories(destination.parent_path(), made);
  if (made) co_return std::unexpected(roomFailure());

  auto state = std::make_shared<FetchState>();
  platform::RunLoop* loop = deps_.loop;
  platform::WorkerPool* pool = deps_.pool;
  std::weak_ptr<bool> alive = alive_;
  // Asks for part `index` on the loop, one request at a time; the answer goes to `answer`.
  // A stop pressed by then answers stopped.
  auto ask = [this, state, loop, alive, fileIdText = record.fileId, exportOf](std::int64_t index,
                                                                            std::shared_ptr<std::promise<PartAnswer>> answer) {
    if (alive.expired() || stopping) {
      answer->set_value(PartAnswer{std::nullopt, std::nullopt, true});
      return;
    }
    {
      std::lock_guard guard(state->lock);
      state->last = index;
    }
    platform::spawn(*loop, fetchPartInto(deps_.api, fileIdText, index, exportOf, answer));
  };
  // A file of one part has it fetched here, on the loop, with its header in and its place
  // made; the writer takes that answer as it stands. So no worker waits on the network (a
  // folder of small files held every worker waiting on its answers), and each file costs
  // a trip to the loop fewer. Its bytes so far are told once the writer is done.
  const bool oneAhead = record.parts == 1 && pool != nullptr && loop != nullptr;
  auto ahead = std::make_shared<std::optional<PartAnswer>>();
  if (oneAhead) {
    if (stopping) {
      *ahead = PartAnswer{std::nullopt, std::nullopt, true};
    } else {
      {
        std::lock_guard guard(state->lock);
        state->last = 0;
      }
      CloudCallResult<platform::Bytes> got = co_await deps_.api->part(record.fileId, 0, exportOf);
      PartAnswer answer;
      if (got) answer.bytes = std::move(*got);
      else answer.failed = got.error();
      *ahead = std::move(answer);
    }
  }
  // The writer runs on a worker; each part it asks for is fetched on the loop, while the
  // part before is opened and written on another worker.
  DropReader::Fetch fetch = [ask, ahead, loop, state](std::int64_t index) -> DropFetchResult {
    PartAnswer got;
    if (index == 0 && ahead->has_value()) {
      got = std::move(**ahead);
      ahead->reset();
    } else {
      auto answer = std::make_shared<std::promise<PartAnswer>>();
      std::future<PartAnswer> arrives = answer->get_future();
      loop->post([ask, index, answer] { ask(index, answer); });
      try {
        got = arrives.get();
      } catch (const std::future_error&) {
        got.stopped = true;  // the loop went away
      }
    }
    std::lock_guard guard(state->lock);
    if (got.stopped) {
      state->stopped = true;
      return std::unexpected(DropFetchError{"stopped"});
    }
    if (got.failed) {
      state->failed = std::move(got.failed);
      return std::unexpected(DropFetchError{"call failed"});
    }
    return std::optional<platform::Bytes>(std::move(*got.bytes));
  };
  struct HeldFigures {
    std::mutex lock;
    std::vector<std::int64_t> figures;
  };
  auto held = std::make_shared<HeldFigures>();
  DropReader::Progress progressed = [loop, alive, told, held, oneAhead](std::int64_t written, std::int64_t) {
    if (!told) return;
    if (oneAhead) {
      std::lock_guard guard(held->lock);
      held->figures.push_back(written);
      return;
    }
    loop->post([alive, told, written] {
      if (!alive.expired()) told(written);
    });
  };
  const DropReader::Destination where{destination, true, {}};
  const DropReader opened = std::move(*reader);
  // The file takes the time it was last changed at as it was kept.
  const auto stamp = [&opened](const fs::path& kept) {
    if (!opened.meta.modified || *opened.meta.modified <= 0) return;
    const std::int64_t ms = *opened.meta.modified;
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[0].tv_usec = times[1].tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    (void)::utimes(kept.c_str(), times);
  };
  const int tries = std::max(1, deps_.tries);
  for (int attempt = 1;; ++attempt) {
    DropFileResult<fs::path> written = std::unexpected(DropFileFailure(DropFetchError{"not written"}));
    if (pool != nullptr) {
      auto write = [&opened, &where, &fetch, &progressed, &stamp, pool] {
        DropFileResult<fs::path> out = opened.write(where, fetch, progressed, DropWindow{pool, kCloudExportOpenWindow});
        if (out) stamp(*out);
        return out;
      };
      written = co_await platform::onWorker(*pool, std::move(write));
    } else {
      written = opened.write(where, fetch, progressed);
      if (written) stamp(*written);
    }
    if (oneAhead) {
      std::vector<std::int64_t> figures;
      {
        std::lock_guard guard(held->lock);
        figures.swap(held->figures);
      }
      for (const std::int64_t figure : figures)
        if (!alive.expired()) told(figure);
    }
    if (written) co_return *written;
    bool stopped = false;
    std::optional<CloudCallFailure> failed;
    std::int64_t last = 0;
    {
      std::lock_guard guard(state->lock);
      stopped = state->stopped;
      failed = state->failed;
      last = state->last;
      state->stopped = false;
      state->failed.reset();
    }
    if (stopped) {
      const std::int64_t filesDone = progress ? progress->doneFiles : 0;
      const std::int64_t files = progress ? progress->files : 0;
      co_return std::unexpected(CloudExportFailure{
          "Download everything is stopped. What's already in " + place + " stays there.", "Resume", Action::tryNow,
          "Halvo Cloud: download everything stopped (" + formatCount(filesDone) + " of " + formatCount(files) +
              " files in; they stay where they are)",
          true, true});
    }
    if (failed) co_return std::unexpected(failureForCall(*failed, doneBytes(), total, place));
    const DropFileFailure& why = written.error();
    if (const auto* system = std::get_if<std::error_code>(&why)) {
      if (system->value() == ENOSPC) co_return std::unexpected(roomFailure());
      co_return std::unexpected(writeFailure("POSIX", system->value()));
    }
    if (const auto* crypto = std::get_if<DropCryptoError>(&why)) {
      // A partial file that cannot be made is no failed check: no try would mend it.
      if (crypto->kind == DropCryptoError::Case::file) co_return std::unexpected(writeFailure("POSIX", EACCES));
      // The failure names its own part.
      const std::int64_t part = (crypto->chunk ? *crypto->chunk : last) + 1;
      if (attempt < tries) {
        if (deps_.log)
          deps_.log("Halvo Cloud: part " + std::to_string(part) + " of " + std::to_string(record.parts) + " of file " + fileTag +
                    " failed its check (" + std::string(crypto->code()) + "; fetching again, try " + std::to_string(attempt + 1) +
                    " of " + std::to_string(tries) + ")");
        continue;
      }
      co_return std::unexpected(checkFailure(part));
    }
    co_return std::unexpected(writeFailure("POSIX", EIO));
  }
}

platform::Task<CloudExportFileResult> CloudExport::getBack(std::string itemId, bool isFolder, std::string name, fs::path to,
                                                           CloudDragOutPlace place, std::function<void(std::int64_t)> onItemBytes) {
  const std::string id = itemId;
  const std::string shown = name;
  const fs::path folder = to;
  const CloudDragOutPlace where = place;
  const std::function<void(std::int64_t)> told = onItemBytes;
  auto log = [this](const std::string& line) {
    if (deps_.log) deps_.log(line);
  };
  auto couldNotSave = [&](std::string line) {
    return CloudExportFailure{"Halvo couldn't save " + shown + " " + where.inWords +
                                  ", so nothing half-done was kept. It stays safe in Cloud.",
                              "Try again", Action::tryAgain, std::move(line), false, false};
  };
  auto notAnswering = [&](std::string line) {
    return CloudExportFailure{"Halvo Cloud isn't answering right now, so " + shown + " isn't back yet. It stays safe in Cloud.",
                              "Try again", Action::tryNow, std::move(line), false, false};
  };
  auto onHold = [&](std::string line) {
    return CloudExportFailure{"Cloud is on hold for this account after a report, so keeping, getting back and links wait until "
                              "the developers have looked.",
                              "Write to us", Action::writeToUs, std::move(line), false, false};
  };

  const std::optional<platform::Bytes> idBytes = base64URLDecode(id);
  if (!idBytes) {
    std::string line = "Halvo Cloud: could not get back item ???? (a bad item id)";
    log(line);
    co_return std::unexpected(couldNotSave(line));
  }
  const std::string itemTag = hexTag(idBytes);
  CloudKeyAnswer key = co_await deps_.keys->key();
  if (!key) {
    CloudFailure f = CloudFailure::keyMissing(key.error());
    std::string line = "Halvo Cloud: could not get back item " + itemTag + " (" + without(f.log, "Halvo Cloud: ") + ")";
    log(line);
    co_return std::unexpected(CloudExportFailure{f.sentence, f.actionTitle, Action::useRecoveryKey, line, false, false});
  }
  const std::string onDisk = freeName(folder, cleanExportName(shown));
  CloudCallResult<std::vector<CloudExportPlannedFile>> planned =
      co_await listFiles(id, *idBytes, isFolder, onDisk, *key, "get back");
  if (!planned) {
    std::string line = "Halvo Cloud: could not get back item " + itemTag + " (" + planned.error().description() + ")";
    log(line);
    if (planned.error().isRefused(CloudServerCode::hold)) co_return std::unexpected(onHold(line));
    co_return std::unexpected(notAnswering(line));
  }
  const fs::path destination = folder / onDisk;
  if (isFolder) {
    std::error_code made;
    fs::create_directories(destination, made);
    if (made) {
      std::string line = "Halvo Cloud: could not get back item " + itemTag + " (could not make the folder: " +
                         std::to_string(made.value()) + ")";
      log(line);
      co_return std::unexpected(couldNotSave(line));
    }
  }
  std::int64_t done = 0;
  for (const auto& p : *planned) {
    const std::int64_t before = done;
    auto bytes = [told, before](std::int64_t figure) {
      if (told) told(before + figure);
    };
    CloudExportFileResult got = co_await fetchFile(p.file, joined(folder, p.path), p.named, *key, std::nullopt, shown, bytes);
    if (!got) {
      const CloudExportFailure& g = got.error();
      if (g.log.find("failed its check") != std::string::npos) {
        log(g.log);
        co_return std::unexpected(g);
      }
      auto open = g.log.find('(');
      std::string reason = open == std::string::npos ? g.log : g.log.substr(open + 1, g.log.size() - open - 2);
      std::string line = "Halvo Cloud: could not get back item " + itemTag + " (" + reason + ")";
      log(line);
      if (g.action == Action::tryNow) co_return std::unexpected(notAnswering(line));
      if (g.action == Action::writeToUs) co_return std::unexpected(onHold(line));
      co_return std::unexpected(couldNotSave(line));
    }
    done += p.file.realBytes;
    if (told) told(done);
  }
  const std::size_t n = planned->size();
  log("Halvo Cloud: got back item " + itemTag + " (" + formatCount(static_cast<std::int64_t>(n)) + " " +
      (n == 1 ? "file" : "files") + ", " + cloudBytesText(done) + ", to " + where.log + "; every part checked)");
  co_return destination;
}

void CloudExport::publish(CloudExportProgress next) {
  if (progress == next) return;
  progress = std::move(next);
  if (onProgress) onProgress(progress);
}

CloudExport::RunResult CloudExport::end(CloudExportFailure failure) {
  stopping = false;
  running = false;
  return std::unexpected(std::move(failure));
}

std::optional<CloudExportFailure> CloudExport::roomFailure(const fs::path& into, const CloudWire::Me& me) const {
  if (!deps_.room) return std::nullopt;
  auto room = deps_.room(into);
  const std::int64_t needed = me.usage.keptBytes;
  if (!room || room->free >= needed) return std::nullopt;
  const std::string who = room->startup ? std::string("this Mac") : room->volume;
  return CloudExportFailure{"Everything needs " + formatByteCount(needed) + " and " + who + " has " + formatByteCount(room->free) +
                                " free. Pick a drive with room.",
                            "Choose another folder\u2026", Action::chooseFolder,
                            "Halvo Cloud: download everything not started (needs " + cloudBytesText(needed) + ", " +
                                formatByteCount(room->free) + " free on " + room->volume + ")",
                            false, false};
}

platform::Task<CloudExport::RunResult> CloudExport::run(fs::path into, std::string place, CloudWire::Me me) {
  const fs::path chosen = into;
  const std::string words = place;
  const CloudWire::Me account = me;
  auto log = [this](const std::string& line) {
    if (deps_.log) deps_.log(line);
  };
  const CloudExportFailure folderWords{"Halvo can't write to that folder, so nothing was downloaded. Pick another one.",
                                       "Choose another folder\u2026", Action::chooseFolder, "", false, false};
  if (running) {
    CloudExportFailure refused = folderWords;
    refused.log = "Halvo Cloud: download everything not started (one is already running)";
    co_return std::unexpected(refused);
  }
  stopping = false;
  running = true;
  const std::int64_t now = deps_.nowMs ? deps_.nowMs() : 0;

  std::optional<CloudExportJournal> journal = deps_.journal ? deps_.journal->load() : std::nullopt;
  const bool resumed = journal && resolved(fs::path(journal->folder).parent_path()) == resolved(chosen);
  const std::string folderName = resumed ? fs::path(journal->folder).filename().string()
                                         : freeName(chosen, exportFolderName(now, deps_.timeZone));
  const fs::path folder = chosen / folderName;
  CloudExportProgress fresh;
  fresh.folderName = folderName;
  fresh.place = words;
  fresh.counts = exportCost(account, now, deps_.timeZone).counts;
  publish(fresh);

  auto room = deps_.room ? deps_.room(chosen) : std::nullopt;
  fresh.volume = room ? room->volume : std::string();
  fresh.free = room ? room->free : 0;
  progress = fresh;  // reaches the screens with the next publication
  const std::int64_t needed = account.usage.keptBytes;
  if (!resumed) {
    if (auto failed = roomFailure(chosen, account)) {
      if (deps_.journal) deps_.journal->remove();
      log(failed->log);
      co_return end(*failed);
    }
  }
  log("Halvo Cloud: download everything: room checked (needs " + cloudBytesText(needed) + ", " + formatByteCount(fresh.free) +
      " free on " + (!room ? std::string("this Mac") : room->startup ? room->volume : std::string("an external drive")) + ")");
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) {
    if (deps_.journal) deps_.journal->remove();
    CloudExportFailure failed = folderWords;
    failed.log = "Halvo Cloud: download everything not started (could not make the folder: " + std::to_string(made.value()) + ")";
    log(failed.log);
    co_return end(failed);
  }
  if (!resumed) {
    platform::Bytes id = deps_.random ? deps_.random(16) : platform::Bytes(16, 0);
    journal = CloudExportJournal{1, base64URLEncode(id), folder.string(), words, {}};
  }
  if (deps_.journal) deps_.journal->save(*journal);
  const std::string exportId = journal->exportId;
  auto callFailed = [&](const CloudCallFailure& f) {
    CloudExportFailure failed = failureForCall(f, 0, needed, words);
    if (!failed.resumable && deps_.journal) deps_.journal->remove();
    log(failed.log);
    return end(failed);
  };
  CloudWire::ExportBody body{exportId};
  DropReply told = co_await deps_.api->postReply("/v1/cloud/exports", body.json());
  if (told.kind != DropReply::Case::ok) co_return callFailed(cloudFailureOf(told));

  CloudKeyAnswer key = co_await deps_.keys->key();
  if (!key) {
    CloudFailure f = CloudFailure::keyMissing(key.error());
    if (deps_.journal) deps_.journal->remove();
    CloudExportFailure failed{f.sentence, f.actionTitle, Action::useRecoveryKey,
                              "Halvo Cloud: download everything not started (" + without(f.log, "Halvo Cloud: ") + ")", false,
                              false};
    log(failed.log);
    co_return end(failed);
  }
  CloudExportProgress listing = *progress;
  listing.stage = CloudExportProgress::Stage::list;
  publish(listing);

  std::vector<CloudWire::Item> kept;
  std::optional<std::string> cursor;
  for (int page = 0; page < kCloudExportMaxFilePages; ++page) {
    CloudCallResult<CloudWire::Items> answer = co_await deps_.api->items(cursor);
    if (!answer) co_return callFailed(answer.error());
    for (auto& item : answer->items)
      if (item.state == "kept") kept.push_back(std::move(item));
    cursor = answer->cursor;
    if (!cursor) break;
  }
  CloudExportProgress planning = *progress;
  planning.items = static_cast<std::int64_t>(kept.size());
  progress = planning;
  std::set<std::string> used;
  std::vector<Planned> plan;
  for (const auto& item : kept) {
    auto idBytes = base64URLDecode(item.itemId);
    std::optional<std::string> name = cloudOpenName(*key, item.nameCt, item.itemId);
    if (!idBytes || !name) {
      log("Halvo Cloud: download everything skipped item " + hexTag(idBytes) + " (its name would not open under this Cloud key)");
      continue;
    }
    Planned p;
    p.itemId = item.itemId;
    p.isFolder = item.kind == "folder";
    p.name = uniqueFileName(cleanExportName(*name), used);
    CloudCallResult<std::vector<CloudExportPlannedFile>> files =
        co_await listFiles(item.itemId, *idBytes, p.isFolder, p.name, *key, "download everything");
    if (!files) co_return callFailed(files.error());
    p.files = std::move(*files);
    plan.push_back(std::move(p));
    CloudExportProgress listed = *progress;
    listed.listed += 1;
    publish(listed);
  }
  CloudExportProgress totals = *progress;
  totals.files = 0;
  totals.bytes = 0;
  for (const auto& p : plan) {
    totals.files += static_cast<std::int64_t>(p.files.size());
    for (const auto& f : p.files) totals.bytes += f.file.realBytes;
  }
  log("Halvo Cloud: download everything: listed " + formatCount(totals.items) + " items, " + formatCount(totals.files) +
      " files (names decrypted on this Mac)");
  totals.stage = CloudExportProgress::Stage::down;
  publish(totals);
  co_return co_await fileLoop(std::move(plan), folder, *key, exportId, *journal);
}

namespace {

// Fetches of a run in flight at once, all on the loop: the run sleeps until one ends.
struct ExportWindow {
  bool moved = false;
  std::optional<platform::Completion<void>> waiter;
  void wake() {
    if (!waiter) {
      moved = true;
      return;
    }
    platform::Completion<void> next = std::move(*waiter);
    waiter.reset();
    next();
  }
};

struct ExportFetch {
  const CloudExportPlannedFile* planned = nullptr;
  std::optional<CloudExportFileResult> result;
  std::vector<std::int64_t> figures;  // its bytes so far, as told while it ran
};

platform::Task<void> exportSomethingEnded(std::shared_ptr<ExportWindow> window) {
  ExportWindow* slot = window.get();  // the parameter keeps it alive
  auto wait = [slot](platform::Completion<void> done, std::stop_token) {
    if (std::exchange(slot->moved, false)) done();
    else slot->waiter = std::move(done);
  };
  co_await platform::awaitCompletion<void>(std::move(wait));
}

}  // namespace

platform::Task<CloudExport::RunResult> CloudExport::fileLoop(std::vector<Planned> plan, fs::path folder, CloudKey key,
                                                             std::string exportId, CloudExportJournal journal) {
  const std::vector<Planned> items = std::move(plan);
  const fs::path root = folder;
  const CloudKey cloudKey = key;
  const std::string exportOf = exportId;
  CloudExportJournal written = journal;
  auto log = [this](const std::string& line) {
    if (deps_.log) deps_.log(line);
  };
  std::set<std::string> done(written.done.begin(), written.done.end());
  std::vector<std::pair<fs::path, std::int64_t>> checks;
  std::set<fs::path> taken;                           // destinations this run already wrote
  std::map<fs::path, std::set<std::string>> namesIn;  // lower-cased names written, by folder
  auto lower = [](const std::string& text) { return platform::lowercased(text); };
  for (const auto& item : items) {
    if (item.files.empty()) continue;
    CloudExportProgress now = *progress;
    now.nowName = item.name;
    now.nowFiles = static_cast<std::int64_t>(item.files.size());
    now.nowDone = 0;
    publish(now);
    // Small files of a folder, whose paths are known before their headers are read, are
    // fetched a few at a time; their results, bytes told included, are taken in order, so
    // the journal, the progress and the checks see them as one at a time. A file written
    // ahead of one that failed would not have been fetched yet: it goes again.
    std::deque<std::shared_ptr<ExportFetch>> fetching;
    auto fetchWindow = std::make_shared<ExportWindow>();
    std::optional<CloudExportFailure> failed;
    std::int64_t failedBase = 0;
    std::vector<fs::path> writtenAhead;
    auto finished = [&](const Planned& of, const CloudExportPlannedFile& planned, const fs::path& got) {
      if (done.insert(planned.file.fileId).second) {
        written.done.push_back(planned.file.fileId);
        if (deps_.journal) deps_.journal->saveDone(written);
      }
      (void)of;
      CloudExportProgress after = *progress;
      after.doneBytes += planned.file.realBytes;
      after.doneFiles += 1;
      after.nowDone += 1;
      publish(after);
      checks.emplace_back(got, planned.file.realBytes);
      taken.insert(got.lexically_normal());
      namesIn[got.parent_path().lexically_normal()].insert(lower(got.filename().string()));
    };
    // Takes the oldest fetch in flight once it ends; the first failure stops the rest.
    auto takeOldest = [&]() -> platform::Task<void> {
      std::shared_ptr<ExportFetch> oldest = fetching.front();
      while (!oldest->result) {
        platform::Task<void> moved = exportSomethingEnded(fetchWindow);
        co_await std::move(moved);
      }
      fetching.pop_front();
      if (failed) {
        if (*oldest->result) writtenAhead.push_back(**oldest->result);
        co_return;
      }
      const std::int64_t base = progress->doneBytes;
      for (const std::int64_t figure : oldest->figures) {
        CloudExportProgress moved = *progress;
        moved.doneBytes = base + figure;
        publish(moved);
      }
      if (!*oldest->result) {
        failed = oldest->result->error();
        failedBase = base;
        co_return;
      }
      CloudExportProgress before = *progress;
      before.doneBytes = base;
      progress = before;
      finished(item, *oldest->planned, **oldest->result);
    };
    for (const auto& planned : item.files) {
      if (failed) break;
      fs::path destination = joined(root, planned.path);
      bool named = planned.named;
      // Two files of a run on one path would overwrite each other: a later one takes the
      // next free number in its folder.
      if (named && taken.contains(destination.lexically_normal())) {
        destination = destination.parent_path() /
                      uniqueFileName(destination.filename().string(), namesIn[destination.parent_path().lexically_normal()]);
      }
      const std::optional<std::int64_t> onDisk = fileSizeOnDisk(destination);
      if (named && done.contains(planned.file.fileId) && onDisk == planned.file.realBytes) {
        CloudExportProgress skipped = *progress;
        skipped.doneBytes += *onDisk;
        skipped.doneFiles += 1;
        skipped.nowDone += 1;
        publish(skipped);
        checks.emplace_back(destination, *onDisk);
        taken.insert(destination.lexically_normal());
        namesIn[destination.parent_path().lexically_normal()].insert(lower(destination.filename().string()));
        continue;
      }
      const bool together = named && planned.file.realBytes <= kCloudExportSmallFileBytes && deps_.loop != nullptr &&
                            deps_.pool != nullptr && deps_.smallFilesInFlight > 1;
      if (together) {
        while (fetching.size() >= deps_.smallFilesInFlight && !failed) co_await takeOldest();
        if (failed) break;
        // Its path is held from now on, so no later file of the run is given it.
        taken.insert(destination.lexically_normal());
        namesIn[destination.parent_path().lexically_normal()].insert(lower(destination.filename().string()));
        auto fetch = std::make_shared<ExportFetch>();
        fetch->planned = &planned;
        fetching.push_back(fetch);
        std::shared_ptr<ExportWindow> window = fetchWindow;
        auto told = [fetch](std::int64_t figure) { fetch->figures.push_back(figure); };
        platform::spawn(*deps_.loop, fetchFile(planned.file, destination, named, cloudKey, exportOf, item.name, told),
                        [fetch, window](CloudExportFileResult got) {
                          fetch->result = std::move(got);
                          window->wake();
                        });
        continue;
      }
      while (!fetching.empty()) co_await takeOldest();
      if (failed) break;
      const std::int64_t base = progress->doneBytes;
      std::weak_ptr<bool> alive = alive_;
      auto reportBytes = [this, alive, base](std::int64_t figure) {
        if (alive.expired() || !progress) return;
        CloudExportProgress moved = *progress;
        moved.doneBytes = base + figure;
        publish(moved);
      };
      CloudExportFileResult got =
          co_await fetchFile(planned.file, destination, named, cloudKey, exportOf, item.name, reportBytes);
      if (!got) {
        CloudExportProgress failedAt = *progress;
        failedAt.doneBytes = base;
        failedAt.stopped = got.error().stopped;
        publish(failedAt);
        log(got.error().log);
        co_return end(got.error());
      }
      CloudExportProgress before = *progress;
      before.doneBytes = base;
      progress = before;
      finished(item, planned, *got);
    }
    // Every fetch still out ends before the run does: they write below its folder.
    while (!fetching.empty()) co_await takeOldest();
    for (const auto& ahead : writtenAhead) {
      std::error_code ec;
      if (fs::is_regular_file(fs::symlink_status(ahead, ec))) fs::remove(ahead, ec);
    }
    if (failed) {
      CloudExportProgress failedAt = *progress;
      failedAt.doneBytes = failedBase;
      failedAt.stopped = failed->stopped;
      publish(failedAt);
      log(failed->log);
      co_return end(*failed);
    }
  }
  log("Halvo Cloud: download everything: downloaded " + formatCount(progress->doneFiles) + " files (" +
      cloudBytesText(progress->doneBytes) + " to " + (progress->place == "Downloads" ? "Downloads" : "a folder you chose") + ")");
  CloudExportProgress checking = *progress;
  checking.stage = CloudExportProgress::Stage::check;
  checking.nowName.reset();
  publish(checking);
  for (const auto& [file, size] : checks) {
    if (fileSizeOnDisk(file) != size) {
      CloudExportFailure failed{"A file in " + progress->place +
                                    " isn't the size it was kept at, so Halvo stopped before calling it done. Try again fetches it "
                                    "once more.",
                                "Try again", Action::tryAgain,
                                "Halvo Cloud: download everything check failed (a file on disk is not its kept size; the journal is "
                                "kept)",
                                true, false};
      log(failed.log);
      co_return end(failed);
    }
    CloudExportProgress checked = *progress;
    checked.checked += 1;
    publish(checked);
  }
  CloudExportProgress finished = *progress;
  finished.stage = CloudExportProgress::Stage::done;
  publish(finished);
  if (deps_.journal) deps_.journal->remove();
  log("Halvo Cloud: download everything done (" + formatCount(finished.files) + " of " + formatCount(finished.files) +
      " files decrypted and checked; " +
      (finished.counts ? "counted " + cloudBytesText(finished.bytes) + " toward this month's reading" : std::string("free, nothing counted")) +
      ")");
  stopping = false;
  running = false;
  co_return finished;
}

}  // namespace halvo
