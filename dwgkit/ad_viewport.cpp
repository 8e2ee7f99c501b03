#include "dwgkit/ad_viewport.h"

namespace adk {

std::vector<ViewItem> mview_items(const AdViewport& vp) {
  constexpr int16_t kVersion = 16, kCircleZoom = 100, kFastZoom = 1, kUcsIcon = 3;
  constexpr double kLens = 50.0, kSnap = 1.0;
  const double height = vp.height > 0 ? vp.height : 1.0;
  auto str = [](const char* s) { return ViewItem{1000, {0, 0, 0}, 0, s}; };
  auto brace = [](const char* s) { return ViewItem{1002, {0, 0, 0}, 0, s}; };
  auto pt = [](double x, double y, double z) { return ViewItem{1010, {x, y, z}, 0, nullptr}; };
  auto real = [](double x) { return ViewItem{1040, {x, 0, 0}, 0, nullptr}; };
  auto i16 = [](int16_t x) { return ViewItem{1070, {0, 0, 0}, x, nullptr}; };
  return {
    str("MVIEW"), brace("{"), i16(kVersion),
    pt(0, 0, 0),                                    // view target
    pt(0, 0, 1),                                    // view direction
    real(0),                                        // twist
    real(height),                                   // view height
    real(vp.center[0]), real(vp.center[1]),         // view centre
    real(kLens), real(0), real(0),                  // lens, front and back clip
    i16(0), i16(kCircleZoom), i16(kFastZoom), i16(kUcsIcon),  // view mode ... UCS icon
    i16(0), i16(0), i16(0), i16(0),                 // snap, grid, snap style, isopair
    real(0),                                        // snap angle
    real(0), real(0),                               // snap base
    real(kSnap), real(kSnap),                       // snap spacing
    real(0), real(0),                               // grid spacing (0: as snap)
    i16(0),                                         // hidden in plot
    brace("{"), brace("}"),                         // frozen layers: none
    brace("}"),
  };
}

}  // namespace adk
