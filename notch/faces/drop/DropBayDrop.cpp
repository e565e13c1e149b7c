/*
 * Carries out a drop once its target is known. land checks what the target needs, hands the files
 * to that target's callback or store, and answers whether the drop was taken. Failures after the
 * hand-over go through sayLater while land still answers true. Callbacks may be unset, so they are
 * tested before they are called.
 */
#include "notch/faces/drop/DropBayDrop.hpp"

#include <algorithm>
#include <filesystem>

#include "cloud/CloudKeepTile.hpp"
#include "cloud/CloudStore.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/ShelfDropOf.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

void bayLine(const std::string& why) {
  std::string line = "Halvo drop bay: ";
  line += why;
  platform::Log::line(line);
}

void say(const std::function<void(const std::string&)>& to, std::string_view text) {
  if (to) to(std::string(text));
}

std::string count(std::size_t n) {
  std::string words = std::to_string(n);
  words += " file(s)";
  return words;
}

}  // namespace

// With neither later nor toast set, the text is dropped silently.
void DropBayDrop::sayLater(const std::string& text) const {
  if (later)
    later(text);
  else
    say(toast, text);
}

bool DropBayDrop::land(DropTarget target, const ui::DropPayload& providers, const std::vector<std::string>& paths) const {
  switch (target) {
    case DropTarget::shelf: {
      ShelfDrop drop = shelfDropOf(providers);
      // The search runs over the growing list, so a path is added once even when it is already in
      // the drop or repeated in paths.
      for (const auto& p : paths)
        if (std::find(drop.files.begin(), drop.files.end(), p) == drop.files.end()) drop.files.push_back(p);
      if (!shelf || !shelf(drop)) {
        bayLine("the Shelf could not take the drop (nothing in it was a file, a picture or a link)");
        return false;
      }
      if (opensShelf && open) open(NotchTab::shelf);
      return true;
    }
    case DropTarget::airdrop: {
      if (paths.empty()) {
        say(toast, kAirDropNoFileWords);
        bayLine("AirDrop refused the drop (the drag carried no file)");
        return false;
      }
      // The drop counts as taken whatever the sender answers; a failed send is only told in words.
      // Without an airdrop callback the fallback is sendViaAirDrop, which answers false.
      const bool sent = airdrop ? airdrop(paths) : sendViaAirDrop(paths);
      if (!sent) sayLater(std::string(kAirDropMissingWords));
      return true;
    }
    case DropTarget::zeruzi: {
      if (paths.empty()) {
        say(toast, kZeruziRefusalWords);
        bayLine("Ask Zeruzi refused the drop (the drag carried no file)");
        return false;
      }
      // One readable file is enough: the full list then goes to the reader, and what it could not
      // read comes back in failed.
      if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return AskZeruziAbout::canRead(p); })) {
        say(toast, kZeruziRefusalWords);
        bayLine("Ask Zeruzi refused " + count(paths.size()) + " (none is text, a PDF or a document)");
        return false;
      }
      if (!reader) {
        bayLine("Ask Zeruzi refused " + count(paths.size()) + " (nothing reads files here)");
        return false;
      }
      // The answer may come after the notch closed: it keeps what it needs.
      auto copilotStore = copilot;
      // A copy instead of this, because this object may be gone when the reader answers. The copy
      // brings its own toast, later and open, and the shared pointer keeps the store alive.
      auto self = *this;
      reader(paths, [copilotStore, self](AskZeruziAbout::Reading got) {
        if (got.items.empty()) {
          self.sayLater(std::string(kZeruziRefusalWords));
          bayLine("nothing to ask Zeruzi about (" + count(got.failed.size()) + ", no text could be pulled from any)");
          return;
        }
        if (copilotStore) copilotStore->addContexts(got.items, got.failed, "a drop on the notch");
        if (self.open) self.open(NotchTab::quickAI);
      });
      return true;
    }
    case DropTarget::send:
      bayLine("a file was let go on Send before it opened (no friend chosen; it slides back)");
      return false;
    case DropTarget::keep: {
      if (paths.empty()) {
        say(toast, kKeepNoFileWords);
        bayLine("Keep in Cloud refused the drop (the drag carried no file)");
        return false;
      }
      if (!cloud) {
        bayLine("Keep in Cloud refused " + count(paths.size()) + " (no Cloud account here)");
        return false;
      }
      // A locked account refuses before keep is called. The name is passed on only for a single
      // file, and the toast speaks only when showLockedDrop answers false.
      if (const auto& me = cloud->me.peek(); me && cloud->stateWords(*me).locked) {
        std::optional<std::string> name;
        if (paths.size() == 1) name = std::filesystem::path(paths.front()).filename().string();
        if (!cloud->showLockedDrop(*me, name)) say(toast, lockedFailure(*me, name).sentence);
        return false;
      }
      std::vector<std::filesystem::path> urls(paths.begin(), paths.end());
      // A failure reported here does not undo the drop: its sentence is said later and the answer
      // stays true.
      if (auto failed = cloud->keep(std::move(urls))) sayLater(failed->sentence);
      return true;
    }
  }
  // Each case returns by itself, so only a value without a case gets here, and it is refused.
  return false;
}

bool sendViaAirDrop(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    bayLine("AirDrop had nothing to send (the drag carried no file)");
    return false;
  }
  bayLine("AirDrop is not available on this Mac (the sharing service refused " + count(paths.size()) + ")");
  return false;
}

}  // namespace halvo
