/*
 * Turns whatever was stored for a page into a list of widgets plus notes on what was changed or
 * lost on the way. Saved::read collects the raw values, and read tries them from newest to oldest,
 * moving on when one is absent or cannot be decoded. Both widgets overloads translate entries one
 * by one and end in fitted, so the rules on height apply alike to old and new saves. Notes from
 * failed attempts travel with the final result, and encode writes the form that parseWidgetList
 * reads.
 */
#include "pager/SpacesMigration.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "pager/HomeGridStore.hpp"
#include "pager/PinStore.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

std::string_view toString(SpacesSource source) {
  switch (source) {
    case SpacesSource::saved: return "saved";
    case SpacesSource::halvo5: return "halvo5";
    case SpacesSource::halvo4: return "halvo4";
    case SpacesSource::defaults: return "defaults";
  }
  return "defaults";
}

namespace SpacesMigration {

namespace {
// The short text of a JSON member, as a stored value's would read.
std::string describeJson(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole numbers lose their fraction, so 2.0 reads as "2". The bound of 1e15 keeps the cast
    // within the range of long long; larger values are left to dump.
    if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return v.dump();
  }
  if (v.is_null()) return "null";
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  return "a value";
}

bool hasKind(const std::vector<SpaceWidget>& list, WidgetKind kind) {
  return std::any_of(list.begin(), list.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
}

// Notes about shrinking and leaving out are added after those of the translation, so the list
// follows the order in which things happened.
Widgets fitted(std::vector<SpaceWidget> list, std::vector<std::string> notes) {
  const auto f = SpacesLayout::fit(list);
  for (auto& n : SpacesLayout::notes(f.shrinks, f.leftOut)) notes.push_back(std::move(n));
  return {f.widgets, std::move(notes)};
}
}  // namespace

// Takes the values as they are, without checking their types; read and moduleIDs do that. The
// order here must match the fields: spaces, rack, rackV1, loadout.
Saved Saved::read(const std::string& pageID, const platform::UserDefaults& defaults) {
  return {defaults.object(key(pageID)), defaults.object(HomeGridStore::key(pageID)),
          defaults.object(PinStore::rackV1Key(pageID)), defaults.object(PinStore::key(pageID))};
}

std::string describe(const platform::PlistValue& v) {
  if (const auto* s = v.asString()) return *s;
  if (v.isBool()) return *v.asBool() ? "true" : "false";
  if (v.isInteger()) return std::to_string(*v.asInteger());
  if (v.isDouble()) return nlohmann::json(*v.asDouble()).dump();
  if (v.isArray()) return "a list";
  if (v.isDictionary()) return "an object";
  return "a value";
}

// Completes a "could not read" note. Data is reported by its length, as in "12 bytes that are not
// a widget list", because the callers get here with data only after decoding it has failed or
// where a list was expected.
std::string mismatch(const platform::PlistValue& v, std::string_view expected) {
  const std::string e(expected);
  if (const auto* d = v.asData()) return std::to_string(d->size()) + " bytes that are not " + e;
  if (v.isString()) return "text where " + e + " belongs";
  if (v.isNumber() || v.isBool()) return "a number where " + e + " belongs";
  if (v.isDate()) return "a date where " + e + " belongs";
  if (v.isArray()) return "a list, but not " + e;
  if (v.isDictionary()) return "a dictionary where " + e + " belongs";
  return "a value of another kind where " + e + " belongs";
}

std::optional<std::vector<SavedWidget>> parseWidgetList(const platform::Bytes& data) {
  // With exceptions turned off, malformed text yields a discarded value instead of throwing.
  const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<SavedWidget> out;
  bool anyObject = false;
  for (const auto& e : json) {
    SavedWidget w;
    if (e.is_object()) {
      anyObject = true;
      // Values that are not text are described rather than rejected, so a kind of 3 becomes "3"
      // and can be named in the note that leaves it out.
      if (e.contains("kind")) w.kind = describeJson(e["kind"]);
      if (e.contains("size")) w.size = describeJson(e["size"]);
    } else {
      w.notAWidget = describeJson(e);
    }
    out.push_back(std::move(w));
  }
  // An array without a single object is not a widget list, so [1, 2] is refused and read falls
  // back to an older source. An empty array is accepted: it stands for a page with no widgets. A
  // mixed array is kept, with its stray items marked.
  if (!out.empty() && !anyObject) return std::nullopt;
  return out;
}

// Each entry ends as a widget, a note or both. The first entry of a kind wins, and later ones are
// dropped before their size is looked at.
Widgets widgets(const std::vector<SavedWidget>& entries) {
  std::vector<SpaceWidget> list;
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.notAWidget) {
      // Positions in notes count from 1.
      notes.push_back("left out saved entry " + std::to_string(i + 1) + " (" + *e.notAWidget + ", not a widget)");
      continue;
    }
    const auto kind = e.kind ? widgetKindFromString(*e.kind) : std::nullopt;
    if (!kind) {
      notes.push_back("left out a saved widget of kind " + e.kind.value_or("(none)") + " (this build does not know it)");
      continue;
    }
    const std::string id(toString(*kind));
    if (hasKind(list, *kind)) {
      notes.push_back("left out a second " + id + " (one of each per page)");
      continue;
    }
    const auto size = e.size ? widgetSizeFromLetter(*e.size) : std::nullopt;
    WidgetSize chosen;
    // A missing or unknown size falls to the smallest one, which takes the least room from the
    // others.
    if (!size) {
      chosen = smallestSize(*kind);
      notes.push_back("read " + id + " at " + std::string(letter(chosen)) + " (its saved size " + e.size.value_or("(none)") +
                      " is not one this build knows)");
    } else if (!allows(*kind, *size)) {
      // The size is known but this kind does not come in it, so the closest allowed one in columns
      // and rows is used.
      chosen = nearest(columns(*size), rows(*size), allowedSizes(*kind)).value_or(smallestSize(*kind));
      notes.push_back("read " + id + " " + std::string(letter(*size)) + " as " + std::string(letter(chosen)) + " (" +
                      std::string(title(*kind)) + " has no " + std::string(letter(*size)) + " face)");
    } else {
      chosen = *size;
    }
    list.push_back({*kind, chosen});
  }
  return fitted(std::move(list), std::move(notes));
}

