// The closed face: the pane the rules pick, drawn in the island's body; its memory, its
// glow and arrival lights, its activity actions and the files dropped on it.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "cloud/CloudStore.hpp"
#include "features/assistant/AskZeruziAbout.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "kit/FocusIn.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/style/HalvoType.hpp"
#include "notch/ClosedGlow.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/ClosedToasts.hpp"
#include "notch/DropArrivalDoor.hpp"
#include "notch/DropFiles.hpp"
#include "notch/DropWatch.hpp"
#include "notch/FileDragWatch.hpp"
#include "notch/GlowDriver.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/ShelfDropOf.hpp"
#include "notch/ShellRootView.hpp"
#include "drop/store/DropStore.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/drop/ShelfFaces.hpp"
#include "notch/faces/drop/DropBayDrop.hpp"
#include "notch/faces/drop/DropBayPane.hpp"
#include "platform/Log.hpp"
#include "settingkeys/SettingRead.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr std::array<DropType, 3> kBayTypes = {DropType::fileURL, DropType::image, DropType::url};

void bayLine(const std::string& text) { platform::Log::line("Halvo drop bay: " + text); }

// The local files of a drop; each line of it that names none is said once.
UriList bayFilesOf(const DropPayload& p) {
  auto read = readDroppedURLs(p.fileURLs, localHostName());
  for (const auto& why : read.refused)
    bayLine("reading a dropped file failed (" + (why == "not a file URL" ? std::string("the drag carried no file URL") : why) + ")");
  return read;
}

// Whether the file carried now is the notch's own going out, as the shell's record says.
bool closedFaceOwnDrag(const std::shared_ptr<ShellEnvironment>& env) {
  return env && env->outboundDrag && env->outboundDrag->isOwnDrag();
}

// A drop on the bay or the face ends the carried file's drag at once.
void dragOver(const std::shared_ptr<FileDragWatch>& drags) {
  if (drags) drags->reset();
}


// The drag watch a face uses, under a token of its own, from its appearing to its going.
struct DragWatchUse {
  std::uint64_t face = FileDragWatch::newFace();
  std::weak_ptr<FileDragWatch> watch;
  DragWatchUse() = default;
  DragWatchUse(const DragWatchUse&) = delete;
  DragWatchUse& operator=(const DragWatchUse&) = delete;
  // A face torn down with its window is not seen to go.
  ~DragWatchUse() {
    if (auto held = watch.lock()) held->detachNow(face);
  }
  void use(const std::shared_ptr<FileDragWatch>& now, platform::Point at) {
    auto held = watch.lock();
    if (held == now) return;
    if (held) held->detach(face);
    watch = now;
    if (now) now->attach(face, at);
  }
  void leave() {
    if (auto held = watch.lock()) held->detach(face);
    watch.reset();
  }
};

// What the arrival door decides on, with the arrival's name for its log lines.
struct ArrivalDoorCall {
  DropArrivalDoor::Input input;
  std::string name;
  bool operator==(const ArrivalDoorCall&) const = default;
};

ArrivalDoorCall arrivalDoorCall(const ClosedLayout& layout, const std::vector<LiveActivity>& all, const NotchViewModel& vm,
                                bool dragging, Date now) {
  using State = DropArrivalState::Case;
  ArrivalDoorCall call;
  for (const auto& a : all) {
    const auto* drop = a.content.as<DropActivity>();
    const DropArrival* arrival = drop ? drop->arrival() : nullptr;
    if (!arrival) continue;
    // A file already put away (saved, auto-saved, saving) asks nothing of the person.
    switch (arrival->state.kind) {
      case State::downloading:
      case State::savedOnOtherMac:
      case State::failed:
      case State::new_:
      case State::asks: break;
      default: continue;
    }
    call.input.arrival = arrival->id;
    call.name = dropArrivalDisplayName(arrival->file.name, arrival->fromHandle.name, arrival->fromHandle.tag);
    call.input.ownsWings = layout.wings.activity && layout.wings.activity->id == a.id;
    call.input.wait = ActivityPlacement::arrivalWait(all, now);
    break;
  }
  call.input.closed = vm.state() == NotchViewModel::PanelState::closed;
  call.input.dropBay = vm.dropBay.get();
  call.input.dragging = dragging;
  return call;
}

