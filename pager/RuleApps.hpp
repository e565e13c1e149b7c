#pragma once
// The installed apps the spaces' rules name, by bundle id: built once from every space's
// rules and rebuilt, whole, only when some space's rule list changes. An id no installed
// app answers to gets no entry. Main thread only.
#include <map>
#include <string>
#include <vector>

#include "pager/ModeCardModel.hpp"
#include "pager/ModeStore.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class RuleApps : public platform::Observable {
 public:
  RuleApps(ModeStore& modes, ModeCardModel::Lookup lookup);

  platform::Published<std::map<std::string, ModeApps::Entry>> byBundle;

  // One lookup per distinct id over all the lists.
  static std::map<std::string, ModeApps::Entry> build(const std::vector<std::vector<std::string>>& rules,
                                                      const ModeCardModel::Lookup& lookup);

 private:
  static std::vector<std::vector<std::string>> rulesOf(const std::vector<HalvoMode>& modes);
  void watch();

  ModeStore& modes_;
  ModeCardModel::Lookup lookup_;
  std::vector<std::vector<std::string>> rules_;
  platform::Tracking watch_;
};

}  // namespace halvo
