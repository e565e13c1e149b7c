#pragma once
// What the island shows when the pointer rests on it: the peek of the activity the
// closed face shows, chosen by its kind; kinds without a peek of their own show their
// wings inside the peek.
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"
#include "notch/faces/ActivityWings.hpp"

namespace halvo {

class CloudStore;
class DropStore;

struct ActivityPeek {
  LiveActivity activity;
  PeekFrame frame;
  DropStore* drop = nullptr;  // what a Drop arrival's peek reads of its sender, and saves a drag to
  CloudStore* cloud = nullptr;  // where a kept item's original is
  // A kind with a row here draws its peek (and the wings inside it) through the row.
  const ActivityFaceTable* faces = nullptr;
  // Whether the notch's own kind (and state) shows a peek of its own rather than its wings;
  // a kind with a row in the table answers through its row.
  static bool hasOwnPeek(const ActivityContent& content);
  // The island's height for the peek: the band plus the body's rows. A fixed reckoning
  // from the rows' type until faces measure their panes.
  static double height(const ActivityContent& content, const IslandHousing& housing, const ActivityFaceTable& faces);
  ui::View body(ui::Ctx& ctx) const;
};

struct DownloadPeek {
  ActivityContent::Download download;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct DuePeek {
  ActivityContent::TaskDue task;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct MeetingPeek {
  Meeting meeting;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct NoticePeek {
  TeamNotice notice;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

// No action sink: nothing in it acts on the activity.
struct QuotaPeek {
  QuotaWarning warning;
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  ui::View body(ui::Ctx& ctx) const;
};

struct ReviewPeek {
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct TimerPeek {
  ActivityContent::Countdown countdown;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct RecordingPeek {
  ActivityContent::QuorvoRecording recording;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct ScreenRecordingPeek {
  ActivityContent::ScreenRecording recording;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

struct CountdownPeek {
  ParloAutoRecordPending pending;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
};

// A thin capsule bar filled to a fraction.
struct ProgressBar {
  double fraction = 0;
  PaletteColor ink = Palette::teal;
  double height = 5;
  // What the bar says it is at: the whole percent as the locale ("de_DE"; none: the user's)
  // writes the number, then " percent".
  static std::string accessibilityPercent(double fraction, std::string_view locale = {});
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const ProgressBar&) const = default;
};

namespace PeekType {
extern const HalvoType title, detail, label, figure, emphasis;
}

// A peek face's say action: shows one text as a short message on the closed face.
namespace facesenv {
inline const ui::EnvKey<std::function<void(const std::string&)>> say{"closedSay", nullptr};
}
// Says the text on the face's toasts, or (outside a face) only logs it.
void sayOnFace(const std::function<void(const std::string&)>& say, const std::string& text);

}  // namespace halvo