// A file let go on a face of the Send row goes to that friend, group or link.
bool sendFromBayFace(const std::shared_ptr<ShellEnvironment>& env, DropWatch& watch,
                     const std::shared_ptr<ClosedToasts>& toasts, const DropFaceTarget& face, const DropPayload& p) {
  if (closedFaceOwnDrag(env)) {
    watch.reset();
    platform::Log::line("Halvo Drop: the file dragged out of the notch was let go on a face of the notch (nothing sent; it "
                        "slides back)");
    return false;
  }
  const auto files = bayFilesOf(p);
  DropStore* store = env && env->drop ? env->drop() : nullptr;
  if (p.fileURLs.empty() || !store || !env->loop) {
    watch.reset();
    if (toasts) toasts->say("Only a file can go by AirDrop", true);
    platform::Log::line("Halvo Drop: Send refused the drop (the drag carried no file)");
    return false;
  }
  // A file the drag named that is none of this machine's: it slides back, nothing sent.
  if (files.files.empty()) {
    watch.reset();
    platform::Log::line("Halvo Drop: nothing to send (no file could be read off the drag)");
    return false;
  }
  watch.beginFaceLanding(face);
  DropPaths paths;
  for (const auto& f : files.files) paths.push_back(f);
  platform::spawn(*env->loop, store->drop(std::move(paths), face, "the drop bay"));
  return true;
}

// A landing from this face: the bay's toasts, the notch opened on a tab once the bay's
// landing is over (at once when nothing lands).
DropBayDrop bayDrop(const std::shared_ptr<ShellEnvironment>& env, const std::shared_ptr<ClosedToasts>& toasts,
                    const std::weak_ptr<NotchViewModel>& weakVm, const std::shared_ptr<DropWatch>& watch) {
  DropBayDrop drop;
  if (env) {
    drop.shelf = [env](const ShelfDrop& d) {
      if (!env->shelf) return env->shelfDrop && !d.files.empty() && env->shelfDrop(d.files);
      return env->shelf->handleDrop(d);
    };
    drop.copilot = env->copilot;
    drop.reader = env->askZeruzi;
    drop.cloud = env->cloud ? env->cloud() : nullptr;
  }
  drop.airdrop = sendViaAirDrop;
  if (toasts) {
    drop.toast = [toasts](const std::string& text) { toasts->say(text, true); };
    drop.later = [toasts](const std::string& text) { toasts->say(text, false); };
  }
  drop.open = [weakVm, watch](NotchTab tab) {
    auto open = [weakVm, tab] {
      if (auto v = weakVm.lock()) v->open(tab);
    };
    if (watch && watch->landing())
      watch->afterLanding.push_back(open);
    else
      open();
  };
  return drop;
}

}  // namespace

IslandHousing ClosedFace::notchHousing(const NotchGeometry& g) {
  return {checkedHousingValue(g.notchWidth, "width"), checkedHousingValue(g.notchHeight, "height"),
          checkedHousingValue(kNotchRadius, "radius")};
}