// More than one tab can lead to the same widget kind; the first seat sets the place and size, and
// the rest are folded into it with a note.
Widgets widgets(const std::vector<Seat>& seats) {
  std::vector<SpaceWidget> list;
  std::vector<std::string> notes;
  for (const Seat& s : seats) {
    const std::string tabID(toString(s.tab));
    const auto kind = widgetKind(s.tab);
    if (!kind) {
      notes.push_back("left out " + tabID + " (it is not a widget in Halvo 6)");
      continue;
    }
    if (hasKind(list, *kind)) {
      notes.push_back("folded " + tabID + " into the " + std::string(title(*kind)) +
                      " widget already on the page (one of each per page)");
      continue;
    }
    const WidgetSize size = nearest(s.size.w, s.size.h, allowedSizes(*kind)).value_or(smallestSize(*kind));
    const auto exact = widgetSize(s.size.w, s.size.h);
    // A note is added only when the seat's measure is not exactly the size chosen, so a seat that
    // carries over unchanged stays silent.
    if (!exact || *exact != size)
      notes.push_back(tabID + " " + s.size.text() + " is " + std::string(toString(*kind)) + " " +
                      std::string(letter(size)) + " (the nearest size " + std::string(title(*kind)) + " comes in)");
    list.push_back({*kind, size});
  }
  auto out = fitted(std::move(list), std::move(notes));
  // Runs after fitting, so the added Clipboard cannot shrink or push out a widget that came from
  // the seats. It goes in at the end, and only if the page stays within three rows.
  if (hasKind(out.widgets, WidgetKind::shelf) && !hasKind(out.widgets, WidgetKind::clipboard)) {
    auto with = out.widgets;
    with.push_back({WidgetKind::clipboard, WidgetSize::small});
    if (SpacesLayout::rows(with) <= SpacesLayout::kMaxRows)
      out.widgets = std::move(with);
    else
      out.notes.push_back("left the Clipboard off beside the Shelf (three rows are full; add it from the gallery)");
  }
  return out;
}

