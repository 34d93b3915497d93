#pragma once

// What the media side's display-field capture needs of the rasteriser: the drawing of the
// displayed SAB animation's layer over a copy of the presented picture. The effects subsystem
// implements it; the game session hands it to its media services.

#include "guest/guest_ram.h"
#include "media/sab_pool.h"
#include "platform/raster_frame.h"

namespace hq7 {

class SabLayerPainter {
 public:
  virtual ~SabLayerPainter() = default;
  // Draws the layer of display into frame, a 640 x 448 picture; raises on failure.
  virtual void draw_sab_layers(platform::RasterFrame& frame, GuestRam& ram,
                               const SabDisplay& display) const = 0;
};

}  // namespace hq7