namespace {

// What one drawing of a closed face works from, read once, and the face's regions drawn
// from it, one function each, in the order the body lays them on.
struct ClosedFaceParts {
  const ClosedFace& closedFace;
  std::shared_ptr<IslandModel> island;
  IslandHousing housing;
  ClosedPanes::Pane pane;
  // Only the face of the kind wanted now acts; the other keeps its last pane.
  bool acting = false;
  ShellSurface::BayTiles bay;
  ShellSurface::Target target;
  std::shared_ptr<ClosedFaceMemory> memory;
  std::string key;
  double height = 0;
  // How this pane comes after the one the island showed before it, for its entrances.
  FocusIn::Change arrival;
  std::shared_ptr<GlowDriver> glow;
  std::shared_ptr<ClosedToasts> toasts;
  std::shared_ptr<DropWatch> watch;
  std::shared_ptr<ShellEnvironment> env;
  std::shared_ptr<NotchViewModel> vm;
  std::weak_ptr<ShellDirector> weakDirector;
  platform::Point notchTop;
  std::shared_ptr<FileDragWatch> drags;
  std::shared_ptr<DragWatchUse> dragUse;

  static ClosedFaceParts of(const ClosedFace& closedFace, Ctx& ctx);

  ActivityFire activityFire() const;
  // The features' faces the director measures the panes with.
  const ActivityFaceTable* faces() const { return closedFace.director->faces().get(); }
  View paneContent(const ActivityFire& fire) const;
  View dropBayContent() const;
  View withToastsAndMarks(View content) const;
  View sized(View content) const;
  View leaving(View content, bool reduce) const;
  View takingDrops(View content, State<bool> targeted) const;
  View following(View content) const;
  View comingAndGoing(View content) const;
};

ClosedFaceParts ClosedFaceParts::of(const ClosedFace& closedFace, Ctx& ctx) {
  auto& d = *closedFace.director;
  auto island = d.island();
  const auto housing = island ? island->housing.get() : ClosedFace::notchHousing(d.vm()->geometry());
  const auto rule = ClosedPanes::pane(closedFace.layout, closedFace.depth);
  const bool bornMeasured = ctx.state<bool>("bornMeasured", rule.isMeasured()).get();
  auto drawn = ctx.object<std::optional<ClosedPanes::Pane>>("drawn", [] { return new std::optional<ClosedPanes::Pane>(); });
  const bool acting = rule.isMeasured() == bornMeasured;
  const auto pane = acting || !*drawn ? rule : **drawn;
  if (acting) *drawn = pane;
  const auto bay = d.bayTiles ? d.bayTiles() : ShellSurface::BayTiles{};
  const auto target = pane.target(housing, *d.faces(), bay);
  auto memory = d.memory();
  const std::string key = pane.key();
  const double height = target.height.isMeasured() ? memory->height(key) : target.height.value;
  const auto arrival = memory->arrival(key, target.width * height);
  auto glow = ctx.object<GlowDriver>("glow", [] { return new GlowDriver(); });
  auto toasts = ClosedToasts::forFace(closedFace.shell, *d.vm());
  auto watch = ctx.object<DropWatch>("drop", [&] { return new DropWatch(closedFace.shell ? closedFace.shell->loop : nullptr); });
  auto env = closedFace.shell;
  auto vm = d.vm();
  std::weak_ptr<ShellDirector> weakDirector = closedFace.director;
  // The watch handed in, else the one of this notch's location (the screen's top middle).
  const auto screen = vm->geometry().screenFrame;
  const platform::Point notchTop{screen.midX(), screen.maxY()};
  std::shared_ptr<FileDragWatch> drags = env ? env->fileDrags : nullptr;
  if (!drags && env && env->loop) drags = FileDragWatch::watch(notchTop, *env->loop);
  auto dragUse = ctx.object<DragWatchUse>("dragUse", [] { return new DragWatchUse(); });
  return {closedFace, island, housing, pane, acting, bay, target, memory, key, height,
          arrival, glow, toasts, watch, env, vm, weakDirector, notchTop, drags, dragUse};
}

// What the activity's buttons do: the provider acts, then the island lights and the face
// says what was done.
ActivityFire ClosedFaceParts::activityFire() const {
  const LiveActivity* activity = pane.activity ? &*pane.activity : nullptr;
  ActivityFire fire;
  if (activity) {
    const LiveActivity a = *activity;
    std::weak_ptr<IslandModel> weakIsland = island;
    fire = [env = env, a, weakIsland, toasts = toasts](const ActivityAction& given) {
      // A provider that ends its activity at once has the face rebuilt, which frees this
      // closure and the button's action with it: only copies are used from here on.
      const ActivityAction action = given;
      const auto shownEnv = env;
      const LiveActivity shown = a;
      const auto shownIsland = weakIsland;
      const auto shownToasts = toasts;
      auto out = shownEnv && shownEnv->perform ? shownEnv->perform(action, shown)
                                               : ActivityOutcome::refused("nothing takes the action");
      if (!out.isActed()) return out;
      if (action == ActivityAction(ActivityAction::Plain::completeTask))
        if (auto i = shownIsland.lock()) {
          const auto run = ArrivalLight::taskDone();
          i->lightSweep(run.tint.value, run.duration, run.delay, run.profile);
        }
      const auto now = shownEnv && shownEnv->clock ? shownEnv->clock->wallNow() : std::chrono::system_clock::now();
      if (auto words = closedToastWords(action, shown.content, now, GridCalendar::current()); words && shownToasts)
        shownToasts->say(*words, false);
      return out;
    };
  }
  return fire;
}

// The pane itself, by its kind.
View ClosedFaceParts::paneContent(const ActivityFire& fire) const {
  const LiveActivity* activity = pane.activity ? &*pane.activity : nullptr;
  using PK = ClosedPanes::Pane::Kind;
  switch (pane.kind) {
    case PK::housing: return EmptyView();
    case PK::activityWings:
      return View(ActivityWings{*activity, housing, arrival, fire, faces()})
          .frame(target.width, housing.height, Alignment::top());
    case PK::activityPeek:
      return View(ActivityPeek{*activity, {housing, target.width, arrival, fire}, env && env->drop ? env->drop() : nullptr,
                               env && env->cloud ? env->cloud() : nullptr, faces()});
    case PK::glance: return View(GlancePane{housing, target.width, arrival, closedFace.shell});
    case PK::musicWings:
      return env && env->music.wings
                 ? env->music.wings(housing, arrival).frame(target.width, housing.height, Alignment::top())
                 : View(EmptyView());
    case PK::musicPeek:
      return env && env->music.peek
                 ? env->music.peek(housing, target.width, arrival)
                 : halvoType(Text("Nothing playing"), PeekType::title).padding(EdgeInsets{housing.height + 10, 0, 16, 0});
    case PK::dropBay: return dropBayContent();
  }
  return View();
}

// The drop bay's tiles, its Send row and what a file let go on them does.
View ClosedFaceParts::dropBayContent() const {
  std::weak_ptr<NotchViewModel> weakVm = vm;
  DropStore* dropStore = bay.send && env && env->drop ? env->drop() : nullptr;
  CloudStore* cloudStore = bay.keep && env && env->cloud ? env->cloud() : nullptr;
  if (dropStore)
    watch->onSendOpened = [env = env] {
      if (DropStore* s = env->drop ? env->drop() : nullptr) s->noteSendOpened();
    };
  DropBayPane bayPane{housing, target.width, arrival, watch, dropStore, cloudStore, nullptr, nullptr};
  bayPane.onFace = [env = env, watch = watch, toasts = toasts](const DropFaceTarget& face, const DropPayload& p) {
    return sendFromBayFace(env, *watch, toasts, face, p);
  };
  bayPane.onDrop = [env = env, weakVm, watch = watch, toasts = toasts, drags = drags](DropTarget tile, const DropPayload& p) {
    dragOver(drags);
    if (closedFaceOwnDrag(env)) {
      watch->reset();
      bayLine("the file dragged out of the notch was let go on the notch again (nothing to do; it slides back)");
      return false;
    }
    const auto files = bayFilesOf(p);
    // Landing first: a tab the tile opens waits for the landing to end.
    watch->beginLanding(tile);
    if (bayDrop(env, toasts, weakVm, watch).land(tile, p, files.files)) return true;
    watch->reset();
    if (auto v = weakVm.lock(); v && !(toasts && toasts->showsBayToast())) {
      if (v->dropBay.peek()) v->dropBay.set(false);
      v->holdHoverForDrag(false);
    }
    return false;
  };
  return View(std::move(bayPane));
}

// A measured pane says its toasts on the line under it; a leaving face says none.
// Marks shared with the pane before fly from there (or from a side bubble) into place,
// and the pane's views say their short messages on this face's toasts.
View ClosedFaceParts::withToastsAndMarks(View content) const {
  if (pane.isMeasured())
    content = VStack(HAlign::center, 0,
                     {content, View(ToastRow{acting && toasts ? toasts->center()->current() : std::nullopt})});
  content = content.frame(target.width, std::nullopt, Alignment::top());
  const auto prior = memory->earlier(key);
  SharedFlight::Context flight{key, {}, {0.5, 0.72}};
  if (prior) {
    flight.from.push_back(SharedFlight::Origin::pane(prior->key));
    flight.spring = SharedFlight::springAfter(prior->area, target.width * height);
  }
  flight.from.push_back(SharedFlight::Origin::circle(IslandSide::left));
  flight.from.push_back(SharedFlight::Origin::circle(IslandSide::right));
  std::function<void(const std::string&)> say;
  if (toasts) say = [toasts = toasts](const std::string& text) { toasts->say(text, false); };
  // The shelf peek's actions reach the Shelf, the pasteboard and the assistant from here.
  auto door = std::make_shared<ShelfDoorSeams>();
  std::weak_ptr<NotchViewModel> doorVm = vm;
  door->open = [doorVm](NotchTab tab) {
    if (auto v = doorVm.lock()) v->open(tab);
  };
  if (env) {
    door->clear = env->shelfClear;
    door->copy = env->copyFiles;
    door->askZeruzi = [env = env, toasts = toasts, doorVm, say](const std::vector<std::string>& files) {
      // The peek's own landing: its say for every text, its opener, and the Shelf's tab.
      DropBayDrop drop = bayDrop(env, toasts, doorVm, nullptr);
      drop.toast = say;
      drop.later = nullptr;
      drop.opensShelf = true;
      (void)drop.land(DropTarget::zeruzi, {}, files);
    };
  }
  // A leaving face's shared marks vanish at once: the arriving pane flies them in.
  return content.env(shellenv::sharedFlight, std::optional<SharedFlight::Context>(std::move(flight)))
      .env(shellenv::closedPaneLeaving, !acting)
      .env(facesenv::say, std::move(say))
      .env(facesenv::shelfDoor, std::shared_ptr<const ShelfDoorSeams>(std::move(door)));
}

// A measured pane reports its height to the director; any other keeps the height it has.
View ClosedFaceParts::sized(View content) const {
  if (!pane.isMeasured()) return content.frame(std::nullopt, height, Alignment::top());
  platform::RunLoop* loop = env ? env->loop : nullptr;
  // The report carries this pane's key and width: it lands a loop turn later.
  return content.fixedSize(false, true).onFrame(
      [weakDirector = weakDirector, loop, acting = acting, key = key, width = target.width](Rect r) {
        if (!acting) return;
        auto report = [weakDirector, key, width, h = r.height()] {
          if (auto dir = weakDirector.lock()) dir->measuredPane(key, width, SurfaceMeasurement::of("closed", h));
        };
        if (loop)
          loop->post(report);
        else
          report();
      });
}

// The leaving face fades, blurs and shrinks a little; within one face a pane of a new key
// replaces the one before, which focuses out as it goes.
View ClosedFaceParts::leaving(View content, bool reduce) const {
  const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  content = content.modifier(FocusOutEffect{!acting, reduce}).animation(leave, !acting);
  return ZStack(Alignment::top(),
                {content.id(ViewId(key))
                     .transition(Transition::asymmetric(
                         Transition::identity(),
                         Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave)))})
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), key);
}

