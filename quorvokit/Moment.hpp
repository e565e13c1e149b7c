#pragma once
// One event of the family's shared history, and its one-line JSON form. Every family app
// appends its own moments to its own stream and may read all of them, so the line form is
// what the apps agree on: sorted keys, UTC timestamps with milliseconds, optional members
// left out. Retractions name earlier moments by app and timestamp text (or by source).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Result.hpp"

namespace halvo {

struct Moment {
  using Instant = std::chrono::system_clock::time_point;

  static constexpr std::int64_t currentSchemaVersion = 1;

  // Open set of kinds: any text is a kind; the named ones are the family's own.
  struct Kind {
    std::string rawValue;
    Kind(std::string raw) : rawValue(std::move(raw)) {}
    Kind(const char* raw) : rawValue(raw) {}
    static const Kind recorded, exported, met, decided, promised, retracted, restored;
    static const std::vector<Kind>& known();
    // The kinds that only keep the log's books; user-facing lists leave them out.
    static const std::vector<Kind>& bookkeeping();
    bool isKnown() const;
    bool isBookkeeping() const;
    auto operator<=>(const Kind&) const = default;
  };

  struct Entity {
    struct Kind {
      std::string rawValue;
      Kind(std::string raw) : rawValue(std::move(raw)) {}
      Kind(const char* raw) : rawValue(raw) {}
      static const Kind person, document, place, symbol;
      auto operator<=>(const Kind&) const = default;
    };
    Kind type;
    std::string name;
    static Entity person(std::string name) { return {Kind::person, std::move(name)}; }
    static Entity document(std::string name) { return {Kind::document, std::move(name)}; }
    static Entity place(std::string name) { return {Kind::place, std::move(name)}; }
    static Entity symbol(std::string name) { return {Kind::symbol, std::move(name)}; }
    bool operator==(const Entity&) const = default;
  };

  // Names the moment of `app` at the millisecond of `ts`, or, with a source, every moment
  // of `app` with that source.
  struct Retraction {
    std::string app;
    Instant ts;
    std::optional<std::string> source;

    std::string key() const { return key(app, ts); }
    std::optional<std::string> sourceKey() const;
    static std::string key(std::string_view app, Instant ts);
    static std::string sourceKey(std::string_view app, std::string_view source);
    bool claims(const Moment& moment) const;
    bool operator==(const Retraction&) const = default;

    // The retractions in force, filed for lookup by instant and by source.
    class Index {
     public:
      void insert(const Retraction& retraction);
      bool claims(const Moment& moment) const;
      bool isEmpty() const { return byInstant_.empty() && bySource_.empty(); }
      const std::unordered_map<std::string, std::vector<Retraction>>& byInstant() const { return byInstant_; }
      const std::unordered_map<std::string, std::vector<Retraction>>& bySource() const { return bySource_; }

     private:
      std::unordered_map<std::string, std::vector<Retraction>> byInstant_;
      std::unordered_map<std::string, std::vector<Retraction>> bySource_;
    };
  };

  enum class LineError { notUTF8, containsNewline };

  // Why a line did not decode (the decoder's own words, or the timestamp's).
  struct DecodeError {
    std::string description;
    bool operator==(const DecodeError&) const = default;
  };

  Moment() = default;
  Moment(Instant at, std::string appID, Kind k, std::string titleText, std::optional<std::string> detailText = std::nullopt,
         std::vector<Entity> found = {}, bool isSensitive = false, std::optional<std::string> sourceName = std::nullopt,
         std::optional<Retraction> retraction = std::nullopt)
      : ts(at),
        app(std::move(appID)),
        kind(k),
        title(std::move(titleText)),
        detail(std::move(detailText)),
        entities(std::move(found)),
        sensitive(isSensitive),
        source(std::move(sourceName)),
        retracts(std::move(retraction)) {}

  std::int64_t schemaVersion = currentSchemaVersion;
  Instant ts{};
  std::string app;
  Kind kind{""};
  std::string title;
  std::optional<std::string> detail;
  std::vector<Entity> entities;
  bool sensitive = false;
  std::optional<std::string> source;
  std::optional<Retraction> retracts;

  bool operator==(const Moment&) const = default;

  // The retraction that names this moment.
  Retraction retraction() const { return {app, ts, source}; }

  // "2025-03-14T09:26:53.589Z": UTC, milliseconds (finer parts cut toward the past).
  static std::string formatTimestamp(Instant ts);
  // That form, or the same without a fraction; "Z" or a "+hh:mm" offset. Else nothing.
  static std::optional<Instant> parseTimestamp(std::string_view text);

  // The line, without its terminator.
  platform::Result<std::string, LineError> jsonLine() const;
  static platform::Result<Moment, DecodeError> fromJsonLine(std::string_view line);
};

std::string_view describe(Moment::LineError error);

}  // namespace halvo
