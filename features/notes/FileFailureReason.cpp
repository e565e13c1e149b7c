#include "features/notes/FileFailureReason.hpp"

#include <cerrno>

namespace halvo {

std::string fileFailureReason(const std::error_code& error) {
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case EPERM:
      case EACCES: return "permission denied";
      case ENOENT: return "the folder is missing";
      case ENOSPC: return "the disk is full";
      case EROFS: return "the disk is read-only";
      default: break;
    }
  }
  // The description reads inside a sentence of ours: no dots or spaces at its ends.
  std::string words = error.message();
  const auto first = words.find_first_not_of(". ");
  if (first == std::string::npos) return {};
  return words.substr(first, words.find_last_not_of(". ") - first + 1);
}

}  // namespace halvo
