/*
 * Turns one Cloud live activity into the leading and trailing texts of the notch's wings, plus two
 * display flags. cloudWingWords picks a branch by the kind of activity held and leaves the wording
 * of keeps, approvals and export runs to the helpers above it. No state is kept, so the result
 * depends on the activity alone.
 */
#include "cloud/CloudWings.hpp"

#include "cloud/CloudText.hpp"

namespace halvo {

namespace {

std::string stageWord(const CloudKeepProgress& p) {
  using S = CloudKeepProgress::Stage;
  // Only compressing and uploading look at paused; the other stages show their own word even when
  // it is set.
  switch (p.stage) {
    case S::compress: return p.paused ? "Paused" : "Compressing";
    case S::encrypt: return "Encrypting";
    case S::upload: return p.paused ? "Paused" : "Uploading";
    case S::check: return "Checking";
    case S::kept: return "In Cloud";
  }
  return "In Cloud";
}

std::string progressWords(const CloudKeepProgress& p) {
  using S = CloudKeepProgress::Stage;
  switch (p.stage) {
    case S::compress: return formatBytesOfTotal(p.done, p.realBytes);
    // Encrypting and uploading count against uploadBytes, compressing against realBytes, so the
    // total shown can change between stages.
    case S::encrypt:
    case S::upload: return formatBytesOfTotal(p.done, p.uploadBytes);
    case S::check: return formatCount(p.done) + " of " + formatCount(p.parts) + " parts";
    case S::kept: return "Kept";
  }
  return "Kept";
}

}  // namespace

std::string cloudBrowserWord(const CloudApprovalAsk& ask) {
  const auto start = ask.browser.find_first_not_of(' ');
  if (start == std::string::npos) return "A browser";
  const auto end = ask.browser.find(' ', start);
  // With "  Web 17", start is 2 and end is 5, so three characters are taken: "Web". With no later
  // space the rest of the name is taken.
  return ask.browser.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string cloudExportWingWords(const CloudExportProgress& p) {
  using S = CloudExportProgress::Stage;
  // Tested before the stage, so a stopped run shows how far it got whatever stage it was in.
  if (p.stopped) return "Stopped, " + formatBytesOfTotal(p.doneBytes, p.bytes);
  switch (p.stage) {
    case S::room: return "Checking room";
    case S::list: return "Listing files";
    case S::down: return formatBytesOfTotal(p.doneBytes, p.bytes);
    case S::check: return "Checking files";
    case S::done: return "Downloaded";
  }
  return "Downloaded";
}

CloudWingWords cloudWingWords(const CloudActivity& activity) {
  using K = CloudWingWords::Kind;
  if (const auto* keep = std::get_if<CloudKeepProgress>(&activity.value))
    return {K::keep, stageWord(*keep), progressWords(*keep), false, false};
  if (const auto* ask = std::get_if<CloudApprovalAsk>(&activity.value)) {
    const bool sent = ask->stage.kind == CloudApprovalAsk::Stage::Case::sent;
    return {K::approval, cloudBrowserWord(*ask), sent ? "approved" : "wants to open Cloud", true, false};
  }
  if (const auto* failed = std::get_if<CloudKeepFailed>(&activity.value))
    return {K::failed, "Not kept", failed->bytes ? formatByteCount(*failed->bytes) : std::string(), true, false};
  if (const auto* run = std::get_if<CloudExportProgress>(&activity.value))
    return {K::exportRun, "Everything", cloudExportWingWords(*run), false, run->stage == CloudExportProgress::Stage::done && !run->stopped};
  // The last kind left: std::get throws if the activity holds anything else, so a new kind needs
  // its own branch above.
  const auto& locked = std::get<CloudLockedDrop>(activity.value);
  return {K::locked, "Cloud", locked.state, true, false};
}

}  // namespace halvo
