/*
 * Joins the assistant's session to the prompter strip, dictation, the tool client, the program's
 * stores and the desktop. The constructor fills the callbacks of the session and the copilot
 * store, and desk() packs the desktop's abilities for the views. wireZeruziDesk creates the wiring
 * and chains it into the screen and module seams; the widget and notch steps build on what it
 * leaves in the DesktopBuild. Slow lookups and file reads run on serial queues, and a shared alive
 * flag lets answers that arrive after destruction be dropped.
 */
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
#include "app/DesktopBuild.hpp"
#include "app/AgentsWiring.hpp"
#include "app/NotchPanelHold.hpp"
#include "desktop/DesktopFiles.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "features/assistant/screens/ZeruziHooks.hpp"
#include "codes/CodesModelSeams.hpp"
#include "notch/DisplayChoice.hpp"
#include "notch/WindowManager.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"

namespace halvo::app {

// Without a session only the prompter, its scripts and its voice follower are set up. Without a
// copilot store the session is still wired, but nothing probes for the tool on the store's behalf.
ZeruziWiring::ZeruziWiring(platform::RunLoop& loop, platform::Executor& pool, std::shared_ptr<ZeruziSession> session,
                           std::shared_ptr<CopilotStore> copilot, Stores stores, Desk desk)
    : session_(std::move(session)),
      copilot_(std::move(copilot)),
      client_(std::make_shared<ZeruziCodeClient>(loop, ZeruziEnvironment::ofThisProcess(),
                                                 [&loop] { return loop.clock().wallNow(); })),
      probes_(std::make_unique<platform::SerialQueue>("halvo.zeruzi-probe", pool)),
      reads_(std::make_unique<platform::SerialQueue>("halvo.zeruzi-reads", pool)),
      desk_(std::move(desk)),
      notes_(stores.notes),
      loop_(loop) {
  // The strip hangs under the top edge of the screen under the pointer (without a pointer,
  // the main screen), in the middle, above everything.
  PrompterPresenter::Surface surface;
  surface.show = [this, &loop](double height) {
    std::optional<platform::Screen> screen;
    if (desk_.screens) {
      if (desk_.pointer) screen = DisplayInfo::screenUnderPointer(*desk_.screens, desk_.pointer->location());
      if (!screen) screen = desk_.screens->mainScreen();
      const auto all = desk_.screens->screens();
      // The first listed screen is the last resort, for when neither the pointer nor the main
      // screen gives one.
      if (!screen && !all.empty()) screen = all.front();
    }
    // This fixed spot serves only a first show with no screen. Otherwise the strip is centred:
    // under a visible top edge at 1055, a strip 200 high gets y = 1055 - 200 - 2 = 853, which
    // leaves a gap of 2 above it.
    platform::Rect frame{200, 200, PrompterPresenter::kWidth, height};
    if (screen)
      // Program coordinates count up from the bottom: the top edge is the visible frame's maxY.
      frame = {screen->frame.midX() - PrompterPresenter::kWidth / 2, screen->visibleFrame.maxY() - height - 2,
               PrompterPresenter::kWidth, height};
    // A strip that is already up is resized and raised, not rebuilt, so a change of height keeps
    // the same panel and view.
    if (strip_) {
      // With every screen gone the strip stays where it was rather than jumping to the fallback spot.
      if (screen) strip_->setFrame(frame);
      strip_->panel().orderFront();
      return;
    }
    if (!desk_.windows) return;
    platform::PanelOptions options;
    options.frame = frame;
    options.name = "Halvo prompter";
    // The speed bar's drag holds while the left button is down, as the pointer says.
    ui::EnvValues environment;
    // The empty owner makes a shared pointer that refers to the monitor without owning it. The
    // environment takes a shared object, but the monitor belongs to the desktop and has to outlive
    // the strip.
    if (desk_.pointer)
      environment.setObject(std::shared_ptr<platform::PointerMonitor>(std::shared_ptr<void>(), desk_.pointer));
    // prompter_ is read here when show runs, not when the closure is made: the constructor assigns
    // it only after the surface is complete.
    strip_ = std::make_unique<ui::PanelHost>(*desk_.windows, options, ui::View(CovertStrip{prompter_, session_, notes_}), loop,
                                             60, std::move(environment));
    strip_->panel().orderFront();
  };
  surface.hide = [this] {
    // The strip is destroyed as well as hidden, so the next show builds a new one and picks its
    // screen afresh.
    if (strip_) strip_->panel().orderOut();
    strip_.reset();
  };
  prompter_ = std::make_shared<PrompterPresenter>(loop, std::move(surface));
  // An empty path means no stored scripts: scripts_ stays null, and the destructor checks for
  // that.
  if (!desk_.scriptsFile.empty()) scripts_ = std::make_shared<PrompterStore>(desk_.scriptsFile, loop);
  // Dictation and the voice follower each record their own stream, recognised on the device.
  // Each listener has its own recogniser: one decodes a single task at a time.
  const auto speech = [this] { return desk_.speech ? *desk_.speech : DictationLanguage::Inputs::live(); };
  // A desk with its own microphone factory decides the recording. The name reaches only the
  // PulseAudio fallback.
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
    // A new executor is built for each run. Its plain pointers stay valid because the closure
    // holds the stores by shared pointer.
    CopilotExecutor e;
    e.reminders = stores.reminders.get();
    e.notes = stores.notes.get();
    e.meetings = stores.meetings.get();
    e.now = [&loop] { return std::chrono::duration<double>(loop.clock().wallNow().time_since_epoch()).count(); };
    // The assistant screen's own notch when a screen set the opener, else the module's tab.
    auto s = weak.lock();
    // The opener is set only if the session has some way to open at this moment. The session is
    // looked up again when the opener runs, since it may have gone by then.
    if (s && (s->openWidget || s->openModule))
      e.openWidget = [weak](const std::string& id) {
        auto live = weak.lock();
        if (!live) return;
        if (live->openWidget) {
          live->openWidget(id);
          return;
        }
        // An id that names no widget kind opens nothing.
        const auto kind = widgetKindFromString(id);
        if (kind && live->openModule) live->openModule(tab(*kind));
      };
    return e.run(actions);
  };
  if (!copilot_) return;
  copilot_->keepModelIn(desk_.defaults);
  // This copies the session's clock function, so it has to come after session_->now is assigned.
  copilot_->now = session_->now;
  // A missing tool costs one search a minute (the client remembers); found stays found.
  copilot_->probe = [this, &loop, weak = std::weak_ptr<bool>(alive_)](std::function<void(bool)> answer) {
    // Once the wiring is gone the caller gets no answer at all: the queue is reached through
    // `this`, which no longer exists.
    if (weak.expired()) return;
    // The lookup runs on the probe queue and its answer is posted back to the loop. The job uses a
    // plain client pointer, which is why the destructor drops the queue before the client.
    platform::runThenPost(
        *probes_, [client = client_.get()] { return client->resolve().has_value(); }, loop,
        [weak, answer = std::move(answer)](bool there) {
          if (!weak.expired() && answer) answer(there);
        });
  };
}

