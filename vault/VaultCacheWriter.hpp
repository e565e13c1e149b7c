#pragma once
// The one writer of a vault's cache file. Every change hands it the whole contents; a
// burst of saves collapses into one disk write of the newest contents, and each caller
// hears back once the writer has nothing left to write.
//
// The writer lives on one executor (the main run loop, or a serial queue): write() may
// be called from any thread, the disk writes and the completions run on that executor.
// It yields once (a post) before each pass and between writes, so saves arriving in the
// same turn replace the pending contents instead of queueing writes of their own.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "platform/RunLoop.hpp"
#include "vault/VaultCacheFile.hpp"

namespace halvo {

class VaultCacheWriter : public std::enable_shared_from_this<VaultCacheWriter> {
 public:
  // none: the newest contents accepted so far are on disk. Called on the writer's executor;
  // it must not throw (the writer's other callers wait behind it).
  using Completion = std::function<void(std::optional<VaultCacheWriteError>)>;

  static std::shared_ptr<VaultCacheWriter> make(VaultCacheFile file, platform::Executor& executor);

  // A version that is not above the newest one seen drops the contents (something newer
  // is already accepted), but the caller still waits for the pass like every other.
  // Without a version the writer uses the newest seen + 1.
  void write(VaultCacheContents contents, std::optional<std::uint64_t> version, Completion done);
  // Removes the temporaries an earlier process left behind, on the writer's executor and
  // so never beside a write of this writer's own.
  void sweepTemporaries();

  // For the executor's own thread (tests, the quit save's status line).
  bool isRunning() const { return running_; }
  std::uint64_t newestSeen() const { return newestSeen_; }
  int writes() const { return writes_; }
  const std::optional<VaultCacheWriteError>& lastError() const { return lastError_; }
  const VaultCacheFile& file() const { return file_; }

 private:
  VaultCacheWriter(VaultCacheFile file, platform::Executor& executor);
  // The caller's slot among the waiters, made on its side, where running out of memory
  // fails its write() alone: taking it in needs none.
  void accept(VaultCacheContents contents, std::optional<std::uint64_t> version, std::list<Completion>& slot);
  void drainStep();
  // Posts the pass's next step; in place when the post fails.
  void next();
  void finish();

  struct Pending {
    std::uint64_t version = 0;
    VaultCacheContents contents;
  };

  VaultCacheFile file_;
  platform::Executor& executor_;
  std::optional<Pending> pending_;
  std::uint64_t newestSeen_ = 0;
  bool running_ = false;
  std::list<Completion> waiters_;
  std::optional<VaultCacheWriteError> lastError_;
  int writes_ = 0;
};

}  // namespace halvo