// Files let go on the face itself (not on a tile).
View ClosedFaceParts::takingDrops(View content, State<bool> targeted) const {
  std::weak_ptr<NotchViewModel> weakVm = vm;
  const auto faceDepth = closedFace.depth;
  return content.contentShape(Shape::rect())
      .onDrop({kBayTypes.begin(), kBayTypes.end()},
              Binding<bool>([targeted] { return targeted.get(); },
                            [targeted, watch = watch, env = env](bool on) {
                              // The notch's own file coming back does not target it.
                              if (on && closedFaceOwnDrag(env)) on = false;
                              targeted.set(on);
                              // While a file hovers the notch the bay is wanted.
                              watch->setPaneTargeted(on);
                            }),
              [env = env, weakVm, faceDepth, watch = watch, drags = drags, toasts = toasts](const DropPayload& p, Point) {
                auto v = weakVm.lock();
                if (!v) return false;
                watch->reset();
                dragOver(drags);
                if (closedFaceOwnDrag(env)) {
                  bayLine("the file dragged out of the notch was let go on the notch again (nothing to do; it "
                          "slides back)");
                  return false;
                }
                if (faceDepth == ClosedFace::Depth::dropBay) {
                  bayLine("a file was let go between the tiles (nothing takes it there; it slides back)");
                  v->dropBay.set(false);
                  v->holdHoverForDrag(false);
                  return false;
                }
                // Let go on the closed notch itself: files, pictures and links go to the Shelf.
                ShelfDrop drop = shelfDropOf(p);
                const auto shelf = bayDrop(env, toasts, weakVm, watch).shelf;
                if (!shelf || !shelf(drop)) {
                  bayLine("the Shelf could not take the drop (nothing in it was a file, a picture or a link)");
                  return false;
                }
                v->open(NotchTab::shelf);
                return true;
              });
}

