/*
 * Gives the screens compile-time colour constants and one shared ease-out animation. Base shades
 * come first and the later names are copies of them, so changing amber also changes accent, and
 * changing red changes both danger and failure.
 */
#pragma once
// The design system's fixed colours and its one quick animation.
#include "ui/Animation.hpp"
#include "ui/Geometry.hpp"

namespace halvo::DS {

namespace Colors {
using ui::Color;
// The digits in these names are the opacity after the decimal point: white03 is white at 0.03,
// white055 at 0.055 and white10 at 0.1.
inline constexpr Color white03 = Color::white(0.03);
inline constexpr Color white04 = Color::white(0.04);
inline constexpr Color white05 = Color::white(0.05);
// Equal to white05 but written as its own literal, so editing white05 leaves it unchanged.
inline constexpr Color hairline = Color::white(0.05);
inline constexpr Color white055 = Color::white(0.055);
inline constexpr Color white06 = Color::white(0.06);
inline constexpr Color white085 = Color::white(0.085);
inline constexpr Color white10 = Color::white(0.1);
inline constexpr Color white12 = Color::white(0.12);
inline constexpr Color textQuiet = Color::white(0.42);  // the most used
inline constexpr Color textSecondary = Color::white(0.6);
inline constexpr Color white92 = Color::white(0.92);
inline constexpr Color black55 = Color::black(0.55);
inline constexpr Color black = Color::black();
inline constexpr Color darkSurface = Color::rgb255(36, 35, 34);
inline constexpr Color amber = Color::rgb255(245, 176, 65);
inline constexpr Color inkOnAmber = Color::rgb255(26, 18, 0);
inline constexpr Color lightAmber = Color::rgb255(255, 192, 90);
// Written as components from 0 to 1, unlike the rgb255 colours, whose channels run from 0 to 255.
inline constexpr Color blue = {0.31, 0.51, 0.933, 1};
inline constexpr Color seaGreen = {0.435, 0.714, 0.639, 1};
inline constexpr Color green = Color::rgb255(61, 196, 110);
inline constexpr Color orange = Color::rgb255(255, 159, 63);
inline constexpr Color red = Color::rgb255(232, 83, 74);
// Aliases the screens use for the same values.
inline constexpr Color faint = white03;
inline constexpr Color wash = white04;
inline constexpr Color rowFill = white055;
inline constexpr Color stroke = white10;
inline constexpr Color quiet = textQuiet;
inline constexpr Color secondary = textSecondary;
inline constexpr Color surface = darkSurface;
inline constexpr Color panel = darkSurface;
inline constexpr Color accent = amber;
inline constexpr Color success = green;
inline constexpr Color danger = red;
inline constexpr Color failure = red;
}  // namespace Colors

// An ease-out of 0.14 seconds.
inline ui::Animation quickEase() { return ui::Animation::easeOut(0.14); }

}  // namespace halvo::DS
