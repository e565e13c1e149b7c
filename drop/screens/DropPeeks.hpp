#pragma once
// The peeks of Drop's activities on the closed notch: a send with its recipient, file,
// stages and Cancel or Unsend; an arrival with who sent what, its slot, its state's line,
// actions and footer. They change nothing themselves: their buttons fire the activity's
// actions, and the Drop provider answers.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "drop/model/DropActivity.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/IslandModel.hpp"
#include "notch/faces/ActivityWings.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace platform {
class Executor;
}
class DropStore;

// What is said after a Cancel or Unsend the owner carried out.
std::string dropSendEndSentence(const DropTransfer& transfer, bool unsent);
// The button under a send: "Cancel" while it goes up, "Unsend" while someone has neither
// saved nor dismissed it; none otherwise.
std::optional<std::string> dropSendButtonTitle(const DropTransfer& transfer);
// "sent you " and the file's kind in words.
std::string dropArrivalBandText(DropFileKind kind);
// The arrival's status line (a failure's sentence, the download's progress, else the size
// and how long it is kept), in the process's locale and zone.
std::string dropArrivalStatusLine(const DropArrival& arrival, DropDate now);
// The place line's lead and folder: the sender's folder under Halvo Shared, or the
// folder a file was saved to elsewhere (empty lead).
std::pair<std::string, std::string> dropSavedFolderParts(const DropArrivalState& state, const std::string& sender);
std::string dropNextTimeText(const std::string& sender);
// The footer's sentence of a saved arrival; none for other states.
std::optional<std::string> dropArrivalSavedSentence(const DropArrival& arrival);

// The Drop wings: a send is settled once its one friend saved it, an arrival once it saved
// itself; the ink of the right wing's words by phase or state.
bool dropIsSettled(const DropActivity& activity);
PaletteColor dropStatusInk(const DropActivity& activity);

// Decoded previews kept by arrival id; a full table is emptied whole before the next goes in.
class DropPreviewTable {
 public:
  static constexpr std::size_t kMost = 17;  // pictures
  std::shared_ptr<const ui::ImageBitmap> find(const std::string& id) const;
  void keep(const std::string& id, std::shared_ptr<const ui::ImageBitmap> image);
  std::size_t size() const { return images_.size(); }

 private:
  std::map<std::string, std::shared_ptr<const ui::ImageBitmap>> images_;
};
// The picture an arrival carries, whatever its kind, decoded once while it is kept; none
// when it has none or it does not decode (nothing is kept then).
std::shared_ptr<const ui::ImageBitmap> dropArrivalPreviewImage(const DropArrival& arrival);
// The same for the places that show a file's picture in place of its icon: photos, videos,
// keynotes and designs only.
std::shared_ptr<const ui::ImageBitmap> dropArrivalPictureImage(const DropArrival& arrival);

class FileIcons;

// The arrival as a promised file for a drag out of the notch: nothing is written until the
// receiver names a place, where the store then saves it (on `loop`); the receiver hears
// whether it was written. Its picture is the type's icon from `typeIcons` when kept there, else
// read from the desktop's theme.
ui::FilePromiseOut dropArrivalPromise(DropStore& store, const DropArrival& arrival, platform::Executor& loop,
                                      const FileIcons* typeIcons = nullptr);

// The glyph a file of this kind shows while the theme has no icon for its name.
Glyph dropFileKindGlyph(DropFileKind kind);

// A Drop file's icon: the desktop theme's icon for the type its name gives, else the
// glyph of its kind, `size` points square.
struct DropFileIcon {
  DropFile file;
  double size = 36;
  FileIcons* icons = nullptr;  // none: the icons by type the notch was given
  bool operator==(const DropFileIcon&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A face and a name, handed to the band's left side to lay out with its own spacing.
struct DropBandWho {
  DropFaceLook look;
  FocusIn::Change arrival = FocusIn::Change::first;
  bool operator==(const DropBandWho&) const = default;
  std::vector<ui::View> views() const;
};

struct DropStageRow {
  DropStep step;
  bool operator==(const DropStageRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropSendPeek {
  DropTransfer transfer;
  PeekFrame frame;
  ui::View body(ui::Ctx& ctx) const;
  // The island's height for it, reckoned from its rows.
  static double height(const DropTransfer& transfer, const IslandHousing& housing);
};

struct DropArrivalPeek {
  DropArrival arrival;
  PeekFrame frame;
  DropStore* store = nullptr;  // the sender's always-save switch and the drag out; none: off
  ui::View body(ui::Ctx& ctx) const;
  static double height(const DropArrival& arrival, const IslandHousing& housing);
};

}  // namespace halvo
