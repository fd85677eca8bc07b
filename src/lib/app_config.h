// The built-in configuration: what the program knows about itself before it starts.
// None of it changes without a new build.
#pragma once

#include <string_view>

namespace tolvane {

struct AppConfig {
  std::string_view product_name = "Tolvane";
  std::string_view package_name = "tolvane";
  std::string_view version = "0.1.1";
  std::string_view bundle_identifier = "dev.tolvane.app";
  std::string_view description = "One place to follow and steer all of your local software projects.";
  std::string_view author = "Tolvane developers";
  // Window "main".
  std::string_view window_label = "main";
  std::string_view window_title = "Tolvane";
  int window_width = 1200;
  int window_height = 800;
  int window_min_width = 800;
  int window_min_height = 500;
  // Release-channel settings of the update commands; empty URL: not configured.
  std::string_view updates_url;
  std::string_view updates_public_key;
  // Messages API base (scheme and host, no path).
  std::string_view api_base;
};

// The configuration compiled into this build.
const AppConfig& app_config();

// The content security policy header served with every embedded page.
std::string_view content_security_policy();

}  // namespace tolvane
