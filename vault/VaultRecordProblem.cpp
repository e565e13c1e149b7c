/*
 * Checks single rows and outbox writes against fixed limits and words each defect as a short text.
 * Both validate methods stop at the first defect, so the order of their tests decides which one is
 * reported. They look at one record alone and change nothing.
 */
#include "vault/VaultRecordProblem.hpp"

#include "vault/VaultCacheContents.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {
constexpr std::uint64_t maxRevision = 18446744073709551614ULL;  // 2^64 - 2
// A base of 2^64-3 is the largest accepted: its next revision, 2^64-2, is the last that
// VaultRow::validate lets through.
constexpr std::uint64_t maxBaseRevision = maxRevision - 1;     // so base + 1 is a revision
constexpr std::int64_t maxStamp = 9007199254740991LL;           // 2^53 - 1

bool stampInRange(std::int64_t t) { return t >= 0 && t <= maxStamp; }
}  // namespace

// Reads only the members its kind fills: count is a byte length for the two ids but a time for
// writtenAt and madeAt.
std::string VaultRecordProblem::description() const {
  switch (kind) {
    case Kind::itemId: return "item id of " + std::to_string(count) + " bytes";
    case Kind::opId: return "op id of " + std::to_string(count) + " bytes";
    case Kind::revision: return "revision " + std::to_string(a) + " outside 1...2^64-2";
    case Kind::baseRevision: return "base revision " + std::to_string(a) + " leaves no next revision";
    case Kind::epoch: return "epoch " + std::to_string(a);
    case Kind::writtenAt: return "writtenAt " + std::to_string(count) + " outside 0...2^53-1";
    case Kind::madeAt: return "madeAt " + std::to_string(count) + " outside 0...2^53-1";
    case Kind::outOfOrder: return "write based on revision " + std::to_string(a) + ", expected " + std::to_string(b);
    case Kind::belowSeen: return "row at revision " + std::to_string(a) + ", already saw " + std::to_string(b);
    case Kind::duplicateRows: return "duplicate rows";
    case Kind::severalUnsent: return "several unsent writes";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "duplicate rows";
}

platform::Result<void, VaultRecordProblem> VaultRow::validate() const {
  if (itemId.size() != 16) return std::unexpected(VaultRecordProblem::itemId(static_cast<std::int64_t>(itemId.size())));
  if (revision < 1 || revision > maxRevision) return std::unexpected(VaultRecordProblem::revision(revision));
  if (epoch == 0) return std::unexpected(VaultRecordProblem::epoch(epoch));
  // A row may lack writtenAt, and then no range applies; madeAt of a write is always checked.
  if (writtenAt && !stampInRange(*writtenAt)) return std::unexpected(VaultRecordProblem::writtenAt(*writtenAt));
  return {};
}

platform::Result<void, VaultRecordProblem> VaultOutboxOp::validate() const {
  if (opId.size() != 16) return std::unexpected(VaultRecordProblem::opId(static_cast<std::int64_t>(opId.size())));
  if (itemId.size() != 16) return std::unexpected(VaultRecordProblem::itemId(static_cast<std::int64_t>(itemId.size())));
  // Base 0 passes although a row at revision 0 does not, since the write then leads to revision 1.
  if (baseRevision > maxBaseRevision) return std::unexpected(VaultRecordProblem::baseRevision(baseRevision));
  if (epoch == 0) return std::unexpected(VaultRecordProblem::epoch(epoch));
  if (!stampInRange(madeAt)) return std::unexpected(VaultRecordProblem::madeAt(madeAt));
  return {};
}

}  // namespace halvo
