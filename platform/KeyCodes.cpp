/*
 * Translates between virtual key codes and keysyms by scanning one table in either direction.
 * Going from keysym to code, letters are first folded to lower case and a few aliases are settled
 * before the scan. The two directions are therefore not exact inverses: 0xff9c gives code 83, but
 * code 83 gives back 0xffb1.
 */
#include "platform/KeyCodes.hpp"

#include <utility>

namespace halvo::platform {
namespace {

// {virtual key code, keysym}
constexpr std::pair<std::uint16_t, std::uint32_t> kTable[] = {
    {0, 'a'},      {1, 's'},      {2, 'd'},      {3, 'f'},      {4, 'h'},      {5, 'g'},
    {6, 'z'},      {7, 'x'},      {8, 'c'},      {9, 'v'},      {10, 0xa7},    {11, 'b'},
    {12, 'q'},     {13, 'w'},     {14, 'e'},     {15, 'r'},     {16, 'y'},     {17, 't'},
    {18, '1'},     {19, '2'},     {20, '3'},     {21, '4'},     {22, '6'},     {23, '5'},
    {24, '='},     {25, '9'},     {26, '7'},     {27, '-'},     {28, '8'},     {29, '0'},
    {30, ']'},     {31, 'o'},     {32, 'u'},     {33, '['},     {34, 'i'},     {35, 'p'},
    {36, 0xff0d},  {37, 'l'},     {38, 'j'},     {39, '\''},    {40, 'k'},     {41, ';'},
    {42, '\\'},    {43, ','},     {44, '/'},     {45, 'n'},     {46, 'm'},     {47, '.'},
    {48, 0xff09},  {49, ' '},     {50, '`'},     {51, 0xff08},  {53, 0xff1b},  {54, 0xffec},
    {55, 0xffeb},  {56, 0xffe1},  {57, 0xffe5},  {58, 0xffe9},  {59, 0xffe3},  {60, 0xffe2},
    {61, 0xffea},  {62, 0xffe4},  {64, 0xffce},  {65, 0xffae},  {67, 0xffaa},  {69, 0xffab},
    {71, 0xff7f},  {75, 0xffaf},  {76, 0xff8d},  {78, 0xffad},  {79, 0xffcf},  {80, 0xffd0},
    {81, 0xffbd},  {82, 0xffb0},  {83, 0xffb1},  {84, 0xffb2},  {85, 0xffb3},  {86, 0xffb4},
    {87, 0xffb5},  {88, 0xffb6},  {89, 0xffb7},  {90, 0xffd1},  {91, 0xffb8},  {92, 0xffb9},
    {96, 0xffc2},  {97, 0xffc3},  {98, 0xffc4},  {99, 0xffc0},  {100, 0xffc5}, {101, 0xffc6},
    {103, 0xffc8}, {105, 0xffca}, {106, 0xffcd}, {107, 0xffcb}, {109, 0xffc7}, {111, 0xffc9},
    {113, 0xffcc}, {114, 0xff6a}, {115, 0xff50}, {116, 0xff55}, {117, 0xffff}, {118, 0xffc1},
    {119, 0xff57}, {120, 0xffbf}, {121, 0xff56}, {122, 0xffbe}, {123, 0xff51}, {124, 0xff53},
    {125, 0xff54}, {126, 0xff52},
};

}  // namespace

// Code 0 is a real key ('a'), so a missing entry must be nullopt and not zero. Gaps in the table,
// such as code 52, end there.
std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode) {
  for (auto [code, sym] : kTable)
    if (code == keyCode) return sym;
  return std::nullopt;
}

std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym) {
  // The table holds lower-case letters only. 'Q' is 0x51; adding 32 makes it 0x71, 'q', which is
  // code 12.
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  // Keypad keys without Num Lock give their navigation keysyms; keep them on the keypad.
  switch (keysym) {
    case 0xff9c: return 83;  // KP_End
    case 0xff99: return 84;  // KP_Down
    case 0xff9b: return 85;  // KP_Next
    case 0xff96: return 86;  // KP_Left
    case 0xff9d: return 87;  // KP_Begin
    case 0xff98: return 88;  // KP_Right
    case 0xff95: return 89;  // KP_Home
    case 0xff97: return 91;  // KP_Up
    case 0xff9a: return 92;  // KP_Prior
    case 0xff9e: return 82;  // KP_Insert
    case 0xff9f: return 65;  // KP_Delete
    // Shift-Tab arrives as a keysym of its own, which the table lacks; it shares code 48 with
    // plain Tab.
    case 0xfe20: return 48;  // ISO_Left_Tab (Shift-Tab)
    default: break;
  }
  for (auto [code, sym] : kTable)
    if (sym == keysym) return code;
  // Shifted symbols are not folded as letters are: '!' has no entry and ends here, although '1' is
  // code 18.
  return std::nullopt;
}

}  // namespace halvo::platform
