/*
 * Implements the toolkit-free half of the bridge. The page's invoke() sends a JSON text through a
 * document event, and the world script forwards it to the message handler. parse_request bounds
 * that text by size and nesting and checks it. The shell then answers with reply_script, and the
 * page's settle() resolves or rejects the pending promise. Events travel the other way through
 * event_script and deliver(). A static permission table turns a window's capabilities into the
 * "plugin:" commands it may call.
 */
#include "bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

namespace webshell::bridge {
namespace {

// Dumping a JSON string yields a double-quoted literal that is also valid JavaScript; invalid
// UTF-8 is replaced rather than thrown on.
std::string js_string(std::string_view text) {
  // ASCII-only output keeps U+2028/U+2029 and invalid UTF-8 out of the script source.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Built once on first use; std::less<> lets lookups take a string_view without a copy.
// check_capabilities refuses permission names absent here, and allowed_builtins skips them.
const std::map<std::string, std::vector<std::string_view>, std::less<>>& permission_sets() {
  static const std::map<std::string, std::vector<std::string_view>, std::less<>> sets = {
      {"core:default", {kListen, kUnlisten}},
      {"core:event:default", {kListen, kUnlisten}},
      {"core:event:allow-listen", {kListen}},
      {"core:event:allow-unlisten", {kUnlisten}},
      {"dialog:default", {kDialogOpen, kDialogSave, kDialogMessage}},
      {"dialog:allow-open", {kDialogOpen}},
      {"dialog:allow-save", {kDialogSave}},
      {"dialog:allow-message", {kDialogMessage}},
  };
  return sets;
}

std::string too_large() {
  return fmt::format("request is larger than {} bytes", kMaxRequestBytes);
}

std::string too_deep() {
  return fmt::format("request is nested deeper than {} levels", kMaxRequestDepth);
}

// The id of a text refused unread: `{"id":` and its digits at the front, ended by `,` or `}`.
std::optional<std::uint64_t> leading_id(std::string_view text) {
  // Only JSON's four whitespace characters are skipped.
  const auto skip_space = [&] {
    while (!text.empty() &&
           (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
      text.remove_prefix(1);
    }
  };
  // Skips whitespace, then consumes `token` only when the text starts with it.
  const auto take = [&](std::string_view token) {
    skip_space();
    if (!text.starts_with(token)) return false;
    text.remove_prefix(token.size());
    return true;
  };
  // The id must be the first key: `{ "id" : 7, "cmd":...` gives 7, `{"cmd":"x","id":7}` gives
  // nothing.
  if (!take("{") || !take(R"("id")") || !take(":")) return std::nullopt;
  skip_space();
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // JSON forbids leading zeros, so "07" is refused while a lone "0" passes; from_chars already
  // refuses signs, empty digits and values past the uint64 range.
  const bool leading_zero =
      text.size() > 1 && text[0] == '0' && std::isdigit(static_cast<unsigned char>(text[1]));
  if (error != std::errc{} || leading_zero) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  // The digits must end the value: "7.5" or "7e2" leave a '.' or 'e' next, so no id is claimed.
  if (!take(",") && !take("}")) return std::nullopt;
  return id;
}

bool names_window(const Capability& capability, std::string_view window) {
  return std::find(capability.windows.begin(), capability.windows.end(), window) !=
         capability.windows.end();
}

}  // namespace

std::string url_for(std::string_view key) {
  return std::string(kOrigin) + std::string(key);
}

std::optional<std::string> asset_key_of(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kOrigin.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;  // a port, user info, ...
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return std::string("/index.html");
  return std::string(rest);
}

bool navigation_allowed(std::string_view uri, const AssetTable& assets) {
  const auto key = asset_key_of(uri);
  return key && assets.find(*key) != nullptr;
}

Expected<Request, BadRequest> parse_request(std::string_view message) {
  // An oversized text is never parsed; only an id at its very front is kept so the page can still
  // be answered.
  if (message.size() > kMaxRequestBytes) {
    return tl::unexpected(BadRequest{leading_id(message), too_large()});
  }
  // The parser itself keeps its place without recursion; copying or printing a value does
  // recurse, so a value nested too deep is dropped as it is met, never built.
  bool deep = false;
  // Returning false for an array or object that opens at depth kMaxRequestDepth or more discards
  // it before its contents are built, and records that it happened.
  const nlohmann::json::parser_callback_t bound_depth =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (!opens || depth < kMaxRequestDepth) return true;
        deep = true;
        return false;
      };
  // With exceptions off, malformed text yields a discarded value rather than a throw.
  const auto parsed = nlohmann::json::parse(message, bound_depth, false);
  const auto id = parsed.is_object() ? parsed.find("id") : parsed.end();
  // Only a non-negative integer counts: 7 is an id, while -1 and 7.0 are not.
  const bool has_id = parsed.is_object() && id != parsed.end() && id->is_number_unsigned();
  // Checked before the discard test, so a too-deep request whose top level kept a readable id is
  // still answered with the depth error.
  if (deep) {
    return tl::unexpected(
        BadRequest{has_id ? std::optional(id->get<std::uint64_t>()) : std::nullopt, too_deep()});
  }
  // Arrays, scalars and malformed text land here, with no id to answer.
  if (parsed.is_discarded() || !parsed.is_object()) {
    return tl::unexpected(BadRequest{std::nullopt, "request is not a JSON object"});
  }
  if (!has_id) return tl::unexpected(BadRequest{std::nullopt, "request has no id"});
  Request request;
  request.id = id->get<std::uint64_t>();
  const auto cmd = parsed.find("cmd");
  // From here on the id is known, so the page's promise is rejected with the message.
  if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return tl::unexpected(BadRequest{request.id, "command name must be a non-empty string"});
  }
  request.command = cmd->get<std::string>();
  const auto args = parsed.find("args");
  // Matches the page script, which turns undefined or null arguments into {}; arrays and scalars
  // are refused.
  if (args == parsed.end() || args->is_null()) {
    request.args = nlohmann::json::object();
  } else if (args->is_object()) {
    request.args = *args;
  } else {
    return tl::unexpected(
        BadRequest{request.id, errors::invalid_argument(request.command, "args", "an object")});
  }
  return request;
}

// The guard makes the script a no-op in a document without the shell global. For id 3 with reply
// "{}" it runs settle(3,true,"{}"), and settle JSON-parses the text; an error's text becomes the
// message of an Error.
std::string reply_script(std::uint64_t id, const Reply& reply) {
  return fmt::format("window.__WEBSHELL_IPC__&&window.__WEBSHELL_IPC__.settle({},{},{});", id,
                     reply ? "true" : "false", js_string(reply ? *reply : reply.error()));
}

// The payload is dumped to text and then quoted again, because deliver() takes a string and
// JSON.parses it.
std::string event_script(std::string_view event, const nlohmann::json& payload) {
  return fmt::format(
      "window.__WEBSHELL_IPC__&&window.__WEBSHELL_IPC__.deliver({},{});", js_string(event),
      js_string(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// Every built-in command name in the permission table carries this prefix.
bool is_builtin(std::string_view command) {
  return command.starts_with("plugin:");
}

bool valid_event_name(std::string_view name) {
  // Letters and digits as std::isalnum counts them, plus - _ / and :, so "file-saved" passes while
  // "a b" and "" are refused.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':';
  });
}

// Reports only the first problem, walking capabilities in order and each one's windows before its
// permissions.
Expected<void> check_capabilities(const AppConfig& config) {
  for (const auto& capability : config.capabilities) {
    for (const auto& window : capability.windows) {
      const bool known = std::any_of(config.windows.begin(), config.windows.end(),
                                     [&](const auto& w) { return w.label == window; });
      if (!known) {
        return tl::unexpected(
            fmt::format("capability {} names unknown window {}", capability.identifier, window));
      }
    }
    for (const auto& permission : capability.permissions) {
      if (!permission_sets().contains(permission)) {
        return tl::unexpected(fmt::format("capability {} names unknown permission {}",
                                          capability.identifier, permission));
      }
    }
  }
  return {};
}

bool has_capability(const AppConfig& config, std::string_view window) {
  return std::any_of(config.capabilities.begin(), config.capabilities.end(),
                     [&](const auto& c) { return names_window(c, window); });
}

// The union over every capability that names the window; duplicates collapse in the set, and a
// window no capability names gets an empty set.
std::set<std::string, std::less<>> allowed_builtins(const AppConfig& config,
                                                    std::string_view window) {
  std::set<std::string, std::less<>> allowed;
  for (const auto& capability : config.capabilities) {
    if (!names_window(capability, window)) continue;
    for (const auto& permission : capability.permissions) {
      const auto set = permission_sets().find(permission);
      if (set == permission_sets().end()) continue;
      for (const auto command : set->second) allowed.emplace(command);
    }
  }
  return allowed;
}

std::string_view init_script() {
  // Installs once per page and only in the top frame. Request ids count up from 1, and each
  // pending promise waits in `pending` until settle() finds its id; unknown ids are ignored.
  // listen() registers the handler before asking the shell and drops it if the shell refuses. Its
  // returned function unlistens at most once. The globals are non-writable, non-configurable and
  // frozen, so page code cannot swap settle or deliver.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__WEBSHELL__ || window !== window.top) return;
  const shellDocument = document;
  const send = (message) => shellDocument.dispatchEvent(
      new CustomEvent('webshell-request', { detail: message }));
  const pending = new Map();
  const listeners = new Map();
  let nextRequest = 1;
  let nextListener = 1;

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string' || cmd === '') {
        reject(new Error('command name must be a non-empty string'));
        return;
      }
      if (args === undefined || args === null) args = {};
      if (typeof args !== 'object' || Array.isArray(args)) {
        reject(new Error('arguments of command ' + cmd + ' must be an object'));
        return;
      }
      const id = nextRequest++;
      let message;
      try {
        message = JSON.stringify({ id, cmd, args });
      } catch (e) {
        reject(new Error('arguments of command ' + cmd + ' are not JSON: ' + e.message));
        return;
      }
      pending.set(id, { resolve, reject });
      send(message);
    });
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw new Error('event handler must be a function');
    const id = nextListener++;
    listeners.set(id, { event, handler });
    try {
      await invoke('plugin:event|listen', { event, id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => {
      if (!listeners.delete(id)) return;
      invoke('plugin:event|unlisten', { event, id }).catch(() => {});
    };
  }

  function settle(id, ok, text) {
    const request = pending.get(id);
    if (!request) return;
    pending.delete(id);
    if (!ok) {
      request.reject(new Error(text));
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      request.reject(new Error('reply is not JSON: ' + e.message));
      return;
    }
    request.resolve(value);
  }

  function deliver(event, text) {
    const payload = JSON.parse(text);
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const hidden = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__WEBSHELL_IPC__', hidden(Object.freeze({ settle, deliver })));
  Object.defineProperty(window, '__WEBSHELL__', hidden(Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
  })));
})();
)JS";
  return kScript;
}

std::string_view world_script() {
  // Past the bound only the front of a text goes on: enough for the shell to refuse it by its
  // size and still answer the id that leads it, and no copy of megabytes into the shell.
  static const std::string kScript = std::string(R"JS((() => {
  'use strict';
  if (window !== window.top) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.webshell;
  if (!channel) return;
  const limit = )JS") + std::to_string(kMaxRequestBytes) +
                                     R"JS(;
  document.addEventListener('webshell-request', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    channel.postMessage(text.length > limit ? text.slice(0, limit + 1) : text);
  });
})();
)JS";
  return kScript;
}

}  // namespace webshell::bridge
