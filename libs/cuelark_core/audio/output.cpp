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
  // No default device at all: no other device is tried.
  auto device = (*layer)->default_output_device();
  if (!device) return tl::unexpected(std::move(device.error()));
  auto stream = open_on(**layer, *device);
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