void ZeruziWiring::startListening() {
  // Repeated calls do nothing once listening has begun. A call without a session or an activities
  // store leaves it unstarted.
  if (listening_ || !session_ || !desk_.activities) return;
  listening_ = std::make_unique<ListeningActivityProvider>(loop_, desk_.activities, session_);
}

// The order matters. The alive flag goes first, so answers still on their way are ignored. The
// session is shared and may live on, so voice mode is switched off and the dictation taken back.
// The queues go before the client their jobs may use, and the session's engine, built over that
// client, is cleared before the client is released.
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

std::function<bool()> ZeruziWiring::toolPresent() const {
  // The weak hold lets this function outlive the wiring, after which it answers false. The lookup
  // runs on the calling thread, unlike the copilot store's probe, which goes through a queue.
  return [client = std::weak_ptr<ZeruziCodeClient>(client_)] {
    auto c = client.lock();
    return c && c->resolve().has_value();
  };
}

// Each call builds a new record for one view. Its closures hold the prompter and session weakly,
// so a view that keeps the record does not keep those alive. Abilities the desktop lacks are left
// empty for the view to test.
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
      // The store is held weakly because the chooser can stay open for a long time, and a choice
      // made after the store has gone is dropped.
      std::weak_ptr<CopilotStore> weak = store;
      choose([weak, &loop, reads, alive, unread](std::vector<std::filesystem::path> chosen) {
        // The alive test also guards `reads`, a plain pointer to a queue that the destructor frees
        // and that must not be used after it.
        if (chosen.empty() || alive.expired()) return;  // cancelled: nothing changes
        std::vector<std::string> paths;
        for (const auto& p : chosen) paths.push_back(p.string());
        AskZeruziAbout::read(
            std::move(paths), *reads, loop,
            [weak, unread](AskZeruziAbout::Reading r) {
              auto s = weak.lock();
              if (!s) return;
              s->addContexts(r.items, r.failed, "the file picker");
              // The callback gets the list of failures after each reading, also when that list is
              // empty.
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
  // closePanels is a shared slot read at each call, so a function put into it after this record
  // was built is still the one used.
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
  // A closer given by the caller replaces the desk's general one, so the page closes its own notch
  // and not whatever the shared slot closes.
  if (closePanel) page.desk.closePanel = std::move(closePanel);
  page.reduceMotion = reduceMotion;
  // An answer's module chip opens that module through the session's opener.
  page.moduleLink = [weak = std::weak_ptr<ZeruziSession>(session_)](const std::string& id) -> std::optional<QuickAIModuleLink> {
    // An id that matches no kind gets no chip. For a known one the title and icons are fixed here,
    // while the session is looked up only on the click.
    const auto kind = widgetKindFromString(id);
    if (!kind) return std::nullopt;
    const auto module = tab(*kind);
    return QuickAIModuleLink{moduleTitle(module), moduleIconPaths(module), [weak, module] {
                               if (auto s = weak.lock(); s && s->openModule) s->openModule(module);
                             }};
  };
  return ui::View(page);
}

void wireZeruziDesk(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& given = b.given;
  auto& seams = b.seams;
  // With no session in the feeds nothing below is set up, and the later widget step finds no
  // wiring and returns too.
  if (!seams.moduleFeeds || !seams.moduleFeeds->zeruzi) return;
  auto zeruziNotches = b.zeruziNotches;
  // The slot is made only if no earlier step made one, so all holders share the same function.
  if (!b.closeOpenPanels) b.closeOpenPanels = std::make_shared<std::function<void()>>();
  // Kept by the screen seam, which the notches hold: it goes with them, before the display.
  ZeruziWiring::Desk zeruziDesk;
  zeruziDesk.windows = d.display ? &d.display->windows() : nullptr;
  zeruziDesk.screens = d.display ? &d.display->screens() : nullptr;
  zeruziDesk.pointer = d.display ? &d.display->pointer() : nullptr;
  zeruziDesk.closePanels = b.closeOpenPanels;
  zeruziDesk.pasteboard = d.display ? &d.display->pasteboard() : nullptr;
  zeruziDesk.defaults = &b.defaults;
  zeruziDesk.scriptsFile = platform::Paths::fromEnvironment().applicationSupport() / "prompter-scripts.json";
  if (d.display) {
    auto* workspace = &d.display->workspace();
    zeruziDesk.openURL = [workspace](const std::string& url) { (void)workspace->open(url); };
    // The desktop's open panel; the open notch stays open while it is up.
    auto chooser = given.files ? given.files->forCaller({"Halvo Zeruzi", true}) : nullptr;
    if (chooser) zeruziDesk.chooseFiles = [chooser, notches = zeruziNotches](ZeruziWiring::Desk::Chosen done) {
      // The open notch is found when the chooser is asked for, not at wiring time. Its hold is
      // taken before the chooser appears and released before the files are passed on.
      auto n = notches->lock();
      auto c = n ? n->openController() : nullptr;
      auto release = app::holdPinnedOpen(c ? c->vm() : nullptr);
      FileFilter documents{"Documents", {}};
      // Extensions become name patterns, so "txt" would be added as "*.txt".
      for (auto ext : kCopilotPickExtensions) documents.patterns.push_back("*." + std::string(ext));
      for (auto type : kCopilotPickMediaTypes) documents.mimeTypes.emplace_back(type);
      chooser->chooseMany(std::string(kCopilotPickMessage), std::string(kCopilotPickButton), {std::move(documents)},
                          [release, done](platform::FileChoice chosen) {
                            if (release) release();
                            done(std::move(chosen.files));
                          });
    };
  }
  // The answer's widgets open on the notch that shows the assistant's screen.
  zeruziDesk.openerHere = [notches = zeruziNotches]() -> std::function<void(const std::string&)> {
    auto n = notches->lock();
    if (!n) return nullptr;
    std::shared_ptr<NotchViewModel> showing;
    // If several notches show the assistant's screen, the last one in the list is taken.
    for (const auto& vm : n->allViewModels()())
      if (vm->shellSurface() == ShellSurface::screen(WidgetKind::zeruzi)) showing = vm;
    // An empty function tells the caller that no notch shows the screen, so there is no opener
    // here.
    if (!showing) return nullptr;
    return [weak = std::weak_ptr<NotchViewModel>(showing)](const std::string& id) {
      auto vm = weak.lock();
      const auto kind = widgetKindFromString(id);
      if (vm && kind) (void)vm->openTab(*kind);
    };
  };
  zeruziDesk.activities = given.activities;
  if (auto* agents = given.agents)
    zeruziDesk.usage = [agents] {
      (void)agents->monitor().revision();  // read, so the screen draws again when it changes
      return agents->monitor().usage();
    };
  // The desk is moved in, so its members all have to be filled before this point.
  auto zeruziWiring = std::make_shared<ZeruziWiring>(
      loop, b.offLoop, seams.moduleFeeds->zeruzi, seams.moduleFeeds->copilot,
      ZeruziWiring::Stores{given.reminders, given.quickNotes, given.meetings}, std::move(zeruziDesk));
  b.zeruziPrompter = zeruziWiring->prompter();
  b.zeruziForWidget = zeruziWiring;
  // The weak hold keeps this launch hook from prolonging the wiring's life; a call after the
  // wiring has gone does nothing.
  d.startListening = [weak = std::weak_ptr<ZeruziWiring>(zeruziWiring)] {
    if (auto w = weak.lock()) w->startListening();
  };
  // The earlier seam is kept as `inner` and answers for the other kinds. This closure and the
  // module one below hold the wiring strongly, so it lives at least as long as they do.
  seams.screen = [inner = seams.screen, zeruzi = zeruziWiring](WidgetKind kind) -> std::optional<ui::View> {
    if (kind == WidgetKind::zeruzi) return zeruzi->screen();
    return inner ? inner(kind) : std::nullopt;
  };
  // Both assistant tabs show the assistant's page; its Go covert and Present close its own notch.
  seams.moduleBody = [inner = seams.moduleBody, zeruzi = zeruziWiring, reduce = b.services.reduceMotion](
                         NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (tab != NotchTab::quickAI && tab != NotchTab::prompter) return inner ? inner(tab, vm) : std::nullopt;
    std::function<void()> close;
    // The page refers to its notch weakly, so a page that is still held does not keep a
    // closed-down notch alive. Without a notch the closer stays empty, and quickAI then leaves the
    // desk's general one in place.
    if (vm)
      close = [weak = std::weak_ptr<NotchViewModel>(vm)] {
        if (auto v = weak.lock()) v->close();
      };
    return zeruzi->quickAI(std::move(close), reduce && reduce());
  };
}

// Has to run after wireZeruziDesk, which provides the wiring, and after wireDesktopWidgets, which
// assigns widgetContent outright and would discard this wrapper. Once the wiring has gone, the
// assistant's kind falls through to the inner faces like the others.
void wireZeruziWidget(DesktopBuild& b) {
  if (!b.zeruziForWidget) return;
  auto& seams = b.seams;
  seams.widgetContent = [inner = std::move(seams.widgetContent), zeruzi = std::weak_ptr<ZeruziWiring>(b.zeruziForWidget)](
                            WidgetKind kind, WidgetSize size) -> std::optional<ui::View> {
    if (kind == WidgetKind::zeruzi)
      if (auto z = zeruzi.lock()) return z->widget(size);
    return inner ? inner(kind, size) : std::nullopt;
  };
}

void wireAskZeruzi(DesktopBuild& b) {
  // The queue is owned by `b.d`, while the service below captures only a plain pointer to it, so
  // the service must not be called after the queue is destroyed.
  b.d.zeruziReads = std::make_unique<platform::SerialQueue>("halvo.ask-zeruzi-about", b.offLoop);
  b.services.askZeruzi = [reads = b.d.zeruziReads.get(), &loop = b.loop](std::vector<std::string> paths,
                                                                          std::function<void(AskZeruziAbout::Reading)> done) {
    AskZeruziAbout::read(std::move(paths), *reads, loop, std::move(done));
  };
}

void wireZeruziNotchDoors(DesktopBuild& b) {
  auto& d = b.d;
  // The pages' seams went to the pager with the feeds in them: the desktop's own hold on
  // them is read here.
  if (!b.feeds || !b.feeds->zeruzi) return;
  // The notches have to exist by now, as they are used without a check. wireZeruziDesk also has to
  // have run, because it sets the prompter that both lines pass on.
  wireZeruziHooks(*b.feeds->zeruzi, d.notches->viewModelUnderPointer(), d.notches->allViewModels(), b.zeruziPrompter);
  d.askStripGivesWay = std::make_shared<AskStripGivesWay>(b.loop, d.notches->allViewModels(), b.zeruziPrompter);
}

}  // namespace halvo::app
