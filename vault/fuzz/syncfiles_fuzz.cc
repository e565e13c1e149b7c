// The sync state folder's files as a damaged disk may leave them: the log's manifest, a
// segment under a manifest that names it, and the pause and fold step files. The first
// byte picks the file; the rest is its bytes. A record read back must write and read the
// same again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncLogStore.hpp"
#include "vault/sync/SyncStepFiles.hpp"

using namespace halvo;
namespace fs = std::filesystem;

namespace {

const platform::Bytes kVault(16, 0xaa);

const fs::path& folder() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-syncfiles-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return made;
}

void put(const fs::path& at, platform::ByteView bytes) {
  fs::create_directories(at.parent_path());
  auto disk = PosixSyncLogDisk();
  std::error_code ignored;
  fs::remove(at, ignored);
  if (!writeFileAtomically(disk, bytes, at)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::ByteView bytes(data + 1, size - 1);
  auto disk = std::make_shared<PosixSyncLogDisk>();
  std::error_code ignored;
  fs::remove_all(folder() / "log", ignored);
  fs::remove_all(folder() / "steps", ignored);
  switch (data[0] % 4) {
    case 0: {
      SyncLogFolder store(folder() / "log", kVault, disk);
      put(store.folder() / "manifest.json", bytes);
      (void)store.readManifest();
      (void)store.load(std::nullopt);
      break;
    }
    case 1: {
      // A manifest naming one segment of these bytes; the count comes from the first byte.
      SyncLogFolder store(folder() / "log", kVault, disk);
      SyncLogManifest manifest;
      manifest.vaultId = kVault;
      manifest.generation = 1;
      std::int64_t count = (data[0] >> 2) % 8 + 1;
      manifest.segments.push_back({"seg-1-fuzz.log", 0, static_cast<std::uint64_t>(count - 1), platform::Bytes(32, 0),
                                   count, static_cast<std::int64_t>(bytes.size())});
      auto text = manifest.encoded();
      put(store.folder() / "manifest.json",
          platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      put(store.folder() / "seg-1-fuzz.log", bytes);
      auto loaded = store.load(std::nullopt);
      if (loaded.kind == SyncLogStoreLoad::Case::verified && !loaded.state) std::abort();
      break;
    }
    case 2: {
      auto steps = folder() / "steps";
      put(steps / SyncPauseRecord::fileName(kVault), bytes);
      auto read = SyncPauseRecord::read(*disk, steps, kVault);
      if (read.kind == SyncFileRead<SyncPauseRecord>::Case::found) {
        if (!read.record || !read.record->write(*disk, steps)) std::abort();
        if (SyncPauseRecord::read(*disk, steps, kVault) != read) std::abort();
      }
      break;
    }
    case 3: {
      auto steps = folder() / "steps";
      auto at = steps / SyncFoldRecord::fileName(kVault);
      put(at, bytes);
      auto read = SyncFoldRecord::read(*disk, at);
      (void)SyncFoldRecord::readAll(*disk, steps);
      if (read.kind == SyncFileRead<SyncFoldRecord>::Case::found) {
        if (!read.record) std::abort();
        auto again = read.record->encoded();
        put(at, platform::ByteView(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
        if (SyncFoldRecord::read(*disk, at) != read) std::abort();
      }
      break;
    }
  }
  return 0;
}
