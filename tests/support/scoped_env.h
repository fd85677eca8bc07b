// An environment variable of the test process set (or, with nullopt, unset) for one scope,
// and put back afterwards.
#pragma once

#include <optional>
#include <string>

namespace tolvane::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tolvane::testing
