/*
 * Builds and compares import sources, words what an import found or did, and holds the program's
 * one vault slot. A source is made by one of three factories, each filling only the fields of its
 * kind, and equality then looks at those fields alone. The texts for origins are read back through
 * the same function that writes them.
 */
#include "codes/CodesVault.hpp"

#include <algorithm>
#include <atomic>
#include <ostream>

#include "platform/EnumText.hpp"

namespace halvo {

CodesImportSource CodesImportSource::ofImage(GrayImage image) {
  CodesImportSource s;
  s.kind = Kind::image;
  s.image = std::move(image);
  // Process-wide on purpose: each picture handed in is one object, whoever made the source.
  static std::atomic<std::uint64_t> pictures{0};
  // A copy of a source keeps its number and stays equal to it, while two calls with identical
  // pixels give unequal sources. The atomic increment keeps numbers distinct across threads.
  s.picture_ = ++pictures;
  return s;
}

bool CodesImportSource::operator==(const CodesImportSource& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::image: return picture_ == other.picture_;
    case Kind::text: return text == other.text;
    // The same file with another password is a different source, so a retry after a wrong password
    // doesn't compare equal to the first try.
    case Kind::file: return file == other.file && password == other.password;
  }
  return false;
}

CodesImportSource CodesImportSource::ofText(std::string text) {
  CodesImportSource s;
  s.kind = Kind::text;
  s.text = std::move(text);
  return s;
}

CodesImportSource CodesImportSource::ofFile(std::filesystem::path file, std::optional<std::string> password) {
  CodesImportSource s;
  s.kind = Kind::file;
  s.file = std::move(file);
  s.password = std::move(password);
  return s;
}

std::vector<std::int64_t> CodesImportPreview::Batch::missing() const {
  std::vector<std::int64_t> out;
  // A total of 0 or less is treated as 1, so an empty batch still reports part 1 as missing. With
  // total 3 and parts 3 and 1 received, the answer is 2; order and repeats in received don't
  // matter.
  const auto last = std::max<std::int64_t>(total, 1);
  for (std::int64_t n = 1; n <= last; ++n) {
    if (std::find(received.begin(), received.end(), n) == received.end()) out.push_back(n);
  }
  return out;
}

// Gives only the number of groups, so printing or logging a key doesn't reveal it.
std::string CodesRecoveryKey::description() const {
  return "CodesRecoveryKey(" + std::to_string(groups.size()) + " groups)";
}

std::ostream& operator<<(std::ostream& out, const CodesRecoveryKey& key) { return out << key.description(); }

// Keeps the order of received: 3 then 1 gives "3, 1", and none gives an empty text.
std::string CodesImportPreview::Batch::receivedList() const {
  std::string out;
  for (auto n : received) {
    if (!out.empty()) out += ", ";
    out += std::to_string(n);
  }
  return out;
}

std::string_view toString(CodesImportPreview::Origin origin) {
  using O = CodesImportPreview::Origin;
  switch (origin) {
    case O::google: return "Google Authenticator";
    case O::twoFAS: return "2FAS";
    case O::aegis: return "Aegis";
    case O::twoStable: return "2Stable";
    case O::links: return "a file of setup links";
    case O::link: return "a setup link";
    case O::qrCode: return "a QR code";
    case O::halvoBackup: return "a Halvo backup";
  }
  // Reached only by a value outside the enumerators.
  return "a file of setup links";
}

// Matches against toString's wording, so changing a text there also changes what is accepted here.
std::optional<CodesImportPreview::Origin> importPreviewOriginFromString(std::string_view text) {
  return platform::enumFromText(text, kAllImportPreviewOrigins,
                                [](CodesImportPreview::Origin o) { return toString(o); });
}

std::string CodesImportOutcome::logLine() const {
  return "Halvo Codes: import done (" + std::to_string(added) + " added, " + std::to_string(duplicates) +
         " duplicate, " + std::to_string(unsupported.size()) + " unsupported)";
}

// Starts null, and assigning through the reference replaces the vault for every caller.
std::shared_ptr<CodesVault>& currentCodesVault() {
  static std::shared_ptr<CodesVault> slot;
  return slot;
}

}  // namespace halvo
