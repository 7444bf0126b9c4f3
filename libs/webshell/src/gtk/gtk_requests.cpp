// The page's requests: held until setup has returned, then parsed and handed to the
// application's handler or to a built-in (events, dialogs); the replies and events that go back.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>

#include "gtk_app.h"

namespace webshell {

// Until the setup hook has returned, messages are queued under the window's label rather than the
// host pointer. start replays them in arrival order once ready is set.
void App::Impl::on_message(WindowHost& host, std::string message) {
  if (!ready) {
    held.push_back({host.config.label, std::move(message)});
    return;
  }
  auto request = bridge::parse_request(message);
  if (!request) {
    // A message too malformed to yield an id gets no answer at all, since the page could not match
    // a reply to it.
    if (request.error().id) {
      send_reply(host.config.label, host.generation, *request.error().id,
                 tl::unexpected(request.error().message));
    }
    return;
  }
  handle(host, std::move(*request));
}

void App::Impl::handle(WindowHost& host, bridge::Request request) {
  // The responder may be called from any thread and after the app is gone. It only posts to the
  // main loop, and the weak pointer turns a late reply into nothing.
  std::weak_ptr<Impl> weak = weak_from_this();
  Responder responder(request.command,
                      [weak, window = host.config.label, generation = host.generation,
                       id = request.id](Reply reply) {
                        post_to_main([weak, window, generation, id, reply = std::move(reply)] {
                          if (auto impl = weak.lock())
                            impl->send_reply(window, generation, id, reply);
                        });
                      });
  Invocation invocation{std::move(request.command), std::move(request.args), host.config.label,
                        std::move(responder)};
  // Built-in names never reach the application's handler, even when the built-in is then rejected.
  if (bridge::is_builtin(invocation.command)) {
    handle_builtin(host, invocation);
    return;
  }
  bool known = false;
  try {
    // A handler returning false, or no handler at all, means the command is unknown to the
    // application.
    known = handler && handler(*owner, invocation);
  } catch (const std::exception& e) {
    // A throwing handler is a fault; the page still hears about it instead of waiting.
    std::cerr << "webshell: command " << invocation.command << " threw: " << e.what() << "\n";
    invocation.responder.reject(fmt::format("command {} failed", invocation.command));
    return;
  }
  if (!known) invocation.responder.reject(errors::command_not_found(invocation.command));
}

void App::Impl::handle_builtin(WindowHost& host, Invocation& invocation) {
  const std::string& command = invocation.command;
  // Dialog commands exist only with the dialog add-on. Without it they are reported as not found
  // rather than not allowed.
  const bool known = command == bridge::kListen || command == bridge::kUnlisten ||
                     (dialog && (command == bridge::kDialogOpen || command == bridge::kDialogSave ||
                                 command == bridge::kDialogMessage));
  if (!known) {
    invocation.responder.reject(errors::command_not_found(command));
    return;
  }
  // The command is known but is not among the built-ins this window's capabilities grant.
  if (!host.builtins.contains(command)) {
    invocation.responder.reject(errors::not_allowed(command, host.config.label));
    return;
  }
  if (command == bridge::kListen || command == bridge::kUnlisten) {
    const auto event = string_arg(invocation, "event");
    if (!event) {
      invocation.responder.reject(event.error());
      return;
    }
    if (!bridge::valid_event_name(*event)) {
      invocation.responder.reject(
          errors::invalid_argument(command, "event", "letters, digits, '-', '/', ':' or '_'"));
      return;
    }
    const auto id = invocation.args.find("id");
    // The listener id must be a JSON unsigned integer, so a fraction or a negative number is
    // rejected.
    if (id == invocation.args.end() || !id->is_number_unsigned()) {
      invocation.responder.reject(errors::invalid_argument(command, "id", "a listener number"));
      return;
    }
    if (command == bridge::kListen) {
      // Listening again with the same id replaces its event, and unlistening an unknown id still
      // resolves.
      host.listeners[id->get<std::uint64_t>()] = *event;
    } else {
      host.listeners.erase(id->get<std::uint64_t>());
    }
    invocation.responder.resolve(nullptr);
    return;
  }
  GtkWindow* parent = GTK_WINDOW(host.window);
  if (command == bridge::kDialogOpen) {
    dialog_open(parent, invocation);
  } else if (command == bridge::kDialogSave) {
    dialog_save(parent, invocation);
  } else {
    dialog_message(parent, invocation);
  }
}

void App::Impl::send_reply(const std::string& window, std::uint64_t generation, std::uint64_t id,
                           const Reply& reply) {
  auto* host = find_window(window);
  // A closed window, a destroyed view or a newer document each drop the reply silently.
  if (host == nullptr || host->view == nullptr || host->generation != generation) return;
  run_script(*host, bridge::reply_script(id, reply));
}

void App::Impl::deliver_event(const std::string& event, const nlohmann::json& payload) {
  for (auto& host : windows) {
    if (host->view == nullptr) continue;
    // One script runs per window, whatever the number of its listeners that match the event.
    const bool listening = std::any_of(host->listeners.begin(), host->listeners.end(),
                                       [&](const auto& entry) { return entry.second == event; });
    if (listening) run_script(*host, bridge::event_script(event, payload));
  }
}

}  // namespace webshell
