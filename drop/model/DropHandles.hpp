#pragma once
// Handles (name#tag): the name rule, typed text made a handle, the look-alike key that
// catches names imitating a friend's, and the small pure rules beside them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/model/DropRecords.hpp"

namespace halvo {

enum class DropHandleProblem { notAHandle, nameShape };

namespace DropHandles {
inline constexpr std::string_view kSeparators = "._-";
inline constexpr std::size_t kNameLeastCharacters = 2;
inline constexpr std::size_t kNameMostCharacters = 20;
inline constexpr std::int64_t kTagLeast = 1000;
inline constexpr std::int64_t kTagMost = 9999;

// 2 to 20 of a-z, 0-9 and . _ -; no separator first, last or beside another. The caller
// lowercases first.
bool isValidName(std::string_view name);
// Trimmed text of exactly one "#", a valid lowercased name and a four-digit tag 1000-9999.
std::optional<DropHandle> parse(std::string_view text);
// Lowercased, separators dropped, look-alike characters folded, then "rn" -> "m", "vv" -> "w".
std::string lookalikeKey(std::string_view name);
}  // namespace DropHandles

// The friend a request's sender imitates: the service's own finding, else the first
// confirmed friend of another handle whose name folds to the same key.
std::optional<DropHandle> dropRequestLookalike(const DropRequest& request, const std::vector<DropFriend>& friends);
std::vector<DropPerson> dropGroupMembersExcept(const DropGroup& group, std::string_view personId);
// A name another system's opener may run whatever its kind says (".jar", ".exe", ".msi",
// ".bat", launchers, scripts, AppImages), by its last extension, case aside.
bool dropNameRunsCode(std::string_view name);
// A media type that names a program, a launcher, a package or a script.
bool dropMimeRunsCode(std::string_view mime);

}  // namespace halvo
