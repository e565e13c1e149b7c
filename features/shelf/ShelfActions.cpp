/*
 * Converts, zips, moves and copies items on disk, giving back the path of the result or a Failure
 * with a readable reason. convert, compress, move and copy get their target from freeURL, which
 * adds a number when a name is taken; move then hands over to moveOnto, which can also be called
 * with a target of the caller's choice. A free name is only a snapshot, so convert and moveOnto
 * claim it again in a way that refuses an existing entry. Partial results of convert, compress and
 * a move between volumes are removed on failure.
 */
#include "features/shelf/ShelfActions.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/FileIconTheme.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/Process.hpp"

namespace halvo::ShelfActions {

namespace fs = std::filesystem;

std::string_view rawValue(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "PNG";
    case ImageFormat::jpeg: return "JPEG";
    case ImageFormat::heic: return "HEIC";
    case ImageFormat::tiff: return "TIFF";
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new format is not handled.
  return "PNG";
}

// The match is exact: "JPEG" is found, "jpeg" and "jpg" are not. A format missing from allFormats
// can never be found here.
std::optional<ImageFormat> imageFormat(std::string_view raw) {
  for (const auto f : allFormats())
    if (rawValue(f) == raw) return f;
  return std::nullopt;
}

std::string_view fileExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::png: return "png";
    case ImageFormat::jpeg: return "jpg";
    case ImageFormat::heic: return "heic";
    case ImageFormat::tiff: return "tiff";
  }
  return "png";
}

const std::vector<ImageFormat>& allFormats() {
  static const std::vector<ImageFormat> all{ImageFormat::png, ImageFormat::jpeg, ImageFormat::heic, ImageFormat::tiff};
  return all;
}

// The extension is added as text because `base` may contain dots of its own: replacing the
// extension of "Build.12" would lose ".12". With "Report.pdf" taken, the next try is "Report
// 2.pdf".
fs::path freeURL(const fs::path& base, const std::string& pathExtension) {
  auto named = [&](const std::string& stem) {
    std::string name = stem;
    if (!pathExtension.empty()) {
      name += '.';
      name += pathExtension;
    }
    return fs::path(name);
  };
  std::error_code ec;
  auto candidate = named(base.string());
  // symlink_status makes a dangling link count as taken. A name that cannot be examined counts as
  // free, which ends the loop and leaves the error to the caller's write.
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    std::string stem = base.string();
    stem += ' ';
    stem += std::to_string(n);
    candidate = named(stem);
  }
  return candidate;
}

namespace {

// The path without its last extension, and that extension ("" when it has none).
fs::path withoutExtension(const fs::path& item) { return item.parent_path() / item.stem(); }

std::string extensionOf(const fs::path& item) {
  const auto ext = item.extension().string();
  return ext.size() > 1 ? ext.substr(1) : std::string();
}

}  // namespace

Made convert(const fs::path& file, ImageFormat format) {
  const std::string raw(rawValue(format));
  std::optional<platform::PictureFormat> writes;
  switch (format) {
    case ImageFormat::png: writes = platform::PictureFormat::png; break;
    case ImageFormat::jpeg: writes = platform::PictureFormat::jpeg; break;
    case ImageFormat::tiff: writes = platform::PictureFormat::tiff; break;
    case ImageFormat::heic: break;  // no HEIC encoder on this system
  }
  // HEIC is tried as PNG just to learn whether the file is a picture, so a text file gets that
  // reason and not the one about HEIC. The result stays in memory, and no name is claimed until
  // encoding has worked.
  auto bytes = platform::reencodedPictureFile(file.string(), writes.value_or(platform::PictureFormat::png));
  if (!bytes && bytes.error() == platform::PictureConvertError::notAPicture)
    return std::unexpected(Failure{"it did not read as a picture"});
  if (!writes) return std::unexpected(Failure{"this Mac cannot write " + raw + " there"});
  // It read as a picture and the encoder refused it: nothing was written.
  if (!bytes) return std::unexpected(Failure{"writing the " + raw + " failed"});
  const auto target = freeURL(withoutExtension(file), std::string(fileExtension(format)));
  // O_EXCL fails if the name was taken after freeURL looked, so an existing file is never
  // overwritten and the removal below can only hit this call's own file.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Failure{"this Mac cannot write " + raw + " there"});
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes->size()) {
    const auto n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, or the loop could spin forever.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close comes first so that it runs even after a failed write; its own error can be the first
  // sign that data did not reach the disk.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    fs::remove(target, ignored);
    return std::unexpected(Failure{"writing the " + raw + " failed"});
  }
  return target;
}

