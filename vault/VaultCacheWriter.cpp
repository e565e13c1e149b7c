#include "vault/VaultCacheWriter.hpp"

#include <cerrno>
#include <utility>

namespace halvo {

std::shared_ptr<VaultCacheWriter> VaultCacheWriter::make(VaultCacheFile file, platform::Executor& executor) {
  return std::shared_ptr<VaultCacheWriter>(new VaultCacheWriter(std::move(file), executor));
}

VaultCacheWriter::VaultCacheWriter(VaultCacheFile file, platform::Executor& executor)
    : file_(std::move(file)), executor_(executor) {}

void VaultCacheWriter::write(VaultCacheContents contents, std::optional<std::uint64_t> version, Completion done) {
  auto self = shared_from_this();
  std::list<Completion> slot;
  slot.push_back(std::move(done));
  executor_.post([self, contents = std::move(contents), version, slot = std::move(slot)]() mutable {
    self->accept(std::move(contents), version, slot);
  });
}

void VaultCacheWriter::sweepTemporaries() {
  auto self = shared_from_this();
  executor_.post([self] {
    try {
      (void)self->file_.removeStaleTemporaries();  // what it could not remove waits for the next sweep
    } catch (...) {
      // Out of memory listing the folder: the temporaries stay for the next launch's sweep.
    }
  });
}

void VaultCacheWriter::accept(VaultCacheContents contents, std::optional<std::uint64_t> version,
                              std::list<Completion>& slot) {
  std::uint64_t v = version.value_or(newestSeen_ + 1);
  if (v > newestSeen_) {
    newestSeen_ = v;
    pending_ = Pending{v, std::move(contents)};
  }
  waiters_.splice(waiters_.end(), slot);
  if (!running_) {
    running_ = true;
    next();
  }
}

void VaultCacheWriter::next() {
  auto self = shared_from_this();
  try {
    executor_.post([self] { self->drainStep(); });
  } catch (...) {
    // No memory to yield with: the pass goes on in place rather than stall with the
    // writer marked running, which would hold every later save back for good.
    drainStep();
  }
}

void VaultCacheWriter::drainStep() {
  if (!pending_) {
    finish();
    return;
  }
  Pending held = std::move(*pending_);
  pending_.reset();
  try {
    auto written = file_.write(held.contents);
    if (written) {
      ++writes_;
      lastError_.reset();
    } else {
      lastError_ = written.error();
    }
  } catch (...) {
    // Anything but the file's own error (memory running out among them) is told as a write
    // that failed, and the writer goes on to the next save.
    lastError_ = VaultCacheWriteError{"write", EIO};
  }
  next();
}

void VaultCacheWriter::finish() {
  running_ = false;
  std::list<Completion> waiting;
  waiting.splice(waiting.end(), waiters_);
  for (auto& done : waiting) {
    if (done) done(lastError_);
  }
}

}  // namespace halvo
