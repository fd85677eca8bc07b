/*
 * Answers the three dialog commands from the queued answer file instead of showing anything.
 * add_browser_dialogs reads the environment variable once, at registration, and shares one
 * AnswerQueue among the three commands, so lines are taken in order across all dialog kinds. Each
 * call takes the next complete line of the file, which is read afresh each time. answer() then
 * returns that line when it fits the dialog, the cancelled answer when nothing is queued, or an
 * error reply.
 */
#include "host/browser/dialogs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/files.h"

namespace tolvane::host {

namespace {

constexpr const char* kAnswersVariable = "TOLVANE_TEST_DIALOG_ANSWERS";
// 1 << 20 is 1,048,576 bytes, the limit passed to read_file_head.
constexpr std::size_t kAnswersLimit = 1 << 20;

// The order of these values indexes kNames in answer().
enum class Dialog { open, save, message };

// The queue: the answer file is read afresh on each call, so that a test can append
// answers while the program runs; `used` counts the lines already taken.
class AnswerQueue {
 public:
  explicit AnswerQueue(std::string file) : file_(std::move(file)) {}

  // The next answer, nullopt when there is none, or a sentence for a malformed line.
  Result<std::optional<Json>> next() {
    // The queue is shared by all three commands, so used_ is only read and advanced under the
    // lock.
    std::lock_guard lock(mutex_);
    // An empty name means no variable was set: nothing is ever queued.
    if (file_.empty()) return std::optional<Json>();
    auto read = platform::read_file_head(file_, kAnswersLimit);
    if (!read) return std::optional<Json>();  // no file yet: nothing queued
    std::string_view text = read->bytes;
    std::size_t line = 0, at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      // A last line without its newline is left for a later call, so a line that a test is still
      // appending is never parsed half-written.
      if (end == std::string_view::npos) break;  // a line still being written
      if (line == used_) {
        // used_ advances before parsing, so a malformed line is reported once and the next call
        // moves on to the following line.
        ++used_;
        Json answer = Json::parse(text.substr(at, end - at), nullptr, /*allow_exceptions=*/false);
        if (answer.is_discarded()) return fail(fmt::format("Line {} of the dialog answers is not JSON.", line + 1));
        return std::optional<Json>(std::move(answer));
      }
      ++line;
      at = end + 1;
    }
    return std::optional<Json>();
  }

 private:
  std::mutex mutex_;
  std::string file_;
  std::size_t used_ = 0;
};

// The string at `key`, else `fallback`; a missing key or a non-string value both give the
// fallback.
std::string text_or(const Json& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

bool wants_multiple(const Json& args) {
  // A missing or non-object "options" counts as single selection.
  const Json& options = args.is_object() && args.contains("options") ? args["options"] : Json();
  return options.is_object() && options.value("multiple", false) == true;
}

bool is_text_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

Result<Json> answer(Dialog dialog, const Json& args, const std::optional<Json>& queued) {
  const Json empty = Json::object();
  const Json& call = args.is_object() ? args : empty;
  if (dialog == Dialog::message) {
    // Closing a message dialog answers with its cancel label, else its OK label, else "Ok".
    std::string closed = text_or(call, "cancelLabel", text_or(call, "okLabel", "Ok"));
    // A null line means the dialog was closed, the same as an empty queue.
    if (!queued || queued->is_null()) return Json(closed);
    if (queued->is_string()) return *queued;
  } else {
    // For open and save, cancelled is null.
    if (!queued || queued->is_null()) return Json(nullptr);
    bool multiple = dialog == Dialog::open && wants_multiple(call);
    // An open with "multiple" needs an array of strings; any other open or save needs one string.
    // For example, 42 for an open gives "The queued dialog answer 42 does not fit this open
    // dialog."
    if (multiple ? is_text_list(*queued) : queued->is_string()) return *queued;
  }
  static constexpr const char* kNames[] = {"open", "save", "message"};
  return fail(fmt::format("The queued dialog answer {} does not fit this {} dialog.", queued->dump(),
                          kNames[static_cast<int>(dialog)]));
}

}  // namespace

void add_browser_dialogs(CommandHandler& handler) {
  // Read only here, so unsetting the variable after registration changes nothing.
  const char* file = std::getenv(kAnswersVariable);
  if (file && *file) std::fprintf(stderr, "Dialogs answer from %s=%s (a test run).\n", kAnswersVariable, file);
  // One queue for all three commands keeps the file's lines in a single order.
  auto queue = std::make_shared<AnswerQueue>(file ? file : "");
  // `handler` is captured by reference, but the lambda only runs inside this function.
  auto add = [&](const char* name, Dialog dialog) {
    handler.add_plugin(name, PluginCommand{CommandKind::sync, [queue, dialog](const Json& args, Reply reply) {
                                             auto queued = queue->next();
                                             // A malformed line becomes an error reply, not an
                                             // answer.
                                             if (!queued) {
                                               reply(std::move(queued).take_error());
                                               return;
                                             }
                                             reply(answer(dialog, args, *queued));
                                           }});
  };
  add("plugin:dialog|open", Dialog::open);
  add("plugin:dialog|save", Dialog::save);
  add("plugin:dialog|message", Dialog::message);
}

}  // namespace tolvane::host
