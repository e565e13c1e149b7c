#pragma once
// The weather widget's ask that the next weather screen open with its place card up.

namespace halvo {

// The widget and whichever weather screen shows next meet here, on the main thread; the
// app makes the one both are handed.
class WeatherPlaceRequest {
 public:
  bool pending = false;
  // Reads the ask and clears it.
  bool take() {
    const bool was = pending;
    pending = false;
    return was;
  }
};

}  // namespace halvo
