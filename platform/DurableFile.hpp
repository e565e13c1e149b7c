#pragma once
// Whole-file writes that survive a crash at any moment: the file holds the old content
// or the new, never a mix. One writer per file.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

// A file step that failed, where, and the system's reason.
struct FileError {
  enum class Step { makeFolder, write } step;
  std::filesystem::path path;
  std::error_code cause;
  std::string sentence() const {
    return (step == Step::makeFolder ? "cannot make " : "cannot write ") + path.string() + ": " + cause.message();
  }
};

// Writes ".halvo-<UUID>.tmp" beside the target (created afresh with `mode`, narrowed by
// the umask), fsyncs it, renames it over the target and fsyncs the folder. On failure the
// target is untouched and the temporary file is removed when it can be.
platform::Result<void, std::error_code> writeDurably(const std::filesystem::path& file, ByteView bytes,
                                                  unsigned mode = 0644);
// The same replace without the fsyncs, for a copy that can be written again (the notes'
// Markdown mirror): a reader sees the old file or the new, never a part of one.
platform::Result<void, std::error_code> replaceFile(const std::filesystem::path& file, ByteView bytes,
                                                 unsigned mode = 0644);

// The whole file. A missing file gives std::errc::no_such_file_or_directory.
platform::Result<Bytes, std::error_code> readFile(const std::filesystem::path& file);
// Everything left to read from an open descriptor (which stays open).
platform::Result<Bytes, std::error_code> readDescriptor(int fd);

// Renames a file that cannot be used to "<name>.<marker>-<UTC stamp>" beside it (with
// "-2", "-3"… when that name is taken) and returns the new path. Never deletes and
// never overwrites an earlier moved-aside file.
platform::Result<std::filesystem::path, std::error_code> moveAside(const std::filesystem::path& file,
                                                                std::string_view marker,
                                                                Clock::WallTime when);

}  // namespace halvo::platform
