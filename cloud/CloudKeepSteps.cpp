/*
 * Turns the progress of a keep into the texts and step states a list shows, and the progress of an
 * export into a fraction. The step list, the stage word and the size text are built from the
 * progress passed in alone, so they can be called in any order. A step's state comes from
 * comparing its position with that of the current stage.
 */
#include "cloud/CloudKeepSteps.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "cloud/CloudText.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using Stage = CloudKeepProgress::Stage;
using State = DropStep::State;

// The stages the list shows, in order; compress is before the first.
constexpr std::array<Stage, 4> kListed{Stage::encrypt, Stage::upload, Stage::check, Stage::kept};

// Compress is not listed and falls through to 0, so the encrypt step already shows as running
// while files are compressed.
int listedIndex(Stage stage) {
  for (std::size_t i = 0; i < kListed.size(); ++i)
    if (kListed[i] == stage) return static_cast<int>(i);
  return 0;
}

}  // namespace

DropStep::State CloudKeepSteps::stepState(const CloudKeepProgress& keep, Stage stage) {
  if (keep.stage == Stage::kept) return State::done;
  const int current = listedIndex(keep.stage);
  const int at = listedIndex(stage);
  if (at < current) return State::done;
  return at == current ? State::now : State::todo;
}

std::vector<CloudExportStep> CloudKeepSteps::steps(const CloudKeepProgress& k) {
  std::vector<CloudExportStep> out;
  const std::string parts = formatCount(k.parts) + " parts";

  CloudExportStep encrypt;
  encrypt.title = "Encrypting on this Mac";
  encrypt.state = stepState(k, Stage::encrypt);
  encrypt.detail = parts;
  out.push_back(encrypt);

  CloudExportStep upload;
  upload.state = stepState(k, Stage::upload);
  switch (upload.state) {
    case State::todo:
      upload.title = "Uploading";
      upload.detail = formatByteCount(k.uploadBytes);
      break;
    case State::now: {
      upload.title = "Uploading ";
      upload.title += formatBytesOfTotal(k.done, k.uploadBytes);
      if (k.paused) upload.detail = "paused here";
      // Both bounds guard the share: a negative count becomes 0 and a zero total becomes 1, so
      // nothing divides by zero. 5 of 20 bytes gives 0.25.
      const double share = static_cast<double>(std::max<std::int64_t>(k.done, 0)) /
                           static_cast<double>(std::max<std::int64_t>(k.uploadBytes, 1));
      upload.progress = std::min(1.0, share);
      break;
    }
    case State::done:
      upload.title = "Uploading ";
      upload.title += formatBytesOfTotal(k.uploadBytes, k.uploadBytes);
      break;
  }
  out.push_back(upload);

  CloudExportStep check;
  check.title = "Checking every part";
  check.state = stepState(k, Stage::check);
  if (check.state == State::now) {
    // In this stage `done` counts parts, while during upload it counts bytes.
    std::string d = formatCount(k.done);
    d += " of ";
    d += formatCount(k.parts);
    check.detail = d;
  } else {
    check.detail = parts;
  }
  out.push_back(check);

  CloudExportStep kept;
  kept.title = "Kept";
  kept.state = stepState(k, Stage::kept);
  kept.detail = "counts as " + formatByteCount(k.realBytes);
  out.push_back(kept);
  return out;
}

// The order decides: just kept wins over paused, and paused hides the stage.
std::string CloudKeepSteps::stageWord(const CloudKeepProgress& k, bool justKept) {
  if (justKept) return "just now";
  if (k.paused) return "paused";
  std::string word;
  switch (k.stage) {
    case Stage::compress: word = "Compressing"; break;
    case Stage::encrypt: word = "Encrypting"; break;
    case Stage::upload: word = "Uploading"; break;
    case Stage::check: word = "Checking"; break;
    case Stage::kept: word = "In Cloud"; break;
  }
  word = platform::asciiLowered(word);
  return word;
}

std::string CloudKeepSteps::sizeText(const CloudKeepProgress& k) {
  std::string s = formatByteCount(k.realBytes);
  // The count is left out for a folder with fewer than two files.
  if (k.isFolder && k.files >= 2) {
    s += " \u00B7 ";
    s += formatCount(k.files);
    s += " items";
  }
  return s;
}

double cloudExportFraction(const CloudExportProgress& p) {
  // Tested before the byte count, so a finished export of zero bytes gives 1 and not 0.
  if (p.stage == CloudExportProgress::Stage::done) return 1;
  if (p.bytes < 1) return 0;
  return std::clamp(static_cast<double>(p.doneBytes) / static_cast<double>(p.bytes), 0.0, 1.0);
}

}  // namespace halvo
