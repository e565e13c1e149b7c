#pragma once
// What the item push and pull accept from the sync service before any of it reaches the
// vault: one served row, a push answer and a pulled page, each refused with the text of
// the first thing wrong.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/BytesOrder.hpp"
#include "platform/Result.hpp"
#include "vault/VaultJSON.hpp"
#include "vault/VaultJSONView.hpp"
#include "vault/VaultStoreResults.hpp"

namespace halvo {

// "live", "trashed" or "tombstone".
std::string_view syncRowStateName(VaultRowState state);

struct SyncItemRow {
  VaultRow row;
  std::uint64_t seq = 0;
  std::int64_t stateSince = 0;
  static std::optional<SyncItemRow> fromJSON(const VaultJSON& json);
  static std::optional<SyncItemRow> fromJSON(const VaultJSONView::Node& json);
  VaultJSON json() const;
  bool operator==(const SyncItemRow&) const = default;
};

struct SyncPushAnswers {
  enum class Case { answers, malformed, outcomeLost };
  Case kind = Case::answers;
  platform::BytesMap<VaultPushAnswer> answers;
  std::optional<std::int64_t> rowsFreeAt;
  std::string malformed;
};
SyncPushAnswers readPushAnswers(const VaultJSON& body);

struct SyncItemsPage {
  std::vector<SyncItemRow> rows;
  std::uint64_t cursor = 0;
  bool more = false;
  // The rows for the store, moved out of the page (its rows keep their seq only).
  std::vector<VaultRow> takeVaultRows();
};
// The first problem of a page, with the row and numbers it names.
struct ItemsPageError {
  enum class Kind { noItems, noCursor, noMoreFlag, rowMalformed, rowNotAfter, cursorBehind, moreWithEmptyPage } kind;
  std::size_t row = 0;      // rowMalformed, rowNotAfter
  std::uint64_t seq = 0;    // rowNotAfter
  std::uint64_t last = 0;   // rowNotAfter: the seq it must pass; cursorBehind: the last row's
  std::int64_t cursor = 0;  // cursorBehind
  std::string sentence() const;
  bool operator==(const ItemsPageError&) const = default;
};

// A page, or its first problem.
platform::Result<SyncItemsPage, ItemsPageError> readItemsPage(const VaultJSON& body, std::uint64_t after);
// The same page read through the flat view, to the same rows and the same refusals.
platform::Result<SyncItemsPage, ItemsPageError> readItemsPage(const VaultJSONView::Node& body, std::uint64_t after);

}  // namespace halvo
