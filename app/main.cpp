#include "app/MainLoop.hpp"

int main() {
  halvo::app::MainLoop main;
  // Launch steps go here, in order, before the loop runs.
  return main.run();
}
