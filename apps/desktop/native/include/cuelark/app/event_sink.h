#pragma once
// What the pedal callback needs of the application handle: sending a named event with a text
// payload to the page. Sending is fire-and-forget; a failure to deliver is not reported.

#include <memory>
#include <string>

namespace webshell {
class AppHandle;
}

namespace cuelark::app {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Any thread. The payload reaches the page as one JSON string.
  virtual void send(const std::string& event, const std::string& payload) = 0;
};

using SharedEventSink = std::shared_ptr<EventSink>;

// Events through the shell to every page that listens. The application must outlive the
// sink (the shell keeps it for the life of the process).
SharedEventSink shell_event_sink(webshell::AppHandle& app);

}  // namespace cuelark::app
