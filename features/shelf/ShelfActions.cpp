#include "features/shelf/ShelfActions.hpp"

#include <fcntl.h>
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
  return "PNG";
}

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
  auto bytes = platform::reencodedPictureFile(file.string(), writes.value_or(platform::PictureFormat::png));
  if (!bytes) return std::unexpected(Failure{"it did not read as a picture"});
  if (!writes) return std::unexpected(Failure{"this Mac cannot write " + raw + " there"});
  const auto target = freeURL(withoutExtension(file), std::string(fileExtension(format)));
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Failure{"this Mac cannot write " + raw + " there"});
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes->size()) {
    const auto n = ::write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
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
  if (outcome->exitCode == 0) return zip;
  std::error_code ignored;
  fs::remove(zip, ignored);
  return std::unexpected(Failure{"zip stopped with status " + std::to_string(outcome->exitCode)});
}

Made move(const fs::path& item, const fs::path& folder) {
  const auto target = freeURL(folder / item.stem(), extensionOf(item));
  std::error_code ec;
  fs::rename(item, target, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    fs::copy(item, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::remove_all(item, ec);
  }
  if (ec) return std::unexpected(Failure{ec.message()});
  return target;
}

Made copy(const fs::path& item, const fs::path& folder) {
  const auto target = freeURL(folder / item.stem(), extensionOf(item));
  std::error_code ec;
  fs::copy(item, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return std::unexpected(Failure{ec.message()});
  return target;
}

bool isPicture(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  return platform::fileNameIsPicture(file.filename().string());
}

}  // namespace halvo::ShelfActions
