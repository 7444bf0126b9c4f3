// cuelark-desktop: the show console in its window.

#include "cuelark/app/startup.h"
#include "page_assets.h"
#include "window_icon_assets.h"

int main(int argc, char** argv) {
  return cuelark::app::run(argc, argv, page_assets(), window_icon_assets());
}
