#include "features/assistant/actions/CopilotExecutor.hpp"

#include <algorithm>
#include <cctype>

#include "features/assistant/WidgetCatalog.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/notes/ListContinuation.hpp"
#include "features/notes/RemindersStore.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

constexpr const char* kGeneral = "General";

std::string trimmed(std::string_view s) { return std::string(platform::trimmed(s)); }

std::vector<std::string> keysFor(const std::string& folded) {
  std::vector<std::string> keys{folded};
  for (std::string_view suffix : {" notes", " note", " lists", " list"})
    if (folded.size() > suffix.size() && folded.ends_with(suffix)) keys.push_back(folded.substr(0, folded.size() - suffix.size()));
  std::erase_if(keys, [](const std::string& k) { return k.empty(); });
  return keys;
}

}  // namespace

namespace notetarget {

std::string normalized(std::string_view s) {
  const std::string lower = platform::lowercased(s);
  std::string out;
  for (auto piece : platform::splitAtWhiteSpace(lower)) {
    std::string word(piece);
    std::erase(word, '\'');
    for (std::size_t at; (at = word.find("\xE2\x80\x99")) != std::string::npos;) word.erase(at, 3);  // a right single quotation mark
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

Resolution resolve(const std::optional<std::string>& target, CopilotAction::NoteMode mode,
                   const std::vector<QuickNotesStore::Note>& notes, const std::vector<std::string>& categories) {
  if (!target) return NewInGeneral{};
  const auto said = trimmed(*target);
  if (said.empty()) return NewInGeneral{};
  const auto folded = normalized(said);
  if (folded == "note" || folded == "notes" || folded == "list" || folded == "lists") return NewInGeneral{};
  const auto keys = keysFor(folded);
  for (const auto& category : categories) {
    const auto name = normalized(category);
    const bool matches = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
      return k == name || k + "s" == name || name + "s" == k;
    });
    if (!matches) continue;
    if (mode == CopilotAction::NoteMode::fresh) return NewInCategory{category};
    const QuickNotesStore::Note* latest = nullptr;
    for (const auto& n : notes)
      if (n.category == category && (!latest || n.updatedAt > latest->updatedAt)) latest = &n;
    if (latest) return AppendToNote{latest->id};
    return NewInCategory{category};
  }
  // Key lengths are in characters, so "ü" alone is one, not two bytes.
  constexpr std::size_t kShortestPrefixKey = 2, kShortestContainedKey = 4;
  std::vector<std::string> prefixKeys, containedKeys;
  for (const auto& k : keys) {
    const std::size_t length = platform::characterCount(k);
    if (length >= kShortestPrefixKey) {
      prefixKeys.push_back(k);
      if (length >= kShortestContainedKey) containedKeys.push_back(k);
    }
  }
  std::vector<const QuickNotesStore::Note*> newest;
  for (const auto& n : notes) newest.push_back(&n);
  std::stable_sort(newest.begin(), newest.end(), [](auto* a, auto* b) { return a->updatedAt > b->updatedAt; });
  for (auto* n : newest) {
    const auto title = normalized(n->title());
    if (std::any_of(prefixKeys.begin(), prefixKeys.end(), [&](const std::string& k) { return title.starts_with(k); }))
      return AppendToNote{n->id};
  }
  for (auto* n : newest) {
    const auto title = normalized(n->title());
    if (std::any_of(containedKeys.begin(), containedKeys.end(),
                    [&](const std::string& k) { return title.find(k) != std::string::npos; }))
      return AppendToNote{n->id};
  }
  return NewInCategory{said};
}

}  // namespace notetarget

std::vector<CopilotActionResult> CopilotExecutor::run(const std::vector<CopilotAction>& actions) const {
  std::vector<CopilotActionResult> out;
  out.reserve(actions.size());
  for (const auto& a : actions) out.push_back(perform(a));
  return out;
}

CopilotActionResult CopilotExecutor::perform(const CopilotAction& a) const {
  auto result = [&](bool ok, std::string message) {
    return CopilotActionResult{platform::Uuid::random(), a, ok, std::move(message)};
  };
  switch (a.kind) {
    case CopilotActionKind::reminder:
    case CopilotActionKind::todo: {
      // Filed with a time of day, a bare date's too (its midnight).
      const auto id = reminders ? reminders->add(a.title, std::nullopt, a.due, true) : std::nullopt;
      if (!id) return result(false, "Couldn't add it: Halvo needs Reminders access");
      return result(true, a.kind == CopilotActionKind::reminder ? "Added to Reminders" : "Added to your to-dos");
    }
    case CopilotActionKind::event: {
      if (!a.start) return result(false, "No start time");
      if (!meetings) return result(false, "Calendar isn't ready yet");
      if (meetings->statedEvents && !meetings->sandboxed) {
        platform::Log::line(
            "Halvo calendar: adding a meeting refused (this manager holds stated events, and never writes this Mac's own)");
        return result(false, "Couldn't add it: this calendar is a fixed list that takes no new events");
      }
      if (meetings->addEvent(a.title, *a.start, a.durationMinutes(), a.link)) return result(true, "Added to Calendar");
      meetings->addManualMeeting(a.title, *a.start, a.durationMinutes(), a.link);
      return result(true, "Saved as a Halvo meeting");
    }
    case CopilotActionKind::open: {
      const auto id = a.module ? widgetcatalog::idNamed(*a.module) : std::nullopt;
      if (!id) return result(false, "Halvo has no widget by that name");
      const std::string title(widgetcatalog::widget(*id)->title);
      if (!openWidget) {
        platform::Log::line("Halvo Zeruzi: opening " + title + " failed (no notch to open it on yet)");
        return result(false, "Couldn't open " + title + ": the notch isn't ready yet");
      }
      openWidget(std::string(*id));
      return result(true, "Opened " + title);
    }
    case CopilotActionKind::note: {
      if (!notes) return result(false, "Couldn't save it: the notes aren't ready yet");
      const auto text = a.noteText();
      const auto mode = a.noteMode.value_or(CopilotAction::NoteMode::fresh);
      const auto where = notetarget::resolve(a.noteTarget, mode, notes->notes.peek(), notes->categories());
      auto fresh = [&](const std::string& category) {
        const auto note = notes->add(text, category);
        (void)note;
        notes->scheduleSave();
      };
      if (const auto* to = std::get_if<notetarget::AppendToNote>(&where)) {
        const auto& all = notes->notes.peek();
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& n) { return n.id == to->id; });
        if (it != all.end()) {
          const auto noteTitle = it->title(28);
          if (auto receipt = notes->append(text, to->id)) {
            notes->scheduleSave();
            return result(true, "Added to \u201c" + noteTitle + "\u201d as " +
                                    lineRangeLabel(receipt->lineRange.first, receipt->lineRange.second));
          }
        }
        fresh(kGeneral);
        return result(true, "That note was gone; saved as a new note");
      }
      if (const auto* in = std::get_if<notetarget::NewInCategory>(&where)) {
        fresh(in->category);
        return result(true, in->category == kGeneral ? "Saved to Notes" : "Saved to Notes \u00B7 " + in->category);
      }
      fresh(kGeneral);
      return result(true, "Saved to Notes");
    }
  }
  return result(false, "Halvo can't do that here.");
}

}  // namespace halvo