// The shown pane goes into the island's memory; new activities light their arrival;
// the glow follows what the wings show; the bay follows a carried file.
View ClosedFaceParts::following(View content) const {
  const auto& layout = closedFace.layout;
  const auto depth = closedFace.depth;
  std::weak_ptr<NotchViewModel> weakVm = vm;
  const double width = target.width;
  // The glow follows what the wings carry, by the wings' key and the depth.
  ClosedGlow::Inputs glowFacts;
  glowFacts.dropBay = depth == ClosedFace::Depth::dropBay;
  glowFacts.peek = depth == ClosedFace::Depth::peek;
  glowFacts.glowOn = Settings::read(env ? env->glowOn : nullptr, Settings::glow);
  glowFacts.waitGlow = Settings::read(env ? env->waitGlow : nullptr, Settings::waitGlow);
  glowFacts.albumTint = vm->albumTint ? vm->albumTint() : std::nullopt;
  const GlowInput glowInput{ClosedPanes::wingsKey(layout), depth, ClosedGlow::plan(layout, glowFacts)};
  const ToastFollow follow{toasts ? toasts->current() : std::nullopt, depth};
  std::string shownKeys;
  for (const auto& [k, c] : ClosedPanes::shownActivities(layout)) shownKeys += k + "\n";
  // A Drop arrival may open the notch into its peek.
  if (!memory->arrivalDoor) memory->arrivalDoor = std::make_shared<DropArrivalDoor>(env ? env->loop : nullptr);
  auto door = memory->arrivalDoor;
  const auto doorCall = arrivalDoorCall(
      layout, env && env->liveActivities ? env->liveActivities() : std::vector<LiveActivity>{}, *vm,
      (drags && drags->carrying.get()) ||
          (env && env->outboundDrag && env->outboundDrag->running.get() && closedFaceOwnDrag(env)),
      env && env->clock ? env->clock->wallNow() : std::chrono::system_clock::now());
  std::weak_ptr<IslandModel> weakIsland = island;
  const auto laid = layout;
  // The bay wish: a file carried near the notch, or over this face or its bay, wants the
  // bay (unless it is the notch's own file going out, or the bay's opening is off);
  // else the bay stays only while it says its own toast.
  const bool fileNear = drags && drags->near.get();
  const bool wanted = watch->wanted.get();
  const bool opensOnDrop = Settings::read(env ? env->openOnDrop : nullptr, Settings::shelfOpenOnDrop);
  const bool bayWish = (opensOnDrop && (fileNear || wanted) && !closedFaceOwnDrag(env)) || (toasts && toasts->showsBayToast());
  // The island leans toward a carried file that is not near yet.
  const ProximityLean::Lean fileLean = drags ? drags->lean.get() : ProximityLean::Lean{};
  return content
      .onChange<bool>(bayWish, true,
                      // The hold asks for the bay and holds the notch hovered. Letting go, it
                      // clears only the hover it set: one the pointer reported (a pointer
                      // resting on the notch, a peek it keeps) is left to the pointer.
                      [weakVm, acting = acting](bool, bool now) {
                        if (!acting) return;
                        auto v = weakVm.lock();
                        if (!v) return;
                        if (v->dropBay.peek() != now) v->dropBay.set(now);
                        v->holdHoverForDrag(now);
                      })
      .onChange<ProximityLean::Lean>(fileLean, true,
                                     [weakIsland, acting = acting](const ProximityLean::Lean& was,
                                                                   const ProximityLean::Lean& now) {
                                       if (!acting) return;
                                       if (was.isUpright() && now.isUpright()) return;
                                       if (auto i = weakIsland.lock()) i->setLean(now.amount, now.side);
                                     })
      .onChange<std::string>(key, true,
                [memory = memory, width, height = height, acting = acting](const std::string&, const std::string& now) {
                  if (acting) memory->show(now, width * height);
                })
      .onChange<std::string>(shownKeys, true,
                [memory = memory, weakIsland, laid, env = env, acting = acting](const std::string&, const std::string&) {
                  if (!acting) return;
                  const auto all = env && env->liveActivities ? env->liveActivities() : std::vector<LiveActivity>{};
                  const auto runs = ArrivalLight::runs(laid, all, memory->lit);
                  if (auto i = weakIsland.lock())
                    for (const auto& r : runs) i->lightSweep(r.tint.value, r.duration, r.delay, r.profile);
                })
      .onChange<ArrivalDoorCall>(doorCall, true,
                                 [door, weakVm, weakIsland, acting = acting](const ArrivalDoorCall&,
                                                                             const ArrivalDoorCall& now) {
                                   if (acting) door->update(now.input, now.name, weakVm.lock(), weakIsland.lock());
                                 })
      .onChange<GlowInput>(glowInput, true,
                           [glow = glow, weakIsland, acting = acting](const GlowInput&, const GlowInput& now) {
                             if (acting) glow->apply(now.plan, now.owner, now.depth, weakIsland.lock());
                           })
      .onChange<ToastFollow>(follow, true,
                             [toasts = toasts, acting = acting](const ToastFollow&, const ToastFollow& now) {
                               if (acting && toasts) toasts->follow(now);
                             })
      // The face uses the watch it reads (it may be handed in after the first look).
      .onChange<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(drags.get()), true,
                                [dragUse = dragUse, weakDrags = std::weak_ptr<FileDragWatch>(drags),
                                 notchTop = notchTop](const std::uintptr_t&, const std::uintptr_t&) {
                                  dragUse->use(weakDrags.lock(), notchTop);
                                });
}

