#include "cuelark/app/event_sink.h"

#include <nlohmann/json.hpp>

#include "cuelark/base/text.h"
#include "webshell/app.h"

namespace cuelark::app {
namespace {

class ShellEventSink final : public EventSink {
 public:
  explicit ShellEventSink(webshell::AppHandle& app) : app_(&app) {}

  void send(const std::string& event, const std::string& payload) override {
    // Payloads carry titles and error texts made from file names; only valid UTF-8 can be
    // written into the page's script.
    app_->emit(event, nlohmann::json(base::lossy_utf8(payload)));
  }

 private:
  webshell::AppHandle* app_;
};

}  // namespace

SharedEventSink shell_event_sink(webshell::AppHandle& app) {
  return std::make_shared<ShellEventSink>(app);
}

}  // namespace cuelark::app
