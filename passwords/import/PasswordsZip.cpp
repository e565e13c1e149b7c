#include "passwords/import/PasswordsZip.hpp"
#include "platform/Result.hpp"

#include <zip.h>

#include <cstring>
#include <memory>

namespace halvo {

namespace {

using Failure = PasswordsZip::Failure;

Failure failure(Failure::Case kind, std::string text, std::int64_t bytes = 0) {
  Failure f;
  f.kind = kind;
  f.text = std::move(text);
  f.bytes = bytes;
  return f;
}

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

platform::Result<platform::Bytes, Failure> PasswordsZip::readEntry(std::string_view name, platform::ByteView archive,
                                                                std::int64_t limit) {
  static constexpr std::uint8_t localHeader[] = {0x50, 0x4B, 0x03, 0x04};
  if (archive.size() < 22 || std::memcmp(archive.data(), localHeader, 4) != 0)
    return std::unexpected(failure(Failure::Case::notAZip, {}));

  zip_error_t error;
  zip_error_init(&error);
  // The source reads the caller's buffer in place and never frees it.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
  }
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(source);
    return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
  }

  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  std::optional<zip_uint64_t> index;
  for (zip_int64_t i = 0; i < count && !index; ++i) {
    const char* entryName = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entryName && std::string_view(entryName) == name) index = static_cast<zip_uint64_t>(i);
  }
  if (!index) return std::unexpected(failure(Failure::Case::missing, std::string(name)));

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip.get(), *index, ZIP_FL_ENC_RAW, &stat) != 0)
    return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    return std::unexpected(failure(Failure::Case::unsupported, "encrypted entry"));
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    return std::unexpected(failure(Failure::Case::unsupported, "method " + std::to_string(stat.comp_method)));
  if (!(stat.valid & ZIP_STAT_SIZE)) return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
  if (stat.size > static_cast<zip_uint64_t>(limit))
    return std::unexpected(failure(Failure::Case::tooLarge, {}, static_cast<std::int64_t>(stat.size)));

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), *index, 0));
  if (!file) return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
  platform::Bytes out(static_cast<std::size_t>(stat.size));
  std::size_t filled = 0;
  while (filled < out.size()) {
    zip_int64_t got = zip_fread(file.get(), out.data() + filled, out.size() - filled);
    if (got <= 0) return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
    filled += static_cast<std::size_t>(got);
  }
  // One read past the declared size: libzip checks the CRC-32 at the end of the data,
  // and data that runs on means the declared size was wrong.
  std::uint8_t extra;
  if (zip_fread(file.get(), &extra, 1) != 0) return std::unexpected(failure(Failure::Case::damaged, "zip does not open"));
  return out;
}

}  // namespace halvo
