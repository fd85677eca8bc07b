// A repository's configuration file, as a folder the user picked can hold it. The reader
// must see every setting Git sees, or a filter driver it names would run unnoticed: each
// input is also given to `git config --list -z`, which prints the settings as it reads
// them and stops at the first syntax error, and both must agree setting for setting.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/temp_folder.h"
#include "git/repository_config.h"
#include "platform/process.h"

using namespace tolvane;

namespace {

// The settings in the form `git config --list -z` prints them.
std::string listed(const std::vector<git::ConfigEntry>& entries) {
  std::string out;
  for (const git::ConfigEntry& entry : entries) {
    out += entry.key;
    if (entry.value) out.append(1, '\n').append(*entry.value);
    out += '\0';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = git::parse_config(text);
  for (const git::ConfigEntry& entry : entries) FUZZ_CHECK(!entry.key.empty());

  // Git prints keys and values as C strings: a NUL byte would end them early.
  if (text.find('\0') != std::string_view::npos) return 0;
  const auto& folder = fuzz::temp_folder();
  const auto file = folder / "config";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
  }
  platform::ProcessOptions options;
  options.argv = {"git", "config", "--file", file.string(), "--list", "-z"};
  options.cwd = folder;
  options.env = {{"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"HOME", folder.string()},
                 {"GIT_CEILING_DIRECTORIES", folder.parent_path().string()},
                 {"GIT_DIR", std::nullopt},
                 {"GIT_WORK_TREE", std::nullopt},
                 {"GIT_CONFIG", std::nullopt},
                 {"GIT_CONFIG_PARAMETERS", std::nullopt},
                 {"GIT_CONFIG_COUNT", std::nullopt}};
  auto git = platform::run_process(options);
  FUZZ_CHECK(git.ok());
  FUZZ_CHECK(!git->timed_out && git->signal == 0);
  const std::string ours = listed(entries);
  if (ours != git->out) {
    std::fprintf(stderr, "git listed (%zu bytes):\n%s\nthe reader (%zu bytes):\n%s\n", git->out.size(),
                 git->out.c_str(), ours.size(), ours.c_str());
  }
  FUZZ_CHECK(ours == git->out);
  return 0;
}
