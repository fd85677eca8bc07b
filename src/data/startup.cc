#include "data/startup.h"

namespace tolvane::data {

Status prepare_startup(const std::filesystem::path&) { return {}; }

const std::filesystem::path& rejected_restore() {
  static const std::filesystem::path none;
  return none;
}

}  // namespace tolvane::data
