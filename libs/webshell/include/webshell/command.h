#pragma once
// Requests from the page. Each request names a command and carries its named arguments as one
// JSON object; the handler answers it through its Responder, at once or later from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include "webshell/expected.h"

namespace webshell {

// The JSON text the page receives, or the shell's own error text (the page's promise is then
// rejected with an Error carrying it).
using Reply = Expected<std::string>;

// Answers one request exactly once; copies share the request. Later answers are ignored. A
// request whose last Responder is dropped unanswered is rejected, so no page promise is left
// waiting forever.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;

  Responder(std::string command, Sink sink);

  void resolve(const nlohmann::json& value) const;
  // For replies whose exact bytes matter (key order, compact form); rejected when not JSON.
  void resolve_json(std::string json_text) const;
  void reject(std::string message) const;
  void answer(Reply reply) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct Invocation {
  std::string command;
  nlohmann::json args;  // always a JSON object
  std::string window;   // label of the calling window
  Responder responder;
};

// The shell's own error texts.
namespace errors {
std::string command_not_found(std::string_view command);
std::string missing_argument(std::string_view command, std::string_view key);
std::string invalid_argument(std::string_view command, std::string_view key,
                             std::string_view expected);
std::string state_not_managed(std::string_view command);
std::string not_allowed(std::string_view command, std::string_view window);
}  // namespace errors

// The text argument `key`, or the shell's missing/invalid argument error.
Expected<std::string> string_arg(const Invocation& invocation, std::string_view key);

}  // namespace webshell
