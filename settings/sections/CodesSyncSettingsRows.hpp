#pragma once
// The codes section's "Sync" group: the sync switch with its turn-off confirmation, the
// recovery key and a new one, the Macs in the sync with removing one, and the sync's
// problems. Every change goes through the codes sync model; turning sync on happens on
// the codes page of the notch.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codes/CodesSyncScreenModel.hpp"
#include "platform/UserLocale.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodesSyncSettingsWording {
  std::string syncRow;
  std::string syncRowDetail;
  std::string removeSentence;
  std::string footer;
  std::optional<std::string> thisMacDetail;
  bool operator==(const CodesSyncSettingsWording&) const = default;
  // The codes section's words.
  static CodesSyncSettingsWording codes();
};

// Turning on, resuming or on.
bool codesSyncActive(const CodesSyncState& state);
// The turn-off confirmation's message for the number of other Macs in the sync.
std::string codesSyncTurnOffMessage(std::size_t otherMacs);
// `iphone` for a name with "iPhone" in any case (by the language's rules: the user's unless
// given), else `laptop`.
Glyph codesDeviceGlyph(const std::string& name, std::string_view locale);
inline Glyph codesDeviceGlyph(const std::string& name) { return codesDeviceGlyph(name, platform::userLocale()); }

// A new recovery key waiting to be put in use: its groups, copy, save and print, and
// "Use the new key" once the person ticked that it is saved. The flags are the rows'.
struct CodesNewKeyPanel {
  std::shared_ptr<CodesSyncModel> sync;
  CodesRecoveryKey key;
  ui::State<bool> saved, copied, wroteFile, printed;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSyncSettingsRows {
  std::shared_ptr<CodesSyncModel> sync;
  CodesSyncSettingsWording wording = CodesSyncSettingsWording::codes();
  bool leadingRule = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesSyncSettingsGroup {
  std::shared_ptr<CodesSyncModel> sync;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
