#pragma once
// What a permission request's tool call wants, in a well: the command, the file with its
// removed and added lines, the new file's first lines, the address, the query or the
// input fields. Everything here is the agent's text, drawn plain.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "ui/View.hpp"

namespace halvo {

// A path as the well shows it: "~" for the home folder, relative to the working folder
// when it lies inside it.
std::string wellDisplayPath(const std::string& path, const std::optional<std::string>& folder,
                            const std::string& home);
// Scheme with "://", host, rest.
std::array<std::string, 3> splitFetchAddress(const std::string& address);
// "mcp__server__" and "tool" for an MCP tool; otherwise no head.
std::pair<std::string, std::string> splitToolName(const std::string& tool);
std::vector<std::string> paddedFieldKeys(const std::vector<ApprovalDetail::Field>& fields);
// "+3 −5".
std::string editCountText(int added, int removed);
// "3 more lines", "1 more line".
std::string moreLinesText(int n);

struct AllowWell {
  PendingApproval approval;
  std::string home;  // the home folder, for "~"
  bool operator==(const AllowWell&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The well's two diff colours.
ui::Color addedGreen();
ui::Color removedRed();

}  // namespace halvo
