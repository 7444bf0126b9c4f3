#pragma once
// The system's Accessibility permission for the foot pedals, as the start-up asks for it: a
// trust check that shows nothing, a check that makes the system show its permission prompt,
// and opening the settings list where the operator turns the permission on.
//
// On X11 global key grabs need no permission, so this platform's layer answers trusted and
// its prompt and settings are never needed.

namespace cuelark::app {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // True when this process may receive global key presses; shows no prompt.
  virtual bool is_process_trusted() const = 0;
  // Asks the system to show its permission prompt; the answer is not waited for.
  virtual void prompt_for_trust() const = 0;
  // Opens the system settings list of trusted applications and waits for the opener to end.
  // Failures are not reported.
  virtual void open_trust_settings() const = 0;
};

// The running platform's layer.
const Accessibility& platform_accessibility();

}  // namespace cuelark::app
