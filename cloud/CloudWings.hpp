#pragma once
// The words a Cloud live activity shows in the closed notch's wings: a keep's stage and
// progress, the asking browser, a file not kept with its size, a download-everything run.
#include <string>

#include "cloud/CloudActivity.hpp"

namespace halvo {

struct CloudWingWords {
  enum class Kind { keep, approval, failed, exportRun, locked };
  Kind kind = Kind::keep;
  std::string leading;           // in the wing name's type
  std::string trailing;
  bool trailingIsNote = false;   // the wing note's type, else the wing label's
  bool done = false;             // an export that has finished (its check shows)
  bool operator==(const CloudWingWords&) const = default;
};

CloudWingWords cloudWingWords(const CloudActivity& activity);
// The first space-separated word of the asking browser's name, or "A browser".
std::string cloudBrowserWord(const CloudApprovalAsk& ask);
std::string cloudExportWingWords(const CloudExportProgress& progress);

}  // namespace halvo
