#include "audio/output.h"

namespace cuelark::audio {
namespace {

base::Expected<std::unique_ptr<OutputStream>> open_on(OutputLayer& layer,
                                                      const OutputDevice& device) {
  auto config = layer.default_output_config(device);
  if (!config) return tl::unexpected(std::move(config.error()));
  return layer.open_output_stream(device, *config);
}

}  // namespace

base::Expected<std::unique_ptr<OutputStream>> open_default_output() {
  auto layer = OutputLayer::acquire();
  if (!layer) return tl::unexpected(std::move(layer.error()));
  // An output driver that started always has a default device: a system without any output
  // has already failed in acquire().
  auto stream = open_on(**layer, OutputDevice{});
  if (stream) return stream;
  // The default device exists but does not open: the first other output device that does.
  if (auto others = (*layer)->output_devices()) {
    for (const auto& other : *others) {
      if (auto fallback = open_on(**layer, other)) return fallback;
    }
  }
  return stream;
}

}  // namespace cuelark::audio
