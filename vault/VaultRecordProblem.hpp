#pragma once
// Defects of a single stored record (and the four found by comparing records), each with
// its own short text for log lines and refusals.
#include <cstdint>
#include <string>

namespace halvo {

struct VaultRecordProblem {
  enum class Kind { itemId, opId, revision, baseRevision, epoch, writtenAt, madeAt, outOfOrder, belowSeen,
                    duplicateRows, severalUnsent };
  Kind kind = Kind::duplicateRows;
  std::int64_t count = 0;  // itemId, opId: byte count; writtenAt, madeAt: the time stamp
  std::uint64_t a = 0;     // revision, baseRevision, epoch, outOfOrder, belowSeen
  std::uint64_t b = 0;     // outOfOrder, belowSeen

  static VaultRecordProblem itemId(std::int64_t bytes) { return {Kind::itemId, bytes, 0, 0}; }
  static VaultRecordProblem opId(std::int64_t bytes) { return {Kind::opId, bytes, 0, 0}; }
  static VaultRecordProblem revision(std::uint64_t r) { return {Kind::revision, 0, r, 0}; }
  static VaultRecordProblem baseRevision(std::uint64_t r) { return {Kind::baseRevision, 0, r, 0}; }
  static VaultRecordProblem epoch(std::uint32_t e) { return {Kind::epoch, 0, e, 0}; }
  static VaultRecordProblem writtenAt(std::int64_t t) { return {Kind::writtenAt, t, 0, 0}; }
  static VaultRecordProblem madeAt(std::int64_t t) { return {Kind::madeAt, t, 0, 0}; }
  static VaultRecordProblem outOfOrder(std::uint64_t based, std::uint64_t expected) {
    return {Kind::outOfOrder, 0, based, expected};
  }
  static VaultRecordProblem belowSeen(std::uint64_t revision, std::uint64_t seen) {
    return {Kind::belowSeen, 0, revision, seen};
  }
  static VaultRecordProblem duplicateRows() { return {Kind::duplicateRows, 0, 0, 0}; }
  static VaultRecordProblem severalUnsent() { return {Kind::severalUnsent, 0, 0, 0}; }

  std::string description() const;
  bool operator==(const VaultRecordProblem&) const = default;
};

}  // namespace halvo
