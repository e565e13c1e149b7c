/*
 * Turns the sync service's JSON into checked rows, push answers and pages, and one row back into
 * JSON. Each reader stops at the first defect and hands out nothing partial: none for a row, the
 * malformed kind for push answers, an ItemsPageError for a page. Row and page parsing are
 * templates, so the tree and the flat view pass the same checks, and a conflict's current row goes
 * through the same row parser as a pulled one. A page is read against the seq the caller already
 * has, which its rows must pass in strictly rising order.
 */
#include "vault/sync/SyncItemsPage.hpp"

#include <cctype>

#include "vault/VaultBytes.hpp"
#include "vault/VaultJSONView.hpp"

namespace halvo {

namespace {

// Written once for the tree and for the flat view a pulled page is read through.
template <class J>
std::optional<std::int64_t> integer(const J& json, const char* key) {
  const J* m = json.member(key);
  return m ? m->asInt() : std::nullopt;
}
template <class J>
auto text(const J& json, const char* key) -> decltype(json.asString()) {
  const J* m = json.member(key);
  return m ? m->asString() : nullptr;
}
// An absent member and text that does not decode both come back as none, so a caller needs one
// test for either.
template <class J>
std::optional<platform::Bytes> bytes(const J& json, const char* key) {
  const auto* t = text(json, key);
  return t ? base64URLDecode(*t) : std::nullopt;
}
// Accepts 1 to 64 ASCII letters, digits and underscores: "too_large" passes, "too large" and an
// empty word do not. The c < 0x80 test keeps out bytes that a locale may count as letters, and the
// unsigned char keeps std::isalnum within its defined range.
bool isReasonWord(const std::string& reason) {
  if (reason.empty() || reason.size() > 64) return false;
  for (unsigned char c : reason)
    if (!(std::isalnum(c) && c < 0x80) && c != '_') return false;
  return true;
}

}  // namespace

std::string_view syncRowStateName(VaultRowState state) {
  switch (state) {
    case VaultRowState::live: return "live";
    case VaultRowState::trashed: return "trashed";
    case VaultRowState::tombstone: return "tombstone";
  }
  // Reached only by a value outside the three cases, since each of them returns above.
  return "live";
}

namespace {

template <class J>
std::optional<SyncItemRow> rowFrom(const J& json) {
  if (!json.asObject()) return std::nullopt;
  auto id = bytes(json, "itemId");
  auto revision = integer(json, "revision");
  auto epoch = integer(json, "epoch");
  const auto* state = text(json, "state");
  auto since = integer(json, "stateSince");
  auto written = integer(json, "writtenAt");
  auto seq = integer(json, "seq");
  auto blob = bytes(json, "blob");
  // Every member is required, and these ranges make the casts below lossless: revision and seq
  // start at 1, epoch fits 32 bits, and the two times may be 0 but not negative. A blob needs at
  // least one byte whatever the state, a tombstone's included.
  if (!id || id->size() != 16 || !revision || *revision < 1 || !epoch || *epoch < 1 || *epoch > 4294967295LL || !state ||
      !since || *since < 0 || !written || *written < 0 || !seq || *seq < 1 || !blob || blob->empty())
    return std::nullopt;
  SyncItemRow r;
  // The word is matched exactly, so an unlisted state makes the whole row unreadable instead of
  // falling back to a default.
  if (*state == "live") r.row.state = VaultRowState::live;
  else if (*state == "trashed") r.row.state = VaultRowState::trashed;
  else if (*state == "tombstone") r.row.state = VaultRowState::tombstone;
  else return std::nullopt;
  r.row.itemId = std::move(*id);
  r.row.revision = static_cast<std::uint64_t>(*revision);
  r.row.epoch = static_cast<std::uint32_t>(*epoch);
  r.row.blob = std::move(*blob);
  r.row.writtenAt = *written;
  r.seq = static_cast<std::uint64_t>(*seq);
  r.stateSince = *since;
  return r;
}

}  // namespace

std::optional<SyncItemRow> SyncItemRow::fromJSON(const VaultJSON& json) { return rowFrom(json); }
std::optional<SyncItemRow> SyncItemRow::fromJSON(const VaultJSONView::Node& json) { return rowFrom(json); }

VaultJSON SyncItemRow::json() const {
  // The parser requires writtenAt while VaultRow may lack it, so an absent time goes out as 0 and
  // reads back as a present 0, not as none.
  return VaultJSON::object({{"itemId", VaultJSON::text(base64URLEncode(row.itemId))},
                            {"revision", VaultJSON::integer(static_cast<std::int64_t>(row.revision))},
                            {"epoch", VaultJSON::integer(row.epoch)},
                            {"state", VaultJSON::text(std::string(syncRowStateName(row.state)))},
                            {"stateSince", VaultJSON::integer(stateSince)},
                            {"writtenAt", VaultJSON::integer(row.writtenAt.value_or(0))},
                            {"blob", VaultJSON::text(base64URLEncode(row.blob))},
                            {"seq", VaultJSON::integer(static_cast<std::int64_t>(seq))}});
}

// Answers are keyed by item id, so the list's order is not kept. Whether each pushed item got an
// answer is not checked here.
SyncPushAnswers readPushAnswers(const VaultJSON& body) {
  SyncPushAnswers out;
  // Starts from a fresh value, so answers already read from earlier elements are dropped along
  // with the bad one.
  auto malformed = [&](std::string why) {
    SyncPushAnswers m;
    m.kind = SyncPushAnswers::Case::malformed;
    m.malformed = std::move(why);
    return m;
  };
  // Tested before the results array, because a body with this word is accepted without any
  // results.
  if (const std::string* replayed = text(body, "replayed"); replayed && *replayed == "outcome_lost") {
    out.kind = SyncPushAnswers::Case::outcomeLost;
    return out;
  }
  const VaultJSON* results = body.member("results");
  const VaultJSON::Array* list = results ? results->asArray() : nullptr;
  if (!body.asObject() || !list) return malformed("no results array");
  for (std::size_t i = 0; i < list->size(); ++i) {
    const VaultJSON& element = (*list)[i];
    // Positions count from 0: a bad id in the second element reads "result 1 item id".
    std::string at = "result " + std::to_string(i);
    auto id = element.asObject() ? bytes(element, "itemId") : std::nullopt;
    if (!id || id->size() != 16) return malformed(at + " item id");
    // A second answer for one item would overwrite the first in the map, so a repeat refuses the
    // whole body.
    if (out.answers.contains(*id)) return malformed(at + " repeats an item");
    const std::string* result = text(element, "result");
    if (!result) return malformed(at + " unknown result");
    if (*result == "ok") {
      auto revision = integer(element, "revision");
      if (!revision || *revision < 1) return malformed(at + " ok without revision");
      out.answers[*id] = VaultPushAnswer::ok(static_cast<std::uint64_t>(*revision));
    } else if (*result == "conflict") {
      const VaultJSON* current = element.member("current");
      // A conflict may come without the service's row. A row that is there must parse and carry
      // the id of the element around it, or another item's content would be taken for this one's.
      if (!current) {
        out.answers[*id] = VaultPushAnswer::conflict(std::nullopt);
      } else {
        auto row = SyncItemRow::fromJSON(*current);
        if (!row || row->row.itemId != *id) return malformed(at + " conflict row");
        out.answers[*id] = VaultPushAnswer::conflict(row->row);
      }
    } else if (*result == "gone") {
      out.answers[*id] = VaultPushAnswer::gone();
    } else if (*result == "refused") {
      const std::string* reason = text(element, "reason");
      if (!reason || !isReasonWord(*reason)) return malformed(at + " refused without a reason word");
      out.answers[*id] = VaultPushAnswer::refused(*reason);
    } else {
      return malformed(at + " unknown result");
    }
  }
  out.rowsFreeAt = integer(body, "rowsFreeAt");
  return out;
}

// Reads only the fields that belong to the kind; a row that does not rise gives, for example, "row
// 2 seq 7 not after 7".
std::string ItemsPageError::sentence() const {
  switch (kind) {
    case Kind::noItems: return "no items array";
    case Kind::noCursor: return "no cursor";
    case Kind::noMoreFlag: return "no more flag";
    case Kind::rowMalformed: return "row " + std::to_string(row) + " malformed";
    case Kind::rowNotAfter:
      return "row " + std::to_string(row) + " seq " + std::to_string(seq) + " not after " + std::to_string(last);
    case Kind::cursorBehind:
      return "cursor " + std::to_string(cursor) + " behind its rows (" + std::to_string(last) + ")";
    case Kind::moreWithEmptyPage: return "more with an empty page";
  }
  return {};
}

// Call it once: a second call returns as many rows again, but with moved-from contents.
std::vector<VaultRow> SyncItemsPage::takeVaultRows() {
  std::vector<VaultRow> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.row));
  return out;
}

