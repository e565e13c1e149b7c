/*
 * Decides at once whether dropped files are taken and leaves the reading to a reader that answers
 * later. A refusal made before the reading goes to the toast and returns false; once true is
 * returned, an empty reading can only be told through later.
 */
#include "features/assistant/ZeruziBayDrop.hpp"

#include <algorithm>

namespace halvo {

bool zeruziBayDrop(const std::shared_ptr<CopilotStore>& copilot, const std::vector<std::string>& files,
                   const ZeruziBayDropSeams& seams) {
  auto say = [](const std::function<void(const std::string&)>& to, std::string_view text) {
    if (to) to(std::string(text));
  };
  if (files.empty()) {
    say(seams.toast, kZeruziBayRefusalWords);
    say(seams.log, "Halvo drop bay: Ask Zeruzi refused the drop (the drag carried no file)");
    return false;
  }
  // One readable file is enough, and the whole list then goes to the reader.
  if (std::none_of(files.begin(), files.end(), [](const std::string& f) { return AskZeruziAbout::canRead(f); })) {
    say(seams.toast, kZeruziBayRefusalWords);
    say(seams.log, "Halvo drop bay: Ask Zeruzi refused " + std::to_string(files.size()) +
                       " file(s) (none is text, a PDF or a document)");
    return false;
  }
  if (!seams.reader) return false;
  // Held weakly, so a slow reading does not keep the store alive. seams is copied into the
  // callback because the caller's object may be gone by then.
  std::weak_ptr<CopilotStore> store = copilot;
  seams.reader(files, [store, seams](AskZeruziAbout::Reading got) {
    if (got.items.empty()) {
      if (seams.later) seams.later(std::string(kZeruziBayRefusalWords));
      if (seams.log)
        seams.log("Halvo drop bay: nothing to ask Zeruzi about (" + std::to_string(got.failed.size()) +
                  " file(s), no text could be pulled from any)");
      return;
    }
    if (auto s = store.lock()) s->addContexts(got.items, got.failed, "a drop on the notch");
    if (seams.openAssistant) seams.openAssistant();
  });
  return true;
}

}  // namespace halvo
