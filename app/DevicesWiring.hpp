#pragma once
// The paired devices' screens: each that lists them makes its own Bluetooth manager over
// the system bus, beside the shared accessories' batteries.
namespace halvo::app {

struct DesktopBuild;

// The Bluetooth managers' maker, and the Bluetooth tab's screen over one with the shared
// batteries (none without the stage's batteries).
void wireBluetooth(DesktopBuild& b);

}  // namespace halvo::app
