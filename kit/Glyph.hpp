#pragma once
// The program's icon vocabulary: each glyph names what it means. Most are line drawings
// of our own under a symbol name; `notch` and `music` are drawn marks, and the agent
// glyphs are their orbs at rest.
#include <optional>
#include <string_view>

#include "ui/View.hpp"

namespace halvo {

#define HALVO_GLYPHS(X)                                                                                              \
  X(check, "checkmark") X(xmark, "xmark") X(plus, "plus") X(minus, "minus") X(chevronLeft, "chevron.left")          \
  X(chevronRight, "chevron.right") X(chevronDown, "chevron.down") X(more, "ellipsis") X(down, "arrow.down")          \
  X(upRight, "arrow.up.right") X(doc, "doc") X(finder, "folder") X(tray, "tray")                                    \
  X(airdrop, "dot.radiowaves.up.forward") X(terminal, "terminal") X(cpu, "cpu") X(memory, "memorychip")             \
  X(network, "arrow.up.arrow.down") X(disk, "internaldrive") X(sun, "sun.max") X(moon, "moon") X(cloud, "cloud")     \
  X(cloudSun, "cloud.sun") X(cloudMoon, "cloud.moon") X(rain, "cloud.rain") X(location, "location.fill")            \
  X(bolt, "bolt.fill") X(laptop, "laptopcomputer") X(earbuds, "airpods")                                            \
  X(earbudsCase, "airpodspro.chargingcase.wireless") X(mouse, "computermouse") X(darkMode, "circle.lefthalf.filled") \
  X(nightShift, "moon.haze") X(coffee, "mug") X(bellOff, "bell.slash") X(trueTone, "circle.lefthalf.filled")        \
  X(calendar, "calendar") X(list, "list.bullet") X(timer, "stopwatch") X(pencil, "pencil") X(note, "note.text")     \
  X(pullRequest, "arrow.triangle.pull") X(headphones, "headphones") X(speaker, "speaker.fill")                      \
  X(battery, "battery.0") X(sparkle, "sparkle") X(play, "play.fill") X(pause, "pause.fill")                         \
  X(next, "forward.fill") X(previous, "backward.fill") X(airplay, "airplayvideo")                                   \
  X(jump, "arrow.up.forward.square") X(zap, "bolt") X(back, "arrow.left") X(keyboard, "keyboard")                   \
  X(gear, "gearshape") X(grid, "square.grid.2x2") X(windows, "rectangle.split.2x1") X(star, "star") X(notch, "")    \
  X(search, "magnifyingglass") X(bell, "bell") X(lock, "lock") X(flag, "flag") X(music, "") X(pin, "pin")           \
  X(globe, "globe") X(copy, "square.on.square") X(zip, "doc.zipper") X(convert, "arrow.left.arrow.right")           \
  X(code, "chevron.left.forwardslash.chevron.right") X(text, "text.alignleft") X(image, "photo")                    \
  X(volume, "speaker.wave.3.fill") X(volumeMuted, "speaker.slash.fill") X(brightnessLow, "sun.min")                 \
  X(chevronUp, "chevron.up") X(up, "arrow.up") X(downloadCircle, "arrow.down.circle")                               \
  X(share, "square.and.arrow.up") X(link, "link") X(server, "server.rack") X(bellBadge, "bell.badge")               \
  X(record, "record.circle") X(waveform, "waveform") X(mic, "mic") X(camera, "camera")                              \
  X(screenshot, "camera.viewfinder") X(video, "video") X(display, "display") X(stop, "stop.fill")                   \
  X(trash, "trash") X(eye, "eye") X(eyeSlash, "eye.slash") X(refresh, "arrow.clockwise")                            \
  X(undo, "arrow.uturn.left") X(externalLink, "arrow.up.right.square") X(permission, "hand.raised")                 \
  X(warning, "exclamationmark.triangle") X(info, "info.circle") X(failed, "exclamationmark.circle")                 \
  X(done, "checkmark.circle.fill") X(lockFilled, "lock.fill") X(batteryLow, "battery.25")                           \
  X(hourglass, "hourglass") X(people, "person.2") X(person, "person.crop.circle") X(megaphone, "megaphone")         \
  X(heart, "heart") X(wifi, "wifi") X(translate, "character.bubble") X(sparkles, "sparkles")                        \
  X(chat, "bubble.left") X(key, "key.horizontal") X(touchID, "touchid") X(qrCode, "qrcode")                         \
  X(qrScan, "qrcode.viewfinder") X(save, "square.and.arrow.down") X(printer, "printer")                             \
  X(shieldKey, "lock.shield") X(importFile, "arrow.down.to.line") X(clock, "clock")                                 \
  X(cloudOk, "checkmark.icloud") X(cloudOff, "icloud.slash") X(cloudWarn, "exclamationmark.icloud")                 \
  X(paperplane, "paperplane") X(personAdd, "person.badge.plus") X(blocked, "nosign") X(wifiOff, "wifi.slash")       \
  X(shieldCheck, "checkmark.shield") X(cloudUp, "icloud.and.arrow.up") X(appleLogo, "apple.logo")                   \
  X(mail, "envelope") X(feedback, "exclamationmark.bubble") X(bug, "ladybug") X(idea, "lightbulb")                  \
  X(otherNote, "ellipsis.bubble") X(areaCapture, "rectangle.dashed") X(document, "doc.text")                        \
  X(sendUp, "arrow.up.circle") X(lockOpen, "lock.open") X(shieldWarn, "exclamationmark.shield")                     \
  X(shield, "shield") X(extensionPiece, "puzzlepiece.extension") X(dice, "die.face.5")                              \
  X(wand, "wand.and.stars") X(arrowRight, "arrow.right") X(safari, "safari") X(iphone, "iphone")                    \
  X(tableCells, "tablecells") X(zeruzi, "") X(codex, "") X(copilot, "")

enum class Glyph {
#define HALVO_GLYPH_CASE(name, symbol) name,
  HALVO_GLYPHS(HALVO_GLYPH_CASE)
#undef HALVO_GLYPH_CASE
};

inline constexpr int glyphCount = 153;

namespace glyphs {
// Every case, in order.
const std::vector<Glyph>& all();
std::string_view toString(Glyph g);
std::optional<Glyph> fromString(std::string_view name);
// The name of the drawing; empty for the drawn marks and the agent orbs.
std::string_view symbolName(Glyph g);
// Optical size factor callers multiply into the point size.
double sizeFactor(Glyph g);
// Stroke width of a drawn mark, in units of its 24-unit grid, for a font weight.
double markStroke(int weight);
// Whether the drawing shows mirrored left to right.
bool isMirrored(Glyph g);
// The glyph at a point size and weight; `box` sizes the drawn marks and orbs.
ui::View view(Glyph g, double size, int weight, double box);
// The kit's glyph box of side `side`: the glyph at 0.7 of the side (times its optical
// factor), centred in a side x side frame and hidden from accessibility.
ui::View box(Glyph g, double side, int weight);
}  // namespace glyphs

// A screen outline with the notch housing at its top edge.
struct NotchMark {
  double lineWidth = 1;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const NotchMark&) const = default;
};

// Two beamed eighth notes, stroked.
struct MusicNotesMark {
  double lineWidth = 1;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const MusicNotesMark&) const = default;
};

// The notch housing: a flat top with rounded bottom corners, filling the rectangle.
ui::Path notchHousingPath(ui::Rect r);
ui::Shape NotchHousing();
// Two beamed eighth notes in the square centred in the rectangle.
ui::Path musicNotesPath(ui::Rect r);
ui::Shape MusicNotesShape();

// A drawing of the glyph set at a point size, in the foreground colour.
struct GlyphDrawing {
  std::string_view symbol;
  double size = 13;
  int weight = 400;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const GlyphDrawing&) const = default;
};

}  // namespace halvo
