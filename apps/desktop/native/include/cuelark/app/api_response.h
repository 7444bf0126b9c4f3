#pragma once
// The reply of every command but product_info: "ok", "message" and "status", always all
// three, in that order, written compactly.

#include <string>

#include "cuelark/core/result.h"
#include "cuelark/core/show/show_controller.h"

namespace cuelark::app {

struct ApiResponse {
  bool ok = false;
  std::string message;  // for the page's log; may be empty
  std::string status;   // for the page's status box; empty when the command has none

  friend bool operator==(const ApiResponse&, const ApiResponse&) = default;
};

// {"ok":true,"message":"...","status":"..."}: no whitespace between tokens; bytes that are not
// UTF-8 are written as U+FFFD so that every reply is valid JSON.
std::string to_json(const ApiResponse& response);

// A controller outcome copied as it is; a core error as not ok, its display text, no status.
ApiResponse controller_reply(const Result<ControllerOutcome>& result);

// A failure of the core, shown as the operator reads it.
ApiResponse error_reply(const CoreError& error);

}  // namespace cuelark::app
