/*
 * Counts and caps the memory SQLite allocates on the current thread while a StatementBudgetScope
 * is alive. It does so by installing wrappers around SQLite's default allocator during static
 * initialization. Each allocation checks the thread's budget and fails when the bytes held would
 * pass memory_limit or the deadline has gone by. After one refusal, every later allocation in that
 * scope fails too. Frees and reallocs adjust `used` by the blocks' real sizes, and `peak` keeps
 * the highest value reached.
 */
#include "platform/statement_budget.h"

#include <sqlite3.h>

namespace tolvane::platform {

namespace {

// The saved default methods, to which every wrapper forwards.
sqlite3_mem_methods g_default{};
bool g_installed = false;
// Per thread, so allocations on other threads never see this thread's budget.
thread_local StatementBudget* t_budget = nullptr;
// Allocations between two looks at the clock; a large one always looks.
thread_local unsigned t_since_clock = 0;
constexpr unsigned kClockEvery = 64;
constexpr int kLargeAllocation = 64 * 1024;

// Whether `budget` lets `more` bytes be taken now.
bool admits(StatementBudget& budget, std::int64_t more, int size) {
  // Only growth is tested against the limit; a shrinking realloc passes. Example: used 900, limit
  // 1000, a 200-byte request makes 1100, which is refused.
  if (more > 0 && budget.used + more > budget.memory_limit) {
    budget.over_memory = true;
    return false;
  }
  // Example: with 63 small allocations since the last look, the 64th reads the clock. An
  // allocation of 64 KiB or more reads it at once.
  if (size >= kLargeAllocation || ++t_since_clock >= kClockEvery) {
    t_since_clock = 0;
    if (std::chrono::steady_clock::now() > budget.deadline) {
      budget.over_time = true;
      return false;
    }
  }
  return true;
}

void charge(StatementBudget& budget, std::int64_t bytes) {
  // Charges come from xSize, which can be larger than the size requested.
  budget.used += bytes;
  if (budget.used > budget.peak) budget.peak = budget.used;
}

void* budget_malloc(int size) {
  StatementBudget* budget = t_budget;
  if (!budget) return g_default.xMalloc(size);
  // Once either bound has refused, the flags keep refusing without rechecking.
  if (budget->over_memory || budget->over_time || !admits(*budget, size, size)) return nullptr;
  void* p = g_default.xMalloc(size);
  if (p) charge(*budget, g_default.xSize(p));
  return p;
}

void budget_free(void* p) {
  StatementBudget* budget = t_budget;
  // The size is read before the free, while the pointer is still live.
  if (budget && p) charge(*budget, -static_cast<std::int64_t>(g_default.xSize(p)));
  g_default.xFree(p);
}

void* budget_realloc(void* p, int size) {
  StatementBudget* budget = t_budget;
  if (!budget) return g_default.xRealloc(p, size);
  // Example: growing a 100-byte block to 300 bytes asks admits for 200 more bytes.
  const std::int64_t before = p ? g_default.xSize(p) : 0;
  if (budget->over_memory || budget->over_time || !admits(*budget, size - before, size)) return nullptr;
  void* q = g_default.xRealloc(p, size);
  if (q) charge(*budget, g_default.xSize(q) - before);
  return q;
}

int budget_size(void* p) { return g_default.xSize(p); }
int budget_roundup(int size) { return g_default.xRoundup(size); }
int budget_init(void* data) { return g_default.xInit(data); }
void budget_shutdown(void* data) { g_default.xShutdown(data); }

// Before main, so before any connection starts SQLite (sqlite3_config works only then).
const bool g_wrapped = [] {
  // Without the default methods nothing is wrapped and SQLite keeps its own allocator.
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_default) != SQLITE_OK || !g_default.xMalloc) return false;
  sqlite3_mem_methods wrapped = g_default;
  wrapped.xMalloc = budget_malloc;
  wrapped.xFree = budget_free;
  wrapped.xRealloc = budget_realloc;
  wrapped.xSize = budget_size;
  wrapped.xRoundup = budget_roundup;
  wrapped.xInit = budget_init;
  wrapped.xShutdown = budget_shutdown;
  // sqlite3_config fails once SQLite has been initialized, leaving g_installed false.
  g_installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &wrapped) == SQLITE_OK;
  return g_installed;
}();

}  // namespace

bool statement_budget_installed() { return g_wrapped && g_installed; }

StatementBudgetScope::StatementBudgetScope(StatementBudget& budget) {
  // Resetting makes a reused budget start from zero.
  budget.used = 0;
  budget.peak = 0;
  budget.over_memory = false;
  budget.over_time = false;
  t_since_clock = 0;
  t_budget = &budget;
}

// Only clears the pointer and does not restore an outer scope's budget.
StatementBudgetScope::~StatementBudgetScope() { t_budget = nullptr; }

}  // namespace tolvane::platform
