#pragma once
// The assistant's engine at launch: the shared session asks the user's zeruzi tool, the
// context store's probe looks for the tool off the main loop, and the open notch's
// Zeruzi screen shows the session.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pager/WidgetKind.hpp"
#include "features/agents/Quota.hpp"
#include "features/assistant/DictationLanguage.hpp"

#include "ui/View.hpp"

namespace halvo {

namespace platform {
class Executor;
class RunLoop;
class SerialQueue;
class Screens;
class PointerMonitor;
class WindowSystem;
class Pasteboard;
class UserDefaults;
class AudioRecording;
}  // namespace platform
namespace ui {
class PanelHost;
}  // namespace ui
class ZeruziSession;
class CopilotStore;
class ZeruziCodeClient;
class RemindersStore;
class QuickNotesStore;
class MeetingManager;
class PrompterPresenter;
class PrompterStore;
class LiveActivityCoordinator;
class ListeningActivityProvider;
struct ZeruziDesk;

namespace app {

class ZeruziWiring {
 public:
  // Where confirmed actions go; each may be absent (its actions then fail with a reason).
  struct Stores {
    std::shared_ptr<RemindersStore> reminders;
    std::shared_ptr<QuickNotesStore> notes;
    std::shared_ptr<MeetingManager> meetings;
  };
  // Where the prompter's strip window goes; none: Present does nothing.
  struct Desk {
    platform::WindowSystem* windows = nullptr;
    platform::Screens* screens = nullptr;
    // Where the pointer is: the strip comes down on the screen under it.
    platform::PointerMonitor* pointer = nullptr;
    // Closes every open notch panel before the strip comes down.
    std::shared_ptr<std::function<void()>> closePanels;
    // The clipboard the answer is copied to and the invite offers from; none: neither.
    platform::Pasteboard* pasteboard = nullptr;
    // Where the model choice is kept; none: it lasts for this launch.
    platform::UserDefaults* defaults = nullptr;
    // Where the presented scripts are kept; empty: they are not kept.
    std::filesystem::path scriptsFile;
    using Chosen = std::function<void(std::vector<std::filesystem::path>)>;
    // An open panel for several files; none: picking adds nothing.
    std::function<void(Chosen)> chooseFiles;
    std::function<void(const std::string& url)> openURL;
    // The subscription's usage windows (read while the screen draws, so it follows them).
    std::function<std::optional<UsageBridge::Limits>()> usage;
    // An opener bound to the notch showing the assistant's screen (the one that came on last).
    std::function<std::function<void(const std::string& widgetId)>()> openerHere;
    // What dictation and the voice follower listen with; none: the environment's languages
    // and the installed models, and the sound server's default input.
    std::optional<DictationLanguage::Inputs> speech;
    std::function<std::unique_ptr<platform::AudioRecording>()> microphone;
    // Where the listening and done activities show; none: they don't.
    std::shared_ptr<LiveActivityCoordinator> activities;
  };
  // The probes run on a queue over `pool`.
  ZeruziWiring(platform::RunLoop& loop, platform::Executor& pool, std::shared_ptr<ZeruziSession> session,
               std::shared_ptr<CopilotStore> copilot, Stores stores, Desk desk);
  ~ZeruziWiring();
  ZeruziWiring(const ZeruziWiring&) = delete;
  ZeruziWiring& operator=(const ZeruziWiring&) = delete;

  ui::View screen() const;
  // The dashboard's assistant widget over the same session and desk.
  ui::View widget(WidgetSize size) const;
  // The assistant tabs' page; `closePanel` closes the notch it is on (none: every open one).
  ui::View quickAI(std::function<void()> closePanel, bool reduceMotion) const;
  const std::shared_ptr<PrompterPresenter>& prompter() const { return prompter_; }
  // The listening activity over the session, from the launch's step on (once).
  void startListening();
  const std::shared_ptr<PrompterStore>& scripts() const { return scripts_; }
  // Whether the client's search finds the tool, for the first-run and setup agent checks;
  // any thread, may take seconds. False once the wiring is gone.
  std::function<bool()> toolPresent() const;

 private:
  ZeruziDesk desk() const;
  std::shared_ptr<ZeruziSession> session_;
  std::shared_ptr<CopilotStore> copilot_;
  std::shared_ptr<ZeruziCodeClient> client_;
  // Declared after the client: goes first, so no probe outlives it.
  std::unique_ptr<platform::SerialQueue> probes_;
  // The files the picker chose are read here, in the order chosen.
  std::unique_ptr<platform::SerialQueue> reads_;
  Desk desk_;
  std::shared_ptr<QuickNotesStore> notes_;
  std::unique_ptr<ui::PanelHost> strip_;
  std::shared_ptr<PrompterPresenter> prompter_;
  std::shared_ptr<PrompterStore> scripts_;
  std::unique_ptr<ListeningActivityProvider> listening_;
  platform::RunLoop& loop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct DesktopBuild;

// The assistant's session asks the zeruzi tool; its widget's screen and both assistant tabs
// show the session, its file panel pins the open notch (none without the stage's session).
void wireZeruziDesk(DesktopBuild& b);
// The assistant widget over the assistant's own session and desk.
void wireZeruziWidget(DesktopBuild& b);
// The files let go on the Zeruzi tile are read in the order let go.
void wireAskZeruzi(DesktopBuild& b);
// The assistant's doors into the made notches and its prompter's ask strip.
void wireZeruziNotchDoors(DesktopBuild& b);

}  // namespace app
}  // namespace halvo
