#pragma once
// A Cloud failure as the user meets it: its kind, one sentence, one button and the one
// log line written for it; and why this computer has no usable Cloud key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudAPI.hpp"

namespace halvo {

struct CloudKeyProblem {
  enum class Case { vaultNotReady, store, server, noVault, notHereYet, noRecoveryKey, syncOff };
  Case kind = Case::noVault;
  std::string text;          // vaultNotReady, store
  CloudCallFailure failure;  // server

  static CloudKeyProblem vaultNotReady(std::string text) { return {Case::vaultNotReady, std::move(text), {}}; }
  static CloudKeyProblem store(std::string text) { return {Case::store, std::move(text), {}}; }
  static CloudKeyProblem server(CloudCallFailure f) { return {Case::server, {}, std::move(f)}; }
  static CloudKeyProblem of(Case c) { return {c, {}, {}}; }
  std::string logWords() const;
  bool operator==(const CloudKeyProblem&) const = default;
};

struct CloudFailure {
  enum class Kind { offline, full, tooBig, filesMax, read, changed, noKey, needsVault, readOnly, hold, paused, server };
  enum class Action { openWiFi, openPrivacy, keepNewVersion, useRecoveryKey, setUpRecoveryKey, writeToUs, tryAgain, turnOnSync };

  Kind kind = Kind::server;
  std::string sentence;
  std::string actionTitle;
  std::optional<Action> action;
  std::string log;
  bool operator==(const CloudFailure&) const = default;
  const std::string& description() const { return log; }

  // The failure of a keep whose Cloud call failed.
  static CloudFailure keep(const CloudCallFailure& failure, std::string_view name, std::string_view itemId, bool isFolder,
                           std::int64_t sentBytes, std::int64_t totalBytes, std::int64_t files);
  static CloudFailure keyMissing(const CloudKeyProblem& problem);
  static CloudFailure tooBig(std::string_view name, std::string_view itemId, std::int64_t size,
                             std::optional<std::int64_t> limit);
  // "Halvo Cloud isn't answering right now. ..." with Try now and the given log line.
  static CloudFailure notAnswering(std::string log);
  static std::string retryWords(std::optional<std::int64_t> seconds);
};

std::string_view toString(CloudFailure::Kind kind);
std::string_view toString(CloudFailure::Action action);
// Every case, in declaration order.
const std::array<CloudFailure::Kind, 12>& allCloudFailureKinds();
const std::array<CloudFailure::Action, 8>& allCloudFailureActions();
// The case whose name is the text exactly; none for any other text.
std::optional<CloudFailure::Kind> cloudFailureKindFromString(std::string_view text);
std::optional<CloudFailure::Action> cloudFailureActionFromString(std::string_view text);

inline constexpr std::string_view kCloudNotAnsweringSentence =
    "Halvo Cloud isn't answering right now. Your files are safe, and Halvo tries again soon.";

}  // namespace halvo