// Each face coming on screen sets the island's lean; the last one going puts back what
// the closed notch held.
View ClosedFaceParts::comingAndGoing(View content) const {
  std::weak_ptr<NotchViewModel> weakVm = vm;
  std::weak_ptr<IslandModel> weakIsland = island;
  return content
      .onAppear([weakVm, weakDrags = std::weak_ptr<FileDragWatch>(drags)] {
        // The island leans toward the pointer only while no file is carried or near; the
        // opening notch set this back to 1, so each face coming on screen puts it again.
        auto v = weakVm.lock();
        if (!v || !weakDrags.lock()) return;
        v->leanScale = [weakDrags] {
          auto w = weakDrags.lock();
          return w && (w->carrying.peek() || w->near.peek()) ? 0.0 : 1.0;
        };
      })
      .onDisappear([glow = glow, watch = watch, weakIsland, weakVm, env = env, dragUse = dragUse] {
        watch->reset();
        // The last face going stops the watch and forgets the drag it followed.
        dragUse->leave();
        // Still closed: a face replaced by another keeps the glow; opening turns it off.
        auto v = weakVm.lock();
        if (v && v->shellSurface().isClosed()) {
          glow->forget();
          return;
        }
        glow->reset(weakIsland.lock());
        // Held activities expire again, whatever the pointer was over on the closed face.
        if (env && env->resumeHolds) env->resumeHolds();
        if (!v) return;
        v->leanScale = [] { return 1.0; };
        v->holdHoverForDrag(false);
        // The bay wished for over the closed notch goes with it: left set, the notch would
        // close again onto a bay with no file.
        if (v->dropBay.peek()) v->dropBay.set(false);
      });
}

}  // namespace

