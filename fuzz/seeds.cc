#include "fuzz/seeds.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvane::fuzz {

namespace {

// FNV-1a: a stable name for the same bytes in every process.
std::string name_of(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

void keep_seed(std::string_view target, std::string_view input) {
  const char* root = std::getenv("TOLVANE_FUZZ_SEEDS");
  if (!root || !*root || input.size() > SEED_LIMIT) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(root) / target;
  fs::create_directories(folder, ec);
  if (ec) return;
  const std::string name = name_of(input);
  // Test processes run side by side: each writes its own temporary file, then renames it.
  const fs::path temporary = folder / (".tmp-" + std::to_string(::getpid()) + "-" + name);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!out.flush()) {
      out.close();
      fs::remove(temporary, ec);
      return;
    }
  }
  fs::rename(temporary, folder / name, ec);
  if (ec) fs::remove(temporary, ec);
}

}  // namespace tolvane::fuzz
