#pragma once
// How the notch words a keep and a download-everything run: a keep's four steps for the
// stage list, each step's state, its one-word status and its size line; and how much of
// an export's ring is drawn.
#include <string>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudExportRecords.hpp"

namespace halvo {

struct CloudKeepSteps {
  // Encrypting, Uploading, Checking every part, Kept; compress counts as the first.
  static std::vector<CloudExportStep> steps(const CloudKeepProgress& keep);
  static DropStep::State stepState(const CloudKeepProgress& keep, CloudKeepProgress::Stage stage);
  // Lower case: "just now", "paused", else the stage's word.
  static std::string stageWord(const CloudKeepProgress& keep, bool justKept);
  // The size, and the count of a folder of two or more files.
  static std::string sizeText(const CloudKeepProgress& keep);
};

// 1 once done; else done bytes over bytes, capped at 1, and 0 while there is nothing to
// fetch.
double cloudExportFraction(const CloudExportProgress& progress);

}  // namespace halvo
