#pragma once
// The colours of a Drop person or group: the model names them, the palette draws them.

namespace halvo {

enum class DropHue { blue, green, orange, pink, indigo, teal, yellow, purple, mint, red, brown, cyan, gray };

}  // namespace halvo