View ClosedFace::body(Ctx& ctx) const {
  const auto parts = ClosedFaceParts::of(*this, ctx);
  View content = parts.paneContent(parts.activityFire());
  content = parts.withToastsAndMarks(std::move(content));
  content = parts.sized(std::move(content));
  content = parts.leaving(std::move(content), ctx.env(env::reduceMotion));
  content = parts.takingDrops(std::move(content), ctx.state<bool>("targeted", false));
  content = parts.following(std::move(content));
  return parts.comingAndGoing(std::move(content));
}

namespace {
// Which faces the closed surface holds: the acting one and, for a moment, the one
// before it. Numbers name the faces; a new number is a new face with its own state.
struct ClosedFaceRoster {
  int acting = 0;
  bool actingMeasured = false;
  std::optional<int> leaving;
  int next = 1;
};
}  // namespace

View ClosedFaceStack::body(Ctx& ctx) const {
  const bool measured = ClosedPanes::pane(layout, depth).isMeasured();
  auto roster = ctx.object<ClosedFaceRoster>("roster", [measured] {
    auto* r = new ClosedFaceRoster();
    r->actingMeasured = measured;
    return r;
  });
  if (roster->actingMeasured != measured) {
    // The face that will draw the wanted kind is born; the acting one starts leaving.
    roster->leaving = roster->acting;
    roster->acting = roster->next++;
    roster->actingMeasured = measured;
  }
  auto gone = ctx.state<int>("gone", 0);
  (void)gone.get();  // the leaving face's end rebuilds the stack
  const ClosedFace face{layout, depth, director, shell};
  std::vector<View> faces;
  if (roster->leaving) faces.push_back(View(face).allowsHitTesting(false).id(ViewId(*roster->leaving)));
  faces.push_back(View(face).allowsHitTesting(true).id(ViewId(roster->acting)));
  const std::optional<int> leaving = roster->leaving;
  return ZStack(Alignment::top(), std::move(faces)).task(leaving.value_or(-1), [roster, gone, leaving](TaskScope& scope) {
    if (!leaving) return;
    scope.after(kLeavingSeconds, [roster, gone, leaving] {
      if (roster->leaving != leaving) return;
      roster->leaving.reset();
      gone.modify([](int& n) { ++n; });
    });
  });
}

}  // namespace halvo
