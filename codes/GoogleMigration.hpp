/*
 * Declares the two steps of a Google import: parse gives the Part held by one link, and
 * GoogleMigrationAssembler collects Parts until a batch is whole. Only the assembler keeps state
 * between calls, so the links of one export must go to the same instance.
 */
#pragma once
// Google Authenticator export links (otpauth-migration://offline?data=…): one QR code's
// codes and its place in the export, and the gathering of a batch spread over QR codes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codes/OTPImportResult.hpp"
#include "codes/ProtobufReader.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace GoogleMigration {

// The defaults describe a lone part: index 0 of a batch of 1.
struct Part {
  std::int64_t version = 0;
  std::int64_t batchSize = 1;
  // Counts from 0 and is below batchSize in every Part decodePayload returns; Waiting::received
  // counts from 1.
  std::int64_t batchIndex = 0;
  std::int64_t batchId = 0;
  // Usable codes and skips together, in the order of the payload.
  std::vector<OTPImportEntry> entries;
  bool operator==(const Part&) const = default;
};

// Fields that do not belong to the kind keep their defaults, so failures of one kind compare equal
// unless their own detail differs.
struct Failure {
  enum class Kind { malformed, tooLong, notMigration, badBase64, badBatch };
  Kind kind = Kind::notMigration;
  ProtobufReader::Failure protobuf;  // malformed
  std::int64_t bytes = 0;            // tooLong
  bool operator==(const Failure&) const = default;

  static Failure of(Kind kind) {
    Failure f;
    f.kind = kind;
    return f;
  }
  static Failure malformed(ProtobufReader::Failure p) {
    Failure f = of(Kind::malformed);
    f.protobuf = p;
    return f;
  }
  static Failure tooLong(std::int64_t n) {
    Failure f = of(Kind::tooLong);
    f.bytes = n;
    return f;
  }
};

std::string describe(const Failure& failure);

inline constexpr std::int64_t maxBatchSize = 1000;

platform::Result<Part, Failure> parse(std::string_view link);
platform::Result<Part, Failure> decodePayload(platform::ByteView bytes);
platform::Result<OTPImportEntry, ProtobufReader::Failure> decodeEntry(platform::ByteView bytes);
// Both alphabets, "=" trimmed from both ends, padding restored.
std::optional<platform::Bytes> base64Data(std::string_view text);

}  // namespace GoogleMigration

// Several batches can be open at once, each under its own id.
class GoogleMigrationAssembler {
 public:
  enum class Failure { inconsistentBatch };

  struct Waiting {
    std::vector<std::int64_t> received;  // part numbers from 1, ascending
    std::int64_t total = 0;
    std::string batchTag;                // 8 lower-case hex digits
    bool operator==(const Waiting&) const = default;
  };
  struct Complete {
    std::vector<OTPImportEntry> entries;
    bool operator==(const Complete&) const = default;
  };
  using Progress = std::variant<Waiting, Complete>;

  platform::Result<Progress, Failure> add(GoogleMigration::Part part);
  static std::vector<std::int64_t> missingParts(const std::vector<std::int64_t>& received, std::int64_t total);
  bool empty() const { return parts_.empty() && sizes_.empty(); }

 private:
  // Batch id, then part index, to the part. An id is present here exactly while it is in sizes_;
  // add enters and erases both together.
  std::map<std::int64_t, std::map<std::int64_t, GoogleMigration::Part>> parts_;
  std::map<std::int64_t, std::int64_t> sizes_;
};

}  // namespace halvo
