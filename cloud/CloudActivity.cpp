/*
 * Turns Cloud stages and actions into text and back, and works out a keep's progress and the lines
 * that describe it. Parsing compares against the same toString that writes the text, so both
 * directions share one set of names.
 */
#include "cloud/CloudActivity.hpp"

#include <algorithm>
#include <array>

#include "cloud/CloudText.hpp"
#include "platform/EnumText.hpp"

namespace halvo {
namespace {
using KeepStage = CloudKeepProgress::Stage;
// Must stay in the order of the Stage enum, because toString uses the stage's value as the index;
// at() throws for a value past the end.
constexpr std::array<std::string_view, 5> kStageNames = {"compress", "encrypt", "upload", "check", "kept"};
constexpr std::array<KeepStage, 5> kAllKeepStages = {KeepStage::compress, KeepStage::encrypt, KeepStage::upload, KeepStage::check,
                                                     KeepStage::kept};
}  // namespace

std::string_view toString(CloudKeepProgress::Stage stage) { return kStageNames.at(static_cast<std::size_t>(stage)); }

const std::array<CloudKeepProgress::Stage, 5>& allCloudKeepStages() { return kAllKeepStages; }

std::optional<CloudKeepProgress::Stage> cloudKeepStageFromString(std::string_view text) {
  return platform::enumFromText(text, kAllKeepStages, [](KeepStage s) { return toString(s); });
}

// Each of the four working stages fills a quarter. Upload, at index 2, with 50 of 200 bytes done
// gives (0.25 + 2) * 0.25 = 0.5625. Kept returns early, as the formula would start it at 1.0 and
// go past it.
double CloudKeepProgress::fraction() const {
  if (stage == Stage::kept) return 1.0;
  std::int64_t denominator = 1;
  switch (stage) {
    case Stage::compress: denominator = realBytes; break;
    case Stage::encrypt:
    case Stage::upload: denominator = uploadBytes; break;
    case Stage::check: denominator = parts; break;
    case Stage::kept: break;
  }
  // A total of zero would divide by zero.
  denominator = std::max<std::int64_t>(denominator, 1);
  double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(denominator));
  return (share + static_cast<double>(static_cast<int>(stage))) * 0.25;
}

std::string CloudKeepProgress::countsLine() const {
  if (isFolder) {
    return formatCount(files) + (files == 1 ? " item" : " items") + ", counts as " + formatByteCount(realBytes);
  }
  return "Counts as " + formatByteCount(realBytes);
}

std::string CloudApprovalAsk::whereNote() const {
  if (near) return "From its address: " + *near + ".";
  return "Where it is wasn't sent.";
}

std::string_view toString(CloudLockedDrop::Action action) {
  switch (action) {
    case CloudLockedDrop::Action::exportAll: return "exportAll";
    case CloudLockedDrop::Action::writeToUs: return "writeToUs";
    case CloudLockedDrop::Action::openCloudSettings: return "openCloudSettings";
  }
  // Only a value outside the enum gets here.
  return "writeToUs";
}

std::optional<CloudLockedDrop::Action> cloudLockedDropActionFromString(std::string_view text) {
  using A = CloudLockedDrop::Action;
  // A new action must be listed here too, or its text will not be read back.
  static constexpr std::array kAll = {A::exportAll, A::writeToUs, A::openCloudSettings};
  return platform::enumFromText(text, kAll, [](A a) { return toString(a); });
}

}  // namespace halvo
