// The hook payload reader on its own, for the hook script tests: what `halvo
// --hook-payload` runs, without the rest of the program.
#include <string>
#include <string_view>
#include <vector>

#include "features/agents/HookPayload.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != halvo::kHookPayloadFlag) return 2;
  return halvo::runHookPayload(std::vector<std::string>(argv + 2, argv + argc));
}
