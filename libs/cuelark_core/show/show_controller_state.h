#pragma once
// What a ShowController holds. Kept out of the public header so that callers see only the
// operations; the controller's sources and its tests include it.

#include <cstdint>

#include "cuelark/base/poison_mutex.h"
#include "cuelark/core/audio/audio_engine.h"
#include "cuelark/core/show.h"
#include "cuelark/core/show/show_controller.h"
#include "cuelark/core/song_book/catalog_config.h"

namespace cuelark {

struct ShowController::State {
  State(ResolvedCatalogPaths resolved, Show initial_show, AudioEngine engine)
      : paths(std::move(resolved)), show(std::move(initial_show)), audio(std::move(engine)) {}

  const ResolvedCatalogPaths paths;
  base::PoisonMutex<Show> show;
  base::PoisonMutex<std::int32_t> current_index{-1};
  base::PoisonMutex<AudioEngine> audio;
};

}  // namespace cuelark
