#pragma once
// The coding agents' values that the notch, the cards and the pages carry: who asks,
// what it asks, and what the face of an agent at work shows. Plain values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "features/agents/TestOutcome.hpp"
#include "platform/Clock.hpp"

namespace halvo {

// Zeruzi Code, Codex, the Copilot command-line tool.
enum class AgentKind { zeruziCode, codex, copilot };

// "Zeruzi Code", "Codex", "Copilot CLI": the raw values, in messages and settings rows.
std::string_view rawValue(AgentKind kind);
// "Zeruzi", "Codex", "Copilot": the short names in headlines and log lines.
std::string_view shortName(AgentKind kind);

struct QuestionOption {
  std::string label{};
  std::string description{};
  bool operator==(const QuestionOption&) const = default;
};

struct Question {
  std::string header{};
  std::string text{};
  bool multiSelect = false;
  std::vector<QuestionOption> options{};
  bool operator==(const Question&) const = default;
};

// The compact body of a permission request.
struct ApprovalDetail {
  struct Field {
    std::string key{};
    std::string value{};
    bool operator==(const Field&) const = default;
  };
  struct Command {
    std::string text{};
    std::optional<std::string> description{};
    bool operator==(const Command&) const = default;
  };
  struct Edit {
    std::string path{};
    std::vector<std::string> removed{};  // up to 3
    std::vector<std::string> added{};    // up to 3
    int removedTotal = 0;
    int addedTotal = 0;
    bool operator==(const Edit&) const = default;
  };
  struct Write {
    std::string path{};
    int lineTotal = 0;
    std::vector<std::string> firstLines{};  // up to 4
    bool operator==(const Write&) const = default;
  };
  struct Fetch {
    std::string address{};
    std::optional<std::string> prompt{};
    bool operator==(const Fetch&) const = default;
  };
  struct Search {
    std::string query{};
    bool operator==(const Search&) const = default;
  };
  struct Fields {
    std::vector<Field> fields{};  // at most 6
    bool operator==(const Fields&) const = default;
  };
  using Body = std::variant<Command, Edit, Write, Fetch, Search, Fields>;

  Body body{Fields{}};
  std::optional<std::string> where_{};
  int commandCut = 0;
  bool operator==(const ApprovalDetail&) const = default;

  // A text's first lines (split at line feeds, empty ones kept) and how many are hidden.
  struct Preview {
    std::vector<std::string> lines{};
    int hidden = 0;
    bool operator==(const Preview&) const = default;
  };
  static Preview previewLines(std::string_view text, std::size_t limit);
};

// What a team rule matches a request by: its kind and the texts of its input.
struct TeamSubject {
  enum class Kind { run, edit, fetch, other };
  Kind kind = Kind::other;
  std::vector<std::string> texts{};
  bool operator==(const TeamSubject&) const = default;
};

struct PendingApproval {
  struct Permission {
    bool operator==(const Permission&) const = default;
  };
  using Kind = std::variant<std::vector<Question>, Permission>;

  std::string id{};
  std::string tool{};
  std::string summary{};
  std::string repo{};
  platform::Clock::WallTime ts{};
  Kind kind{Permission{}};
  std::optional<std::int32_t> termPid{};
  AgentKind agent = AgentKind::zeruziCode;
  std::optional<std::string> transcript{};
  std::optional<ApprovalDetail> detail{};
  std::optional<TeamSubject> subject{};

  bool isQuestion() const { return std::holds_alternative<std::vector<Question>>(kind); }
  const std::vector<Question>* questions() const { return std::get_if<std::vector<Question>>(&kind); }
  bool operator==(const PendingApproval&) const = default;
};

// The face of an agent working on after an answer.
struct AgentWorking {
  struct State {
    enum class Kind { done, sent, allowed, denied, working };
    Kind kind = Kind::working;
    int filesChanged = 0;  // done
    std::string label() const;
    bool operator==(const State&) const = default;
  };
  struct Step {
    enum class Kind { edit, run, prose };
    Kind kind = Kind::prose;
    std::string object{};
    std::optional<TestOutcome> outcome{};
    // A step from one line of the agent's output.
    static Step fromLine(std::string_view line);
    bool operator==(const Step&) const = default;
  };
  AgentKind agent = AgentKind::zeruziCode;
  std::string repo{};
  State state{};
  std::vector<Step> steps{};
  bool operator==(const AgentWorking&) const = default;
};

// A waiting prompt as its live activity carries it.
struct AgentPrompt {
  PendingApproval prompt{};
  int waiting = 1;
  bool operator==(const AgentPrompt&) const = default;
};

// An answer to a question card: per question the chosen option indices and a typed text.
struct AgentAnswer {
  std::vector<std::vector<int>> indices{};
  std::vector<std::optional<std::string>> texts{};
  bool operator==(const AgentAnswer&) const = default;
};

}  // namespace halvo
