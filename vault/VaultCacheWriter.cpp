#include "vault/VaultCacheWriter.hpp"

#include <cerrno>

namespace halvo {

std::shared_ptr<VaultCacheWriter> VaultCacheWriter::make(VaultCacheFile file, platform::Executor& executor) {
  return std::shared_ptr<VaultCacheWriter>(new VaultCacheWriter(std::move(file), executor));
}

VaultCacheWriter::VaultCacheWriter(VaultCacheFile file, platform::Executor& executor)
    : file_(std::move(file)), executor_(executor) {}

void VaultCacheWriter::write(VaultCacheContents contents, std::optional<std::uint64_t> version, Completion done) {
  auto self = shared_from_this();
  executor_.post([self, contents = std::move(contents), version, done = std::move(done)]() mutable {
    self->accept(std::move(contents), version, std::move(done));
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

void VaultCacheWriter::accept(VaultCacheContents contents, std::optional<std::uint64_t> version, Completion done) {
  std::uint64_t v = version.value_or(newestSeen_ + 1);
  if (v > newestSeen_) {
    newestSeen_ = v;
    pending_ = Pending{v, std::move(contents)};
  }
  try {
    waiters_.push_back(std::move(done));
  } catch (...) {
    // No room to wait: this caller hears at once that its save did not go through.
    if (done) done(VaultCacheWriteError{"write", EIO});
  }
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
  std::vector<Completion> waiting;
  waiting.swap(waiters_);
  for (auto& done : waiting) {
    if (done) done(lastError_);
  }
}

}  // namespace halvo
