// Where Claude Code keeps one project's sessions: a folder of its "projects" folder named
// after the folder the session was started in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::assistant_sessions {

// Names longer than this are cut to it by Claude Code and given a suffix of its own.
inline constexpr std::size_t CLAUDE_FOLDER_NAME_LIMIT = 200;

// The name Claude Code derives from a working folder: every character that is not an
// ASCII letter or digit becomes "-", counted as JavaScript counts characters (UTF-16 code
// units, so a character outside the Basic Multilingual Plane gives "--"; a byte that is
// not UTF-8 gives one "-"). "/home/u/my_app.v2" gives "-home-u-my-app-v2". Lossy: two
// folders may share a name ("/a/b-c" and "/a/b_c"), so a session found under it still has
// to be checked for its own working folder. Not cut: a result longer than
// CLAUDE_FOLDER_NAME_LIMIT is a prefix of the folder's name, not the name.
std::string claude_folder_name(std::string_view working_folder);

}  // namespace tolvane::assistant_sessions
