/*
 * Gathers desktop settings and the power profile into published flags, which start false and
 * change only when a readable value arrives. With a session bus the constructor subscribes to
 * portal changes and then requests each setting; without one it reads the desktop settings
 * directly. Portal replies and change signals both go through apply(), while the power profile has
 * its own path on the system bus and is also pushed to the mirrored LowPowerMode. Callbacks hold
 * this, so the object must stay at one address.
 */
#include "kit/style/SystemFlags.hpp"

#include <chrono>

#include "kit/LoopTimeline.hpp"

namespace halvo {

namespace {
using namespace std::chrono_literals;
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* profilesName = "net.hadess.PowerProfiles";
constexpr const char* profilesPath = "/net/hadess/PowerProfiles";
// How long a settings or power read may take before it counts as no answer.
constexpr auto readLimit = 2000ms;

struct Flag {
  const char* ns;
  const char* key;
};
constexpr Flag animations{"org.gnome.desktop.interface", "enable-animations"};
constexpr Flag highContrast{"org.gnome.desktop.a11y.interface", "high-contrast"};
constexpr Flag colorScheme{"org.freedesktop.appearance", "color-scheme"};
}  // namespace

SystemFlags::SystemFlags(platform::DBus* session, platform::DBus* system, const platform::DesktopSettings* desktop)
    : session_(session), system_(system), desktop_(desktop) {
  if (session_)
    readPortal();
  else
    readDesktopSettings();
  if (system_) readPowerProfile();
}

// A value of an unexpected type leaves its flag as it was, and an unknown key is ignored, so
// SettingChanged can pass in whatever the portal announces.
void SystemFlags::apply(const std::string& ns, const std::string& key, const platform::DBusValue& value) {
  const platform::DBusValue& v = value.unwrapped();
  if (ns == animations.ns && key == animations.key) {
    // The setting says animations are enabled, so the flag is its inverse: true gives reduceMotion
    // false.
    if (auto b = v.boolean()) reduceMotion_.set(!*b);
  } else if (ns == highContrast.ns && key == highContrast.key) {
    if (auto b = v.boolean()) increasedContrast_.set(*b);
  } else if (ns == colorScheme.ns && key == colorScheme.key) {
    if (auto n = v.integer()) dark_.set(*n == 1);
  }
}

void SystemFlags::readPortal() {
  // Subscribed ahead of the reads, so a change made while they are pending is still heard.
  settingChanged_ = session_->match({.interface = settingsInterface, .member = "SettingChanged"},
                                    [this](const platform::DBusMessage& m) {
                                      auto ns = m.textArg(0), key = m.textArg(1);
                                      if (ns && key && m.args.size() > 2) apply(*ns, *key, m.args[2]);
                                    });
  for (const Flag& f : {animations, highContrast, colorScheme}) {
    platform::DBusCall call{portalName, portalPath, settingsInterface, "Read", {f.ns, f.key}};
    // Copies for the callback, which may run after the loop's f is gone.
    const std::string ns = f.ns, key = f.key;
    pending_.push_back(session_->call(std::move(call), readLimit, [this, ns, key](platform::DBus::Reply r) {
      if (r && !r->args.empty()) {
        fromPortal_ = true;
        apply(ns, key, r->args[0]);
        return;
      }
      // No portal (or it does not know the key): the desktop's own settings.
      if (!fromPortal_ && ns == animations.ns) readDesktopSettings();
    }));
  }
}

void SystemFlags::readDesktopSettings() {
  if (!desktop_) return;
  if (auto b = desktop_->boolean(animations.ns, animations.key)) reduceMotion_.set(!*b);
  if (auto b = desktop_->boolean(highContrast.ns, highContrast.key)) increasedContrast_.set(*b);
  if (auto s = desktop_->string("org.gnome.desktop.interface", "color-scheme")) dark_.set(*s == "prefer-dark");
}

void SystemFlags::mirrorLowPower(LowPowerMode* mode) {
  mirror_ = mode;
  // Hands over the current state at once, since later pushes come only with a new profile value.
  if (mirror_) mirror_->setEnabled(lowPower_.peek());
}

void SystemFlags::readPowerProfile() {
  auto take = [this](const platform::DBusValue& v) {
    if (auto s = v.unwrapped().text()) {
      lowPower_.set(*s == "power-saver");
      if (mirror_) mirror_->setEnabled(lowPower_.peek());
    }
  };
  profileChanged_ = system_->match(
      {.sender = profilesName, .path = profilesPath, .interface = platform::dbus_names::kProperties,
       .member = "PropertiesChanged", .arg0 = profilesName},
      [take](const platform::DBusMessage& m) {
        // The changed properties are the second argument; a signal without ActiveProfile among
        // them is ignored.
        if (m.args.size() > 1)
          if (const auto* v = m.args[1].lookup("ActiveProfile")) take(*v);
      });
  pending_.push_back(system_->property(profilesName, profilesPath, profilesName, "ActiveProfile", readLimit,
                                       [take](platform::Result<platform::DBusValue, platform::DBusError> r) {
                                         if (r) take(*r);
                                       }));
}

}  // namespace halvo
