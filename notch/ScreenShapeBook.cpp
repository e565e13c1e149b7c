#include "notch/ScreenShapeBook.hpp"

#include <nlohmann/json.hpp>

#include "platform/Log.hpp"

namespace halvo {

std::string_view toString(ScreenShape shape) { return shape == ScreenShape::island ? "island" : "notch"; }

std::string ScreenShapeBook::screenKey(const DisplayInfo& d) { return d.isBuiltIn ? "builtIn" : d.id(); }

ScreenShapeBook ScreenShapeBook::decode(std::optional<std::string_view> text,
                                        const std::function<void(const std::string&)>& sink) {
  ScreenShapeBook book;
  if (!text || text->empty()) return book;
  auto fail = [&](const std::string& reason) {
    if (sink)
      sink("Halvo Island: the saved screen shapes could not be read, so every screen uses Notch (" + reason + ")");
    return ScreenShapeBook{};
  };
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) return fail("the text is not JSON");
  if (!j.is_object()) return fail("the text is not a JSON object");
  for (const auto& [key, value] : j.items()) {
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string() || !value.contains("shape") ||
        !value["shape"].is_string())
      return fail("the entry for " + key + " is not a name and a shape");
    const auto shape = value["shape"].get<std::string>();
    if (shape != "notch" && shape != "island") return fail("the entry for " + key + " has the shape " + shape);
    book.entries[key] = {value["name"].get<std::string>(), shape == "island" ? ScreenShape::island : ScreenShape::notch};
  }
  return book;
}

std::string ScreenShapeBook::encoded() const {
  nlohmann::json j = nlohmann::json::object();  // std::map keeps the keys sorted
  for (const auto& [key, e] : entries) j[key] = {{"name", e.name}, {"shape", std::string(toString(e.shape))}};
  try {
    return j.dump();
  } catch (...) {
    return "{}";
  }
}

std::vector<std::string> ScreenShapeBook::reconcile(const std::vector<DisplayInfo>& displays) {
  std::vector<std::string> lines;
  for (const auto& d : displays) {
    const std::string key = screenKey(d);
    if (entries.count(key)) continue;
    auto byName = std::find_if(entries.begin(), entries.end(), [&](const auto& kv) {
      return kv.second.name == d.name &&
             std::none_of(displays.begin(), displays.end(), [&](const DisplayInfo& o) { return screenKey(o) == kv.first; });
    });
    if (byName != entries.end()) {
      ScreenShapeEntry e = byName->second;
      entries.erase(byName);
      entries[key] = e;
      lines.push_back("Halvo Island: " + platform::quotedName(d.name) + " came back with a new ID; its shape (" +
                      (e.shape == ScreenShape::island ? "Island" : "Notch") + ") is kept");
      continue;
    }
    entries[key] = {d.name, ScreenShape::notch};
    lines.push_back("Halvo Island: a new screen " + platform::quotedName(d.name) + " uses Notch");
  }
  return lines;
}

ScreenShape ScreenShapeBook::shape(const DisplayInfo& display) const {
  auto it = entries.find(screenKey(display));
  return it == entries.end() ? ScreenShape::notch : it->second.shape;
}

}  // namespace halvo
