#pragma once
// The widgets the assistant knows: the catalogue its system prompts carry, the matching of
// a widget named in a plan's open action, and the widgets an answer names. Identifiers
// are the widget kinds' stored names; the screens turn them into kinds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

struct CatalogWidget {
  std::string_view id, title, summary;
};

namespace widgetcatalog {

// The 22 widgets in catalogue order.
const std::vector<CatalogWidget>& order();
// The catalogue text of every system prompt (26 lines, no line feed at the end).
std::string promptText();
// A widget identifier or notch tab name (trimmed, any case) → the widget's identifier.
std::optional<std::string_view> idNamed(std::string_view name);
std::optional<CatalogWidget> widget(std::string_view id);
// The widgets a text names as "the <title> widget" or "module", at most two, in catalogue order.
std::vector<std::string_view> mentionedIDs(std::string_view text);

}  // namespace widgetcatalog
}  // namespace halvo
