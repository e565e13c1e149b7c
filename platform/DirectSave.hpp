#pragma once
// Where a direct-save receiver (XDND's XdndDirectSave0) wants a dragged-out file: the
// URI it wrote back, checked before anything is written. Only a local file URI, in a
// folder that exists and may be written, with no ".." and valid UTF-8, is taken; the
// file keeps the name the drag offered (the receiver chooses the folder), with a number
// added when that name is taken.
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform {

// At most this many bytes of a receiver's answer are read.
inline constexpr std::size_t kDirectSaveAnswerBytes = 4096;

struct DirectSaveTarget {
  std::optional<std::string> path;  // where to write; none: refused
  std::string refusal;              // why, for the one log line
};

// `named` is the receiver's URI, `offeredName` the file name the drag offered and
// `hostName` this computer's name (a URI may name it as its host).
DirectSaveTarget directSaveTarget(std::string_view named, std::string_view offeredName, std::string_view hostName);

// A file name safe to write: the last part of `name`, with control characters dropped;
// "file" when nothing is left or it is "." or "..".
std::string safeFileName(std::string_view name);

}  // namespace halvo::platform
