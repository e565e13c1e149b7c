#include "widgets/dev/ZeruziWidget.hpp"
#include "app/ZeruziWiring.hpp"

#include <chrono>

#include "features/assistant/screens/ListeningActivity.hpp"
#include "features/assistant/AskZeruziAbout.hpp"
#include "features/assistant/SpeechDictation.hpp"
#include "features/assistant/SpeechFollower.hpp"
#include "features/assistant/PrompterStore.hpp"
#include "features/assistant/ZeruziCodeClient.hpp"
#include "features/assistant/actions/CopilotExecutor.hpp"
#include "pager/WidgetKind.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "features/assistant/PrompterPresenter.hpp"
#include "features/assistant/screens/CovertStrip.hpp"
#include "features/assistant/screens/QuickAIView.hpp"
#include "features/assistant/screens/ZeruziScreen.hpp"
#include "pager/NotchTab.hpp"
#include "platform/AudioInputLevel.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/SerialQueue.hpp"
#include "ui/PanelHost.hpp"

namespace halvo::app {

ZeruziWiring::ZeruziWiring(platform::RunLoop& loop, platform::Executor& pool, std::shared_ptr<ZeruziSession> session,
                           std::shared_ptr<CopilotStore> copilot, Stores stores, Desk desk)
    : session_(std::move(session)),
      copilot_(std::move(copilot)),
      client_(std::make_unique<ZeruziCodeClient>(loop, ZeruziEnvironment::ofThisProcess(),
                                                 [&loop] { return loop.clock().wallNow(); })),
      probes_(std::make_unique<platform::SerialQueue>("halvo.zeruzi-probe", pool)),
      reads_(std::make_unique<platform::SerialQueue>("halvo.zeruzi-reads", pool)),
      desk_(std::move(desk)),
      notes_(stores.notes),
      loop_(loop) {
  // The strip hangs under the top edge of the screen under the pointer (else the main
  // screen), in the middle, above everything.
  PrompterPresenter::Surface surface;
  surface.show = [this, &loop](double height) {
    platform::Rect frame{200, 200, PrompterPresenter::kWidth, height};
    if (desk_.screens) {
      auto screen = desk_.pointer ? desk_.screens->screenAt(desk_.pointer->location()) : std::nullopt;
      if (!screen) screen = desk_.screens->mainScreen();
      const auto all = desk_.screens->screens();
      if (!screen && !all.empty()) screen = all.front();
      if (screen)
        // Program coordinates count up from the bottom: the top edge is the visible frame's maxY.
        frame = {screen->frame.midX() - PrompterPresenter::kWidth / 2, screen->visibleFrame.maxY() - height - 2,
                 PrompterPresenter::kWidth, height};
    }
    if (strip_) {
      strip_->setFrame(frame);
      strip_->panel().orderFront();
      return;
    }
    if (!desk_.windows) return;
    platform::PanelOptions options;
    options.frame = frame;
    options.name = "Halvo prompter";
    // The speed bar's drag holds while the left button is down, as the pointer says.
    ui::EnvValues environment;
    if (desk_.pointer)
      environment.setObject(std::shared_ptr<platform::PointerMonitor>(std::shared_ptr<void>(), desk_.pointer));
    strip_ = std::make_unique<ui::PanelHost>(*desk_.windows, options, ui::View(CovertStrip{prompter_, session_, notes_}), loop,
                                             60, std::move(environment));
    strip_->panel().orderFront();
  };
  surface.hide = [this] {
    if (strip_) strip_->panel().orderOut();
    strip_.reset();
  };
  prompter_ = std::make_shared<PrompterPresenter>(loop, std::move(surface));
  if (!desk_.scriptsFile.empty()) scripts_ = std::make_shared<PrompterStore>(desk_.scriptsFile, loop);
  // Dictation and the voice follower each record their own stream, recognised on the device.
  // Each listener has its own recogniser: one decodes a single task at a time.
  const auto speech = [this] { return desk_.speech ? *desk_.speech : DictationLanguage::Inputs::live(); };
  const auto microphone = [this](const char* name) -> std::unique_ptr<platform::AudioRecording> {
    return desk_.microphone ? desk_.microphone() : platform::AudioRecording::pulse(name);
  };
  prompter_->follower = std::make_shared<SpeechFollower>(loop, speech(), microphone("Follow my voice"));
  if (!session_) return;
  session_->dictation = std::make_shared<SpeechDictation>(loop, speech(), microphone("Zeruzi's mic"));
  prompter_->closeMic = [weak = std::weak_ptr<ZeruziSession>(session_)] {
    if (auto s = weak.lock()) s->setVoiceMode(false);
  };
  session_->copilot = copilot_;
  session_->engine = zeruziToolEngine(*client_);
  session_->now = [&loop] {
    return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count();
  };
  // "Do it" files through the program's own stores; an open goes to the widget's tab.
  session_->executor = [stores, &loop, weak = std::weak_ptr<ZeruziSession>(session_)](
                           const std::vector<CopilotAction>& actions) {
    CopilotExecutor e;
    e.reminders = stores.reminders.get();
    e.notes = stores.notes.get();
    e.meetings = stores.meetings.get();
    e.now = [&loop] { return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count(); };
    // The assistant screen's own notch when a screen set the opener, else the module's tab.
    auto s = weak.lock();
    if (s && (s->openWidget || s->openModule))
      e.openWidget = [weak](const std::string& id) {
        auto live = weak.lock();
        if (!live) return;
        if (live->openWidget) {
          live->openWidget(id);
          return;
        }
        const auto kind = widgetKindFromString(id);
        if (kind && live->openModule) live->openModule(tab(*kind));
      };
    return e.run(actions);
  };
  if (!copilot_) return;
  copilot_->keepModelIn(desk_.defaults);
  copilot_->now = session_->now;
  // A missing tool costs one search a minute (the client remembers); found stays found.
  copilot_->probe = [this, &loop, weak = std::weak_ptr<bool>(alive_)](std::function<void(bool)> answer) {
    if (weak.expired()) return;
    platform::runThenPost(
        *probes_, [client = client_.get()] { return client->resolve().has_value(); }, loop,
        [weak, answer = std::move(answer)](bool there) {
          if (!weak.expired() && answer) answer(there);
        });
  };
}

void ZeruziWiring::startListening() {
  if (listening_ || !session_ || !desk_.activities) return;
  listening_ = std::make_unique<ListeningActivityProvider>(loop_, desk_.activities, session_);
}

ZeruziWiring::~ZeruziWiring() {
  alive_.reset();
  listening_.reset();
  if (session_) {
    session_->setVoiceMode(false);
    session_->dictation.reset();
  }
  if (scripts_) scripts_->flushOnTerminate();
  strip_.reset();
  probes_.reset();
  reads_.reset();
  if (session_) session_->engine = {};
  client_.reset();
}

ZeruziDesk ZeruziWiring::desk() const {
  ZeruziDesk d;
  std::weak_ptr<PrompterPresenter> prompter = prompter_;
  std::weak_ptr<bool> alive = alive_;
  if (auto* pasteboard = desk_.pasteboard) {
    d.clipboard = [pasteboard] {
      // Another program's new copy is asked for as its answers come: a later look has it.
      pasteboard->whenRead([] {});
      return zeruzireading::clipboardText(*pasteboard);
    };
    d.copy = [pasteboard](const std::string& text) { (void)pasteboard->setString(text); };
  }
  if (auto choose = desk_.chooseFiles)
    d.pickFiles = [choose, &loop = loop_, reads = reads_.get(), alive](const std::shared_ptr<CopilotStore>& store,
                                                                         std::function<void(const std::vector<std::string>&)> unread) {
      std::weak_ptr<CopilotStore> weak = store;
      choose([weak, &loop, reads, alive, unread](std::vector<std::filesystem::path> chosen) {
        if (chosen.empty() || alive.expired()) return;  // cancelled: nothing changes
        std::vector<std::string> paths;
        for (const auto& p : chosen) paths.push_back(p.string());
        AskZeruziAbout::read(
            std::move(paths), *reads, loop,
            [weak, unread](AskZeruziAbout::Reading r) {
              auto s = weak.lock();
              if (!s) return;
              s->addContexts(r.items, r.failed, "the file picker");
              if (unread) unread(r.failed);
            },
            AskZeruziAbout::Documents::plainTextAfter);
      });
    };
  d.openURL = desk_.openURL;
  d.goCovert = [prompter] {
    if (auto p = prompter.lock()) p->presentAsk();
  };
  // An answer read under the camera is shown, not added to the stored scripts.
  d.present = [prompter](PrompterStore::Script script) {
    if (auto p = prompter.lock()) p->present(std::move(script.body));
  };
  d.openWidget = [weak = std::weak_ptr<ZeruziSession>(session_)](const std::string& id) {
    auto s = weak.lock();
    const auto kind = widgetKindFromString(id);
    if (s && kind && s->openModule) s->openModule(tab(*kind));
  };
  d.closePanel = [close = desk_.closePanels] {
    if (close && *close) (*close)();
  };
  d.usage = desk_.usage;
  d.openerHere = desk_.openerHere;
  return d;
}

ui::View ZeruziWiring::widget(WidgetSize size) const { return ui::View(ZeruziWidget{size, session_, desk()}); }

ui::View ZeruziWiring::screen() const {
  ZeruziScreen screen;
  screen.session = session_;
  screen.notes = notes_;
  screen.desk = desk();
  return ui::View(screen);
}

ui::View ZeruziWiring::quickAI(std::function<void()> closePanel, bool reduceMotion) const {
  QuickAIView page;
  page.session = session_;
  page.notes = notes_;
  page.desk = desk();
  if (closePanel) page.desk.closePanel = std::move(closePanel);
  page.reduceMotion = reduceMotion;
  // An answer's module chip opens that module through the session's opener.
  page.moduleLink = [weak = std::weak_ptr<ZeruziSession>(session_)](const std::string& id) -> std::optional<QuickAIModuleLink> {
    const auto kind = widgetKindFromString(id);
    if (!kind) return std::nullopt;
    const auto module = tab(*kind);
    return QuickAIModuleLink{moduleTitle(module), moduleIconPaths(module), [weak, module] {
                               if (auto s = weak.lock(); s && s->openModule) s->openModule(module);
                             }};
  };
  return ui::View(page);
}

}  // namespace halvo::app
