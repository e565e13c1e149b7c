#pragma once
// Files let go on the drop bay's Zeruzi tile: refused at once when the drag holds no file
// or none can be read as text; otherwise read off the main thread, and what gave text
// joins the assistant's context before its tab opens (nothing readable is said later).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "features/assistant/AskZeruziAbout.hpp"

namespace halvo {

inline constexpr std::string_view kZeruziBayRefusalWords = "Zeruzi reads text, PDFs and documents, not that";

struct ZeruziBayDropSeams {
  std::function<void(const std::string&)> toast;  // said at once, as the bay's own toast
  std::function<void(const std::string&)> later;  // said once the reading is over
  std::function<void(const std::string&)> log;
  // Opens the notch on the assistant (once the bay's landing is over).
  std::function<void()> openAssistant;
  // Reads the files and answers on the main thread (AskZeruziAbout::read in the app).
  std::function<void(std::vector<std::string>, std::function<void(AskZeruziAbout::Reading)>)> reader;
};

// Whether the tile took the drop. The reading's answer may come after the notch closed.
bool zeruziBayDrop(const std::shared_ptr<CopilotStore>& copilot, const std::vector<std::string>& files,
                   const ZeruziBayDropSeams& seams);

}  // namespace halvo
