/*
 * Wraps the projectbase file calls as commands. Each command takes the "path" argument (writing
 * also takes "content"), runs the file call on the runtime's blocking pool, waits for it with
 * get(), and shapes the result as JSON.
 */
#include "projectbase/commands.h"

#include "projectbase/projectbase_file.h"

namespace tolvane::projectbase {

// The file calls run on the blocking pool; the worker waits for them.

Result<Json> has_projectbase(const Args& args, App& app) {
  std::string folder = args.text("path");
  // The lambda captures `folder` by value, so it owns its text for as long as it runs on the pool.
  return Json(app.runtime.run_blocking([folder] { return has_projectbase(folder); }).get());
}

Result<Json> read_projectbase(const Args& args, App& app) {
  std::string folder = args.text("path");
  auto read = app.runtime.run_blocking([folder] { return read_projectbase(folder); }).get();
  if (!read) return std::move(read).take_error();
  // No file, or a link leading out of the folder, gives null rather than an error.
  if (!*read) return Json(nullptr);
  return Json{{"path", (*read)->path}, {"content", (*read)->content}};
}

Result<Json> write_projectbase(const Args& args, App& app) {
  std::string folder = args.text("path");
  std::string content = args.text("content");
  auto written = app.runtime.run_blocking([folder, content = std::move(content)] {
                                 return write_projectbase(folder, content);
                               }).get();
  if (!written) return std::move(written).take_error();
  // The reply is the written file's path as lossy UTF-8.
  return Json(*written);
}

}  // namespace tolvane::projectbase
