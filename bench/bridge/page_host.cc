// Serves a built page from a folder through the browser host's HTTP layer, for the first-load
// baseline of the bridge benchmark. Prints "http://127.0.0.1:PORT/" and serves until killed.
//   bridge_page_host FOLDER
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/browser/http_server.h"

namespace {

// Matches the extension case-sensitively, so ".HTML" or a file with no extension falls through to
// application/octet-stream.
std::string content_type(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

// Reads every regular file under FOLDER into memory once, before serving, so files changed or
// added later are not seen until a restart.
int main(int argc, char** argv) {
  using namespace tolvane::host;
  if (argc != 2) {
    std::fputs("usage: bridge_page_host FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::map<std::string, std::pair<std::string, std::string>> files;  // path -> (type, bytes)
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Keys are "/" plus the path relative to FOLDER with forward slashes, so FOLDER/assets/app.js
    // becomes "/assets/app.js" and matches the request path directly.
    files["/" + std::filesystem::relative(entry.path(), root).generic_string()] = {content_type(entry.path()), bytes.str()};
  }

  HttpHandlers handlers;
  handlers.admit = [](const HttpRequest&) { return HttpAdmission{}; };
  handlers.serve = [&files](HttpRequest req, HttpResponder respond) {
    // Only the bare "/" maps to index.html; every other path must match a key exactly or gets a
    // 404.
    auto it = files.find(req.path == "/" ? "/index.html" : req.path);
    HttpResponse response;
    if (it == files.end()) {
      response.status = 404;
      response.body.emplace_back(std::string("Not found"));
    } else {
      response.headers = {{"Content-Type", it->second.first},
                          {"Cache-Control", req.path == "/" ? "no-cache" : "max-age=31536000, immutable"}};
      // The body views the bytes held in `files`, which is declared before the server and so
      // outlives it.
      response.body.emplace_back(std::string_view(it->second.second));
    }
    respond(std::move(response));
  };
  HttpServer server(std::move(handlers));
  // Port 0 lets the system choose a free port; on success the variant holds the chosen port as an
  // int.
  auto bound = server.listen(0);
  if (!std::holds_alternative<int>(bound)) return 1;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Blocked before start() so any threads the server starts inherit the mask and SIGTERM and
  // SIGINT are left for the sigwait below.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  server.start();
  std::printf("http://127.0.0.1:%d/\n", std::get<int>(bound));
  // Flushed because stdout may be a pipe, where the URL would otherwise sit in the buffer.
  std::fflush(stdout);
  int sig;
  sigwait(&set, &sig);
  server.stop();
  return 0;
}
