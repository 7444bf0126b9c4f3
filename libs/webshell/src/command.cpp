/*
 * Implements Responder as a handle: every copy shares one Shared record that holds the command
 * name, the sink and an answered flag. The first answer from any copy reaches the sink and later
 * ones are dropped. The last copy's destruction rejects a request that was never answered. Success
 * texts are checked as JSON before the page sees them. Also formats the shell's error texts and
 * reads required string arguments.
 */
#include "webshell/command.h"

#include <fmt/format.h>

#include <atomic>
#include <utility>

namespace webshell {

struct Responder::Shared {
  std::string command;
  Sink sink;
  std::atomic<bool> answered{false};

  Shared(std::string c, Sink s) : command(std::move(c)), sink(std::move(s)) {}
  // Lives only behind the shared_ptr, so it can never be duplicated and answer twice.
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  void answer(Reply reply) {
    // The atomic exchange makes racing answers from several threads harmless: only the first
    // caller sees false and reaches the sink.
    if (answered.exchange(true)) return;
    sink(std::move(reply));
  }
  // Runs when the last Responder copy goes away; a handler that drops it unanswered produces
  // "command X gave no reply".
  ~Shared() {
    if (!answered.load()) sink(tl::unexpected(fmt::format("command {} gave no reply", command)));
  }
};

Responder::Responder(std::string command, Sink sink)
    : shared_(std::make_shared<Shared>(std::move(command), std::move(sink))) {}

void Responder::resolve(const nlohmann::json& value) const {
  // Compact form; invalid UTF-8 is replaced so dumping cannot throw.
  shared_->answer(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::resolve_json(std::string json_text) const {
  // Checked here so the page's JSON.parse in settle cannot fail; invalid text still uses up the
  // single answer, as a rejection.
  if (!nlohmann::json::accept(json_text)) {
    shared_->answer(
        tl::unexpected(fmt::format("command {} replied with invalid JSON", shared_->command)));
    return;
  }
  shared_->answer(std::move(json_text));
}

void Responder::reject(std::string message) const {
  shared_->answer(tl::unexpected(std::move(message)));
}

void Responder::answer(Reply reply) const {
  if (reply) {
    // Success texts go through the same JSON check as resolve_json.
    resolve_json(std::move(*reply));
  } else {
    reject(std::move(reply.error()));
  }
}

namespace errors {
std::string command_not_found(std::string_view command) {
  return fmt::format("command {} not found", command);
}
std::string missing_argument(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
std::string invalid_argument(std::string_view command, std::string_view key,
                             std::string_view expected) {
  return fmt::format("invalid args `{}` for command `{}`: expected {}", key, command, expected);
}
std::string state_not_managed(std::string_view command) {
  return fmt::format("state not managed for command {}", command);
}
std::string not_allowed(std::string_view command, std::string_view window) {
  return fmt::format("{} not allowed on window {}", command, window);
}
}  // namespace errors

Expected<std::string> string_arg(const Invocation& invocation, std::string_view key) {
  const auto it = invocation.args.find(key);
  // Null counts as missing: {"path":null} gives the missing-key error, while {"path":5} gives
  // "expected a string".
  if (it == invocation.args.end() || it->is_null()) {
    return tl::unexpected(errors::missing_argument(invocation.command, key));
  }
  if (!it->is_string()) {
    return tl::unexpected(errors::invalid_argument(invocation.command, key, "a string"));
  }
  return it->get<std::string>();
}

}  // namespace webshell
