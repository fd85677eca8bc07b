// A budget of memory and time for one statement of the page's, charged inside SQLite's own
// allocator, so that it binds every function SQLite has or will have, however it builds its
// value. The allocator is SQLite's default one, wrapped before SQLite starts (at program
// load); allocations of other threads, and of this thread outside a budget, pass through
// unchanged and uncounted.
#pragma once

#include <chrono>
#include <cstdint>

namespace tolvane::platform {

struct StatementBudget {
  std::int64_t memory_limit = 0;  // the most the statement may hold at once, in bytes
  std::chrono::steady_clock::time_point deadline{};
  // Filled in while it runs: the bytes held now (net of what the statement freed) and at
  // most, and which bound, if any, refused an allocation.
  std::int64_t used = 0;
  std::int64_t peak = 0;
  bool over_memory = false;
  bool over_time = false;
};

// Whether the wrapped allocator is SQLite's (false only where something started SQLite
// before this program could wrap its allocator).
bool statement_budget_installed();

// While one lives, SQLite's allocations on this thread are charged to `budget`: one that
// would take it past its memory limit, or that comes after its deadline, fails as SQLite's
// own allocator fails when memory runs out ("out of memory"), and the statement ends there.
// Scopes do not nest.
class StatementBudgetScope {
 public:
  explicit StatementBudgetScope(StatementBudget& budget);
  ~StatementBudgetScope();
  StatementBudgetScope(const StatementBudgetScope&) = delete;
  StatementBudgetScope& operator=(const StatementBudgetScope&) = delete;
};

}  // namespace tolvane::platform
