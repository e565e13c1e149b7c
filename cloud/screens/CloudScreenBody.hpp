#pragma once
// The Cloud screen's body: the account's states, the storage card, the kept list with
// its search, order and selection, Recently deleted, the storage pane, one item's info
// card, the notice line with its Undo, and the whole screen as a drop target for keeping.
// It is given plain values and closures and keeps only its own view state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cloud/CloudCentres.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudScreenRules.hpp"
#include "cloud/CloudWire.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/FileChoice.hpp"
#include "platform/Task.hpp"
#include "ui/View.hpp"

namespace halvo {

class CloudScreenLive;
class ScreenIntroCardState;

namespace platform {
class RunLoop;
}

// One action on items, run by the screen's live side; it answers the sentence to show.
struct CloudItemAct {
  enum class Case { getBack, show, trash, putBack, deleteNow, undo, copyId, getBackFailure };
  Case kind = Case::show;
  std::vector<CloudShelfItem> items;         // getBack, show, trash, putBack, deleteNow, undo, getBackFailure
  std::string logId;                         // copyId
  std::optional<CloudExportFailure> failure;  // getBackFailure
  bool operator==(const CloudItemAct&) const = default;
};

struct CloudScreenUI {
  enum class Pane { kept, trash, storage };
  Pane pane = Pane::kept;
  std::string query;
  CloudSort sort = CloudSort::newest;
  std::optional<std::set<std::string>> picked;
  std::optional<std::string> asking;
  std::optional<std::string> info;
  std::optional<CloudScreenNotice> notice;
  std::optional<std::string> copied;
  bool operator==(const CloudScreenUI&) const = default;
  // The pane header's "Cloud": a fresh state that keeps only the order.
  CloudScreenUI backToKept() const {
    CloudScreenUI fresh;
    fresh.sort = sort;
    return fresh;
  }
};

struct CloudScreenBody {
  enum class Look { signedOut, asking, unreachable, list };

  Look look = Look::asking;
  std::optional<CloudWire::Me> me;
  std::optional<CloudBanner> banner;
  std::vector<CloudShelfItem> items;
  std::optional<CloudKeepProgress> keeping;
  int waiting = 0;
  std::optional<std::int64_t> answeredAt;
  bool failed = false;
  std::int64_t nowMs = 0;
  std::string zone;  // empty: this computer's
  std::function<void(CloudBanner::Act)> act;
  std::function<void()> stop;
  std::function<void(std::vector<std::filesystem::path>)> keep;
  std::function<bool(const std::string&)> here;
  std::map<std::string, CloudGetBackCenter::State> gettingBack;
  std::function<platform::Task<std::optional<CloudScreenNotice>>(CloudItemAct)> itemAct;
  std::function<void(const CloudShelfItem&)> share;  // none: no links offered
  std::function<CloudDragOutPlace(const std::string&)> places;
  bool dragOut = true;
  // The first-open card, while it is unanswered; none: no card.
  std::shared_ptr<ScreenIntroCardState> intro;
  // Add files: the file chooser; it answers what was chosen (nothing when cancelled), and
  // why when no chooser could show, which the notice line then says.
  std::function<platform::Task<platform::FileChoice>()> chooseFiles;
  std::function<void(const std::string&)> log;
  platform::RunLoop* loop = nullptr;       // where item acts and the chooser run
  std::shared_ptr<CloudScreenLive> live;  // the rows' drag out

  ui::View body(ui::Ctx& ctx) const;

  // The first rule that applies: no account, an account record, a failed list, still
  // asking, unreachable.
  static Look lookFor(bool signedIn, bool hasMe, bool listFailed, bool meFailed);
  // The kept items to list: the keep in progress is drawn as its own row instead.
  // `names`, when given, keeps the names' keys from one call to the next.
  static std::vector<CloudShelfItem> shownItems(const std::vector<CloudShelfItem>& items,
                                                const std::optional<CloudKeepProgress>& keeping, const CloudScreenUI& ui,
                                                CloudNameIndex* names = nullptr);
  static bool isSearching(const std::string& query);
  static constexpr const char* kNoChooserSentence =
      "Nothing opened: this computer has no file chooser. Drag files onto this screen to keep them.";
  static std::string listTitle(const CloudScreenUI& ui);
  static std::string listNote(const std::vector<CloudShelfItem>& shown, const CloudScreenUI& ui, bool failed,
                              std::optional<std::int64_t> answeredAt, std::string_view zone);
  // Recently deleted, newest deletion first; no deletion time comes last; ties keep order.
  static std::vector<CloudShelfItem> trashOrder(const std::vector<CloudShelfItem>& items);
  // The three biggest kept items.
  static std::vector<CloudShelfItem> biggestKept(const std::vector<CloudShelfItem>& items);
  // The info card's facts, key and value, in order.
  static std::vector<std::pair<std::string, std::string>> infoFacts(const CloudShelfItem& item, bool onThisMac,
                                                                    std::int64_t nowMs, std::string_view zone);
  static std::string infoKeptText(std::optional<std::int64_t> keptAt, std::int64_t nowMs, std::string_view zone);
  static std::string infoKindLine(const CloudShelfItem& item);
  static std::string orderName(CloudSort sort);
  // The selection's items: picked, still listed and kept, in list order.
  static std::vector<CloudShelfItem> pickedItems(const std::vector<CloudShelfItem>& items, const CloudScreenUI& ui);
  bool accountReady() const { return me && !failed && !me->hold; }
};

}  // namespace halvo
