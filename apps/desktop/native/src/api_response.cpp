#include "cuelark/app/api_response.h"

#include <nlohmann/json.hpp>

namespace cuelark::app {

std::string to_json(const ApiResponse& response) {
  // Inserted order is the order the page's log and any other reader of the bytes expect.
  nlohmann::ordered_json json;
  json["ok"] = response.ok;
  json["message"] = response.message;
  json["status"] = response.status;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ApiResponse controller_reply(const Result<ControllerOutcome>& result) {
  if (!result) return error_reply(result.error());
  return {.ok = result->ok, .message = result->message, .status = result->status};
}

ApiResponse error_reply(const CoreError& error) {
  return {.ok = false, .message = error.display_text(), .status = {}};
}

}  // namespace cuelark::app
