/*
 * Builds a window of settings controls whose values live in shared published objects, so what a
 * control writes is what the next body reads. The constructor makes the menu panel first, because
 * the host's environment carries the presenter taken from it, and the destructor takes the two
 * down in the opposite order.
 */
#include "kit/views/KitGallery.hpp"

#include "kit/controls/Choices.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/controls/TextFields.hpp"
#include "platform/Log.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {

using namespace ui;

namespace {

template <class T>
Binding<T> bindTo(const std::shared_ptr<platform::Published<T>>& p) {
  // Both closures hold the shared pointer, so the value lives at least as long as a binding to it.
  return Binding<T>([p] { return p->get(); }, [p](T v) { p->set(std::move(v)); }, p.get());
}

// Copies of this struct share the same four values, since the members are pointers; a copy kept by
// the host therefore sees each change.
struct Gallery {
  std::shared_ptr<platform::Published<bool>> hover = std::make_shared<platform::Published<bool>>(true);
  std::shared_ptr<platform::Published<std::string>> look = std::make_shared<platform::Published<std::string>>("frosted");
  std::shared_ptr<platform::Published<double>> size = std::make_shared<platform::Published<double>>(60);
  std::shared_ptr<platform::Published<std::string>> name = std::make_shared<platform::Published<std::string>>("");
  View body(Ctx&) const {
    PopUpButton<std::string> popup{{{"classic", "Classic"}, {"frosted", "Frosted glass"}, {"glass", "Glass"}}, bindTo(look), "Look"};
    HalvoSlider slider;
    slider.value = bindTo(size);
    slider.lower = 0;
    slider.upper = 100;
    slider.step = 5;
    slider.label = "Size";
    // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    slider.unit = "%";
#pragma GCC diagnostic pop
    // Read once, so the text below and the change check work from the same value.
    const std::string lookNow = look->get();
    const auto n = name;
    return VStack(HAlign::leading, 0,
                  {View(SettingsGroup{"General", "Changes show here at once.", false,
                                      {View(SettingsRow{"Open on hover", std::nullopt, RowIconSpec{Glyph::notch, Palette::blue},
                                                        HalvoSwitch{bindTo(hover), "Open on hover", HalvoSwitch::Look::settings}}),
                                       View(SettingsRule{}),
                                       View(SettingsRow{"Look", "How the island is drawn", std::nullopt, popup}),
                                       View(SettingsRule{}),
                                       View(SettingsRow{"Size", std::nullopt, std::nullopt, slider})}}),
                   View(HalvoTextField{"Name this Mac", bindTo(name), std::nullopt, nullptr}).padding(Edge::horizontal, 20),
                   Text("Look: " + lookNow).font(Font::system(11)).foregroundColor(Palette::inkSecondary)
                       .padding(EdgeInsets{8, 22, 0, 0}),
                   Spacer()})
        .padding(EdgeInsets{0, 0, 16, 0})
        .frame(KitGallery::width, KitGallery::height, Alignment::topLeading())
        .background(View(Palette::black))
        .onChange(lookNow, std::function<void(const std::string&, const std::string&)>([](const std::string&, const std::string& now) {
          // Logs the option's key, not its title: picking "Frosted glass" writes "gallery look:
          // frosted".
          platform::Log::info("Kit", "gallery look: " + now);
        }));
  }
};

}  // namespace

KitGallery::KitGallery(platform::WindowSystem& windows, platform::RunLoop& loop, platform::PointerMonitor* pointer,
                       platform::Rect screen)
    : menu_(std::make_unique<PopUpMenuPanel>(windows, loop, pointer)) {
  auto self = this;
  EnvValues env;
  // The host does not exist yet when the presenter is made, so the panel's frame is looked up at
  // each call, with an empty rectangle while there is no host. The closure keeps a plain pointer
  // to this object, which stays valid because the gallery can be neither copied nor moved.
  env.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>(menu_->presenterFor([self] {
            return self->host_ ? self->host_->panel().frame() : platform::Rect{};
          })));
  // Rounded to whole points: on a screen at 0,0 of 1365 by 1080 the left edge is 682.5 - 260 =
  // 422.5, which becomes 423, and the top is 540 - 165 = 375.
  const platform::Rect frame{std::round(screen.midX() - width / 2), std::round(screen.midY() - height / 2), width, height};
  host_ = std::make_unique<PanelHost>(windows, platform::PanelOptions{frame, "Halvo kit gallery"}, Gallery{}, loop, 60, env);
  // The region starts at 0,0, the panel's own corner, unlike the frame above, which is in program
  // coordinates.
  host_->panel().setInputRegion({platform::Rect{0, 0, width, height}});
  host_->panel().orderFront();
  platform::Log::info("Kit", "showing the kit gallery");
}

KitGallery::~KitGallery() {
  // The host goes first, since its environment holds the presenter made from the menu panel.
  host_.reset();
  menu_.reset();
}

}  // namespace halvo
