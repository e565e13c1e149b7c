#pragma once
// Cloud's faces on the closed notch: a bubble per kind of Cloud activity, the export
// ring and its wings, the locked wing and mark, the stage list, and the four peeks (a
// keep, a keep that failed, download everything, a refused Keep in Cloud drop). They read
// the payload they are given and hold no state; a button only fires its action.
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "cloud/CloudExportRecords.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CloudStore;

// The export's status is its whole news ("Stopped, 1.2 of 4.5 GB"): it may be this wide, in
// points, and is cut nowhere below.
inline constexpr double kCloudExportStatusLimit = 200;

// A browser tab asking to open Cloud: the globe and its browser's first word; the
// trailing word; and the peek with the words to compare and the two answers.
struct CloudApprovalFace {
  CloudApprovalAsk ask;
  ui::View body(ui::Ctx& ctx) const;
};

struct CloudApprovalWingTrailing {
  CloudApprovalAsk ask;
  ui::View body(ui::Ctx& ctx) const;
};

struct CloudApprovalPeek {
  CloudApprovalAsk ask;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
  static double height(const CloudApprovalAsk& ask, const IslandHousing& housing, double width);
  // The rows the word chips take at the peek's width.
  static std::size_t chipRows(const std::vector<std::string>& words, double width);
};

struct CloudBubble {
  CloudActivity cloud;
  ui::View body(ui::Ctx& ctx) const;
};

// 20 points: a track and an arc of `fraction`; green with a check once done.
struct CloudExportRing {
  double fraction = 0;
  bool done = false;
  bool operator==(const CloudExportRing&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct CloudStageList {
  std::vector<CloudExportStep> steps;
  bool operator==(const CloudStageList&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct CloudExportWingLeading {
  CloudExportProgress progress;
  ui::View body(ui::Ctx& ctx) const;
};


struct CloudExportWingTrailing {
  CloudExportProgress progress;
  ui::View body(ui::Ctx& ctx) const;
};

// The upload cloud in the secondary ink with the bay's lock badge at its corner.
struct CloudLockedMark {
  static constexpr double kSize = 20;  // points, square
  ui::View body(ui::Ctx& ctx) const;
};

// The locked mark and the words of the refused drop's leading wing.
struct CloudLockedWingLeading {
  static constexpr std::string_view kWords = "Keep in Cloud";
  static constexpr double kSpacing = 6;  // points between the mark and the words
  // How wide the wing draws them, as its measure counts it.
  static double width();
  ui::View body(ui::Ctx& ctx) const;
};

// Where a kept item's original is, as the kept peek words it.
struct CloudKeepPlace {
  bool removed = false;       // moved to the Trash from the peek
  bool here = false;          // still at its place on this computer
  bool offersRemove = false;  // "Remove from this Mac" is offered
  bool operator==(const CloudKeepPlace&) const = default;
  static CloudKeepPlace of(const CloudStore* store, const std::string& itemId);
};

struct CloudKeepPeek {
  CloudKeepProgress keep;
  PeekFrame frame;
  CloudKeepPlace place{};
  ui::View body(ui::Ctx& ctx) const;
  static double height(const CloudKeepProgress& keep, const IslandHousing& housing);
};

struct CloudKeepFailPeek {
  CloudKeepFailed failed;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
  static double height(const CloudKeepFailed& failed, const IslandHousing& housing);
};

struct CloudExportPeek {
  CloudExportProgress progress;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
  static double height(const CloudExportProgress& progress, const IslandHousing& housing);
};

struct CloudLockedPeek {
  CloudLockedDrop pane;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
  static double height(const CloudLockedDrop& pane, const IslandHousing& housing);
};

}  // namespace halvo
