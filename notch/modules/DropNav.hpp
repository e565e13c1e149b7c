#pragma once
// Where the Drop page of the notch opens next: set by whoever sends the person there
// (the settings rows), before the page shows.
namespace halvo {

struct DropNav {
  enum class Route { home, rename };
  static Route& route() {
    static Route current = Route::home;
    return current;
  }
};

}  // namespace halvo
