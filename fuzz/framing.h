// How the fuzz targets that need more than the outside bytes read their input, and how a
// test frames a case for them. Both halves live here so that seeds and targets agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::fuzz {

// History targets: one flag byte (bit 0: Codex, else Claude Code; bit 1: the window was
// cut), the project folder, a NUL byte, then the file's bytes. Input without a NUL is
// all file bytes, read for the Claude Code branch under the folder "/project".
struct HistoryInput {
  bool codex = false;
  bool cut = false;
  std::string_view project = "/project";
  std::string_view bytes;
};

inline std::string frame_history(std::string_view provider, bool cut, std::string_view project,
                                 std::string_view bytes) {
  std::string out(1, static_cast<char>((provider == "codex" ? 1 : 0) | (cut ? 2 : 0)));
  out.append(project).append(1, '\0').append(bytes);
  return out;
}

inline HistoryInput read_history(std::string_view data) {
  HistoryInput in;
  std::size_t nul = data.find('\0');
  if (data.empty() || nul == std::string_view::npos) {
    in.bytes = data;
    return in;
  }
  in.codex = (data[0] & 1) != 0;
  in.cut = (data[0] & 2) != 0;
  in.project = data.substr(1, nul - 1);
  in.bytes = data.substr(nul + 1);
  return in;
}

// Messages API replies: the HTTP status as three digits, then the body. Input that does
// not start with three digits is a body answered with 200.
struct ReplyInput {
  long status = 200;
  std::string_view body;
};

inline std::string frame_reply(long status, std::string_view body) {
  std::string out = std::to_string(status % 1000);
  out.insert(0, 3 - out.size(), '0');
  return out.append(body);
}

inline ReplyInput read_reply(std::string_view data) {
  ReplyInput in;
  in.body = data;
  if (data.size() < 3) return in;
  long status = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (data[i] < '0' || data[i] > '9') return in;
    status = status * 10 + (data[i] - '0');
  }
  in.status = status;
  in.body = data.substr(3);
  return in;
}

}  // namespace tolvane::fuzz
