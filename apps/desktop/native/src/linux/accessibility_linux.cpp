// X11 delivers grabbed keys to any client of the display: there is no permission to hold, so
// the process is always trusted and the prompt and the settings list have nothing to show.

#include "cuelark/app/accessibility.h"

namespace cuelark::app {
namespace {

class X11Accessibility final : public Accessibility {
 public:
  bool is_process_trusted() const override { return true; }
  void prompt_for_trust() const override {}
  void open_trust_settings() const override {}
};

}  // namespace

const Accessibility& platform_accessibility() {
  static const X11Accessibility layer;
  return layer;
}

}  // namespace cuelark::app