Made compress(const fs::path& item) {
  const auto zip = freeURL(withoutExtension(item), "zip");
  platform::ProcessOptions options;
  options.executable = "zip";
  // Run beside the item so the item itself, not only its contents, is the zip's top level;
  // -y keeps links as links; "--" keeps a name that begins with "-" a name.
  options.arguments = {"-r", "-y", "-q", zip.string(), "--", item.filename().string()};
  options.workingDirectory = item.parent_path();
  options.captureStandardOutput = false;
  auto outcome = platform::runProcess(options);
  if (!outcome) return std::unexpected(Failure{"zip would not start: " + std::string(platform::describe(outcome.error()))});
  // Any other status counts as failure, and whatever was written is removed.
  if (outcome->exitCode == 0) return zip;
  std::error_code ignored;
  fs::remove(zip, ignored);
  return std::unexpected(Failure{"zip stopped with status " + std::to_string(outcome->exitCode)});
}

Made move(const fs::path& item, const fs::path& folder) {
  return moveOnto(item, freeURL(folder / item.stem(), extensionOf(item)));
}

Made moveOnto(const fs::path& item, const fs::path& target) {
  auto failed = [](int err) { return std::unexpected(Failure{std::generic_category().message(err)}); };
  if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
  // Saved at once, because lstat may overwrite errno.
  const int err = errno;
  struct stat st {};
  if (::lstat(item.c_str(), &st) != 0) return failed(err);
  const bool folder = S_ISDIR(st.st_mode);
  const auto mode = static_cast<mode_t>(st.st_mode & 07777);
  if (err == EINVAL || err == ENOSYS) {
    // A file system without no-replace renames: a hard link refuses a taken name, and a
    // folder first claims the name with an empty folder of its own that the rename replaces.
    if (!folder) {
      // Link first, unlink second: a stop in between leaves the file under both names, never under
      // none.
      if (::link(item.c_str(), target.c_str()) != 0) return failed(errno);
      ::unlink(item.c_str());
      return target;
    }
    // mkdir fails when the name is taken, and rename replaces a folder only if it is empty, so
    // contents that appear meanwhile are not lost.
    if (::mkdir(target.c_str(), mode) != 0) return failed(errno);
    if (::rename(item.c_str(), target.c_str()) != 0) {
      const int renameErr = errno;
      ::rmdir(target.c_str());
      return failed(renameErr);
    }
    return target;
  }
  // A taken name (EEXIST) ends here; only a move between volumes goes on to copy.
  if (err != EXDEV) return failed(err);
  // Another volume: a copy made under a name it claims itself, then the original goes.
  std::error_code ec;
  if (folder) {
    if (::mkdir(target.c_str(), mode) != 0) return failed(errno);
    fs::copy(item, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  } else {
    fs::copy(item, target, fs::copy_options::copy_symlinks, ec);  // refuses a taken name
    // Must return before the cleanup below: here the target belongs to someone else, and
    // remove_all would delete it.
    if (ec == std::errc::file_exists) return std::unexpected(Failure{ec.message()});
  }
  if (ec) {
    std::error_code ignored;
    fs::remove_all(target, ignored);  // the half copy is this move's own
    return std::unexpected(Failure{ec.message()});
  }
  // The original goes only after the whole copy succeeded. If removing it fails, the copy stays.
  fs::remove_all(item, ec);
  if (ec) return std::unexpected(Failure{ec.message()});
  return target;
}

Made copy(const fs::path& item, const fs::path& folder) {
  const auto target = freeURL(folder / item.stem(), extensionOf(item));
  std::error_code ec;
  // Links are copied as links, so nothing they point to is pulled in.
  fs::copy(item, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return std::unexpected(Failure{ec.message()});
  return target;
}

bool isPicture(const fs::path& file) {
  std::error_code ec;
  // Follows links, so a link to a regular file passes; errors count as no. After that only the
  // name decides, and convert may still find that the contents are not a picture.
  if (!fs::is_regular_file(file, ec)) return false;
  return platform::fileNameIsPicture(file.filename().string());
}

}  // namespace halvo::ShelfActions
