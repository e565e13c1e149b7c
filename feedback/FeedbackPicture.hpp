#pragma once
// A picture the user attaches, made ready to send: PNG and JPEG decoded, shrunk when
// large and encoded again in their own format; anything else is `unreadable` with its
// type's name. These are outside bytes, so their size is checked before decoding.
#include <string>

#include "feedback/FeedbackTypes.hpp"
#include "platform/Bytes.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/Result.hpp"

namespace halvo {

inline constexpr long long kFeedbackPictureMaxPixels = 100'000'000;  // refused before decoding
inline constexpr std::size_t kFeedbackPictureMaxBytes = 4'000'000;   // after shrinking
inline constexpr int kFeedbackPictureLongestSide = 2560;             // pixels, shrunk to

// `name` is the file name shown; its extension is replaced by the encoded type's.
platform::Result<FeedbackPreparedPicture, FeedbackPictureProblem> prepareFeedbackPicture(platform::ByteView data,
                                                                                         const std::string& name);

// The name of a picture type as the user knows it, from its first bytes and then the
// name's extension: "PNG", "JPEG", "TIFF", "HEIC", else the extension upper-cased.
std::string feedbackPictureTypeName(platform::ByteView data, const std::string& name);

// Whether a paste from the pasteboard attaches a picture: never while it holds plain
// text; else PNG, TIFF, JPEG or HEIC data, or a file URL.
bool feedbackPasteboardHasPicture(const platform::Pasteboard& pasteboard);

namespace FeedbackPasteboardType {
inline constexpr std::string_view heic = "public.heic";
}

}  // namespace halvo
