/*
 * Holds the fixed widget catalogue and answers from it: the prompt's text, the identifier behind a
 * name, the entry behind an identifier and the widgets a text mentions. These all read the one
 * list in order(), whose sequence sets the order of the prompt's lines and of the mentions.
 * tabNames adds further names for the same identifiers. The views handed out point at string
 * literals, so they stay valid as long as the program runs.
 */
#include "features/assistant/WidgetCatalog.hpp"

#include <algorithm>
#include <utility>

#include "platform/UnicodeText.hpp"

namespace halvo::widgetcatalog {
namespace {

// Lower-cased notch tab names and the widget each opens; the tabs without a widget are left out.
const std::vector<std::pair<std::string_view, std::string_view>>& tabNames() {
  // The names must be lower case, because idNamed compares them with a lowercased key. Several
  // tabs may share a widget, as bluetooth and batteryhealth do with batteries. Nothing checks the
  // right-hand identifiers against order(), so renaming a widget there means changing it here too.
  static const std::vector<std::pair<std::string_view, std::string_view>> names = {
      {"nowplaying", "music"},     {"calendar", "calendar"},       {"todo", "reminders"},
      {"notes", "notes"},          {"timer", "focus"},             {"weather", "weather"},
      {"developer", "agents"},     {"codehosting", "prs"},         {"hosts", "hosts"},
      {"glances", "system"},       {"drop", "drop"},               {"cloud", "cloud"},
      {"bluetooth", "batteries"},  {"audioswitcher", "controls"},  {"batteryhealth", "batteries"},
      {"quicktoggles", "controls"}, {"notifications", "notifications"}, {"shelf", "shelf"},
      {"quickai", "zeruzi"},       {"vidlorec", "vidlo"},          {"parlorec", "parlo"},
      {"codes", "codes"},          {"passwords", "passwords"},
  };
  return names;
}

}  // namespace

// Built on the first call and shared by reference after that. An identifier must be unique, since
// the lookups return the first entry that fits.
const std::vector<CatalogWidget>& order() {
  static const std::vector<CatalogWidget> widgets = {
      {"zeruzi", "Zeruzi", "ask anything or say what to add, by typing or voice"},
      {"music", "Now Playing", "what's playing: album art, the scrubber, lyrics and the queue"},
      {"calendar", "Calendar", "the day's events with one-click meeting join"},
      {"weather", "Weather", "the hourly and 3-day forecast"},
      {"reminders", "Reminders", "your to-dos, from Reminders"},
      {"notes", "Notes", "Markdown notes and the quick note"},
      {"focus", "Focus timer", "a Pomodoro focus timer"},
      {"agents", "Agents", "live Zeruzi Code, Codex and Copilot CLI sessions, answered from the notch"},
      {"prs", "Pull requests", "GitHub pull requests and CI status"},
      {"hosts", "Hosts", "saved SSH connections that open in your terminal"},
      {"codes", "Authenticator", "your two-factor codes, one click to copy, behind Touch ID"},
      {"passwords", "Passwords", "your saved logins, filled in from the notch, behind Touch ID"},
      {"system", "System", "CPU, memory, disk and network, and the apps using the most"},
      {"batteries", "Batteries", "the Mac's battery and your Bluetooth devices' batteries"},
      {"controls", "Controls", "quick switches and the sound output"},
      {"notifications", "Notifications", "recent notification previews, opt-in"},
      {"shelf", "Shelf", "a drop zone for files and screenshots"},
      {"clipboard", "Clipboard", "your searchable copy history, with pins"},
      {"drop", "Drop", "files sent to friends' notches, end-to-end encrypted, and what they sent you"},
      {"cloud", "Cloud", "files kept in Halvo Cloud, encrypted on this Mac, and what is free"},
      {"vidlo", "Vidlo",
       "the transport for Vidlo, the quorvo's separate screen recorder: record, mark, pause and cut from the notch"},
      {"parlo", "Parlo",
       "the transport for Parlo, the quorvo's separate meeting recorder: record a call and file the note from the "
       "notch"},
  };
  return widgets;
}

// One heading, a line for each of the 22 widgets and three closing lines make 26. Each later line
// brings its own line feed in front, which is why none is left at the end.
std::string promptText() {
  std::string out = "Halvo's own widgets (id: name). Each opens its own screen in the notch:";
  for (const auto& w : order()) {
    out += "\n- ";
    out += w.id;
    out += ": \"";
    out += w.title;
    out += "\" ";
    out += w.summary;
  }
  // This text names things the catalogue lacks, such as a translator or a world clock. Adding one
  // of them to order() means taking it out here, or the prompt would deny a widget it also lists.
  out +=
      "\nSettings is not a widget: it is its own window, opened from the notch's menu."
      "\nvidlo and parlo are Halvo's surfaces for Vidlo and Parlo, which are separate apps in the same quorvo and are "
      "bought separately. Opening one is always safe: if the person does not own that app yet, the surface shows what "
      "it does and what it costs instead of a transport. Never say Halvo itself records the screen or a meeting."
      "\nThis is Halvo's COMPLETE widget catalog: no other widget exists. If asked about a widget that is not on the "
      "list (a converter or calculator, a translator, a launcher, a world clock, screen time or a color picker), say "
      "Halvo does not have that widget, then offer to do the job right here in chat: you translate, convert units and "
      "currencies, and do quick math yourself.";
  return out;
}

// Identifiers are tried before tab names. " QuickAI " becomes "quickai", is no identifier and
// resolves through the tabs, while "Now Playing" finds nothing: titles are not compared, and the
// tab name has no blank. An empty name is turned away before the search.
std::optional<std::string_view> idNamed(std::string_view name) {
  const auto key = platform::lowercased(platform::trimmed(name));
  if (key.empty()) return std::nullopt;
  for (const auto& w : order())
    if (w.id == key) return w.id;
  for (const auto& [tab, id] : tabNames())
    if (tab == key) return id;
  return std::nullopt;
}

// An exact comparison, without the trimming and lowercasing of idNamed: "music" is found and
// "Music" is not.
std::optional<CatalogWidget> widget(std::string_view id) {
  for (const auto& w : order())
    if (w.id == id) return w;
  return std::nullopt;
}

std::vector<std::string_view> mentionedIDs(std::string_view text) {
  const auto said = platform::lowercased(text);
  std::vector<std::string_view> out;
  for (const auto& w : order()) {
    const auto title = platform::lowercased(w.title);
    // A plain substring search, so a plural fits as well. "The Weather and Calendar widgets" gives
    // only calendar, because the title has to stand right before the word.
    if (said.find(title + " widget") != std::string::npos || said.find(title + " module") != std::string::npos)
      out.push_back(w.id);
    // The cut follows the catalogue, not the text: one naming the Reminders, Weather and Calendar
    // widgets gives calendar and weather.
    if (out.size() == 2) break;
  }
  return out;
}

}  // namespace halvo::widgetcatalog
