#include "codes/CodesFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Uuid.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesFiles {

namespace {
// Making the temporary file (and its contents) says which step failed; once it is made,
// a failure is told by the error's domain and code alone.
std::unexpected<WriteFailure> creationFailed(int error) {
  return std::unexpected(WriteFailure{"create failed (errno " + std::to_string(error) + ")"});
}
std::unexpected<WriteFailure> codesFileSystemFailure(int error) {
  return std::unexpected(WriteFailure{"POSIX " + std::to_string(error)});
}

// The temporaries of earlier writes to this target that died before their rename: the
// name is this writer's own ("." + name + "." + a UUID + ".tmp"), so nothing else is taken.
void removeStaleTemporaries(const std::filesystem::path& folder, const std::string& name) {
  constexpr std::size_t uuidLength = 36;
  const std::string prefix = "." + name + ".";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string found = entry.path().filename().string();
    if (found.size() != prefix.size() + uuidLength + 4 || !found.starts_with(prefix) || !found.ends_with(".tmp")) continue;
    if (!platform::Uuid::parse(std::string_view(found).substr(prefix.size(), uuidLength))) continue;
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    ::unlink(entry.path().c_str());
  }
}

int syncFolder(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int error = ::fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
  ::close(dir);
  return error;
}
}  // namespace

platform::Result<void, WriteFailure> write(platform::ByteView bytes, const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  removeStaleTemporaries(folder, target.filename().string());
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::filesystem::path temp =
      folder / ("." + target.filename().string() + "." + platform::Uuid::random().toString() + ".tmp");
#pragma GCC diagnostic pop
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return creationFailed(errno);
  auto drop = [&](std::unexpected<WriteFailure> failure) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return failure;
  };
  // Creating the file holds writing its contents and closing it: a full disk is a failed creation.
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return drop(creationFailed(errno));
    done += static_cast<std::size_t>(n);
  }
  // On disk before the move: a power cut after "saved" must not leave an empty recovery key.
  if (::fsync(fd) != 0) return drop(codesFileSystemFailure(errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return drop(creationFailed(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return drop(codesFileSystemFailure(errno));
  if (::chmod(target.c_str(), 0600) != 0) return codesFileSystemFailure(errno);
  // The move is durable only once the folder's entry is on disk.
  if (int error = syncFolder(folder)) return codesFileSystemFailure(error);
  return {};
}

}  // namespace halvo::CodesFiles