namespace {

// The braces at the call sites fill kind, row, seq, last and cursor in that order, with 0 for what
// a kind does not use.
std::unexpected<ItemsPageError> refused(ItemsPageError e) { return std::unexpected(e); }

template <class J>
platform::Result<SyncItemsPage, ItemsPageError> pageFrom(const J& body, std::uint64_t after) {
  using K = ItemsPageError::Kind;
  const J* items = body.member("items");
  const auto* list = items ? items->asArray() : nullptr;
  if (!body.asObject() || !list) return refused({K::noItems, 0, 0, 0, 0});
  auto cursor = integer(body, "cursor");
  if (!cursor || *cursor < 0) return refused({K::noCursor, 0, 0, 0, 0});
  const J* more = body.member("more");
  auto moreFlag = more ? more->asBool() : std::nullopt;
  if (!moreFlag) return refused({K::noMoreFlag, 0, 0, 0, 0});
  SyncItemsPage page;
  page.rows.reserve(list->size());
  // Starting from the caller's seq makes the first row pass it too. With after 10, rows 11 and 14
  // are taken, gap included, while 11 and 11 stop at row 1.
  std::uint64_t last = after;
  std::size_t i = 0;
  for (auto at = list->begin(); at != list->end(); ++at, ++i) {  // the view's arrays are walked, not indexed
    auto row = rowFrom(*at);
    if (!row) return refused({K::rowMalformed, i, 0, 0, 0});
    if (row->seq <= last)
      return refused({K::rowNotAfter, i, row->seq, last, 0});
    last = row->seq;
    page.rows.push_back(std::move(*row));
  }
  // Here last is the final row's seq, or after when the page is empty, so an accepted cursor does
  // not go back. With rows up to 14, a cursor of 13 is refused while 14 or 20 is taken. The cast
  // is sound because a negative cursor was refused above.
  if (static_cast<std::uint64_t>(*cursor) < last)
    return refused({K::cursorBehind, 0, 0, last, *cursor});
  // Refused even if the cursor moved on, so a caller that loops while more is set gets at least
  // one row from each page it goes on from.
  if (*moreFlag && page.rows.empty()) return refused({K::moreWithEmptyPage, 0, 0, 0, 0});
  page.cursor = static_cast<std::uint64_t>(*cursor);
  page.more = *moreFlag;
  return page;
}

}  // namespace

platform::Result<SyncItemsPage, ItemsPageError> readItemsPage(const VaultJSON& body, std::uint64_t after) {
  return pageFrom(body, after);
}
platform::Result<SyncItemsPage, ItemsPageError> readItemsPage(const VaultJSONView::Node& body, std::uint64_t after) {
  return pageFrom(body, after);
}

}  // namespace halvo
