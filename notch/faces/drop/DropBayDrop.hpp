#pragma once
// What a file let go on the drop bay (or handed on by the Shelf's peek) lands on: the
// Shelf, AirDrop, the assistant's reader, Send or Keep in Cloud. Refusals answer false,
// write one "Halvo drop bay: " line and say a short text at once only where the user
// needs it; what ends after the drop was taken is said later.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/assistant/AskZeruziAbout.hpp"
#include "notch/DropWatch.hpp"
#include "notch/NotchTab.hpp"
#include "ui/Events.hpp"

namespace halvo {

class CloudStore;
struct ShelfDrop;

inline constexpr std::string_view kZeruziRefusalWords = "Zeruzi reads text, PDFs and documents, not that";
inline constexpr std::string_view kAirDropNoFileWords = "Only a file can go by AirDrop";
inline constexpr std::string_view kAirDropMissingWords = "AirDrop isn't available on this Mac";
inline constexpr std::string_view kKeepNoFileWords = "Only files can be kept in Cloud";

struct DropBayDrop {
  // The Shelf's own drop (ShelfManager::handleDrop): true when it took something.
  std::function<bool(const ShelfDrop&)> shelf;
  std::shared_ptr<CopilotStore> copilot;
  std::function<bool(const std::vector<std::string>& paths)> airdrop;
  std::function<void(std::vector<std::string>, std::function<void(AskZeruziAbout::Reading)>)> reader;
  std::function<void(const std::string&)> toast;
  // None: what is said later goes through `toast`.
  std::function<void(const std::string&)> later;
  std::function<void(NotchTab)> open;
  bool opensShelf = false;
  CloudStore* cloud = nullptr;

  // `providers` is the drop itself (empty from the peek), `paths` its local files.
  bool land(DropTarget target, const ui::DropPayload& providers, const std::vector<std::string>& paths) const;

 private:
  void sayLater(const std::string& text) const;
};

// Hands files to AirDrop; this desktop has no AirDrop, so it logs and answers false.
bool sendViaAirDrop(const std::vector<std::string>& paths);

}  // namespace halvo