// An absent value gives nullopt without a note, as there was nothing to read. An empty list is a
// valid result, while one item that is not text makes the whole list unreadable.
std::optional<std::vector<std::string>> moduleIDs(const std::optional<platform::PlistValue>& value,
                                                  const std::string& key, std::vector<std::string>& notes) {
  if (!value) return std::nullopt;
  if (const auto* list = value->asArray()) {
    std::vector<std::string> out;
    bool texts = true;
    for (const auto& v : *list) {
      if (!v.asString()) {
        texts = false;
        break;
      }
      out.push_back(*v.asString());
    }
    if (texts) return out;
  }
  notes.push_back("could not read " + key + " (" + mismatch(*value, "a list of module ids") +
                  "); the 4.x key is left untouched");
  return std::nullopt;
}

Read read(const std::string& pageID, const Saved& saved) {
  std::vector<std::string> notes;
  // Joins the notes gathered so far with those of the chosen source, failures first. It moves the
  // shared list out, so it may run only once, as the last step before returning.
  auto with = [&](Widgets w, SpacesSource source) {
    for (auto& n : w.notes) notes.push_back(std::move(n));
    return Read{std::move(w.widgets), source, std::move(notes)};
  };
  // A value that decodes ends the search even if its list is empty, so a page that was cleared on
  // purpose does not fill up again from older keys.
  if (saved.spaces) {
    if (const auto* data = saved.spaces->asData())
      if (auto list = parseWidgetList(*data)) return with(widgets(*list), SpacesSource::saved);
    notes.push_back("could not read " + key(pageID) + " (" + mismatch(*saved.spaces, "a widget list") +
                    "); it stays as it is until this page is next edited");
  }
  if (saved.rack) {
    if (const auto* data = saved.rack->asData())
      if (auto seats = HomeGridStore::decodeRack(*data)) return with(widgets(*seats), SpacesSource::halvo5);
    notes.push_back("could not read " + HomeGridStore::key(pageID) + " (" + mismatch(*saved.rack, "a seat list") +
                    "); the 5.x key is left untouched");
  }
  // Both lists are read before migrating, so an unreadable one leaves its note even when the other
  // is enough.
  const auto v1 = moduleIDs(saved.rackV1, PinStore::rackV1Key(pageID), notes);
  const auto v2 = moduleIDs(saved.loadout, PinStore::key(pageID), notes);
  if (auto seats = PinStore::migrateLoadout(v1, v2, pageID)) return with(widgets(*seats), SpacesSource::halvo4);
  return Read{SpacesLayout::defaults(pageID), SpacesSource::defaults, std::move(notes)};
}

// True when nothing is saved, or when the save yields no notes at all. A save that had to be
// shrunk to fit therefore counts as not read in full, and so does [{"kind":"music"}], whose size
// is missing.
bool readsInFull(const Saved& saved) {
  if (!saved.spaces) return true;
  const auto* data = saved.spaces->asData();
  if (!data) return false;
  const auto list = parseWidgetList(*data);
  return list && widgets(*list).notes.empty();
}

platform::Bytes encode(const std::vector<SpaceWidget>& widgets) {
  // nlohmann's objects keep their keys sorted and dump compactly: {"kind":"music","size":"M"}.
  nlohmann::json list = nlohmann::json::array();
  // Each inner pair starts with a string, so nlohmann builds one object from the two pairs and not
  // a nested list. As list starts out as an array, an empty page is written as [], which
  // parseWidgetList accepts.
  for (const auto& w : widgets) list.push_back({{"kind", std::string(toString(w.kind))}, {"size", std::string(letter(w.size))}});
  const std::string text = list.dump();
  return platform::Bytes(text.begin(), text.end());
}

}  // namespace SpacesMigration
}  // namespace halvo
