#pragma once
// The page side of the shell, free of the toolkit: the origin the assets are served from, which
// navigations stay inside them, the request messages, the scripts that carry replies and events
// back, and which built-in commands a window's capabilities allow.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include "webshell/expected.h"

#include "webshell/assets.h"
#include "webshell/command.h"
#include "webshell/config.h"

namespace webshell::bridge {

inline constexpr std::string_view kScheme = "webshell";
inline constexpr std::string_view kOrigin = "webshell://app";
inline constexpr std::string_view kMessageHandler = "webshell";
// The script world that alone holds the message handler. The engine offers the handler to every
// frame of a world it is registered in and cannot say which frame a message came from; the
// shell's own script runs in this world in the top document only, so no inner frame reaches the
// handler.
inline constexpr std::string_view kWorld = "webshell";

inline constexpr std::string_view kListen = "plugin:event|listen";
inline constexpr std::string_view kUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
inline constexpr std::string_view kDialogSave = "plugin:dialog|save";
inline constexpr std::string_view kDialogMessage = "plugin:dialog|message";

std::string url_for(std::string_view key);

// The asset key a URI of our origin names ("/" is "/index.html"), query and fragment dropped;
// nothing for any other origin.
std::optional<std::string> asset_key_of(std::string_view uri);

// Only our origin, and only keys the page actually has: everything else leaves the assets.
bool navigation_allowed(std::string_view uri, const AssetTable& assets);

// What one request may be: its text in bytes (UTF-8 in the shell; the page's script counts its
// own string's units against the same figure) and how deep arrays and objects may nest in it.
// Far beyond any real request, and small enough that a hostile page costs the shell nothing.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;
inline constexpr int kMaxRequestDepth = 64;

struct Request {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;  // an object
};

struct BadRequest {
  std::optional<std::uint64_t> id;  // known when the page can still be answered
  std::string message;
};

// Refuses a text over kMaxRequestBytes unread, except for an id at its very front (where the
// page's own requests have it), and one nested deeper than kMaxRequestDepth before any of its
// deep values is built.
Expected<Request, BadRequest> parse_request(std::string_view message);

// Scripts run in the page to settle request `id` and to deliver an event.
std::string reply_script(std::uint64_t id, const Reply& reply);
std::string event_script(std::string_view event, const nlohmann::json& payload);

// The global object the page codes against, injected at document start in the top frame. It
// hands each request to the world script as a "webshell-request" event on its document.
std::string_view init_script();
// Injected at document start in the top frame of the shell's world: carries those requests to
// the message handler, a text over the size bound cut to one unit past it.
std::string_view world_script();

bool is_builtin(std::string_view command);
bool valid_event_name(std::string_view name);

// Checks every capability against the windows and known permissions.
Expected<void> check_capabilities(const AppConfig& config);
// Whether any capability names the window: windows without one get no bridge.
bool has_capability(const AppConfig& config, std::string_view window);
// The built-in commands the window's capabilities allow.
std::set<std::string, std::less<>> allowed_builtins(const AppConfig& config,
                                                    std::string_view window);

}  // namespace webshell::bridge
