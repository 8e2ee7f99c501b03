// The view data of a release 12 VIEWPORT, which the format keeps in extended
// data of the application "ACAD": the string "MVIEW" and a braced group of
// values in a fixed order. DXF and DWG of release 12 write the same items.
#pragma once

#include "dwgkit/adkit.h"

#include <vector>

namespace adk {

// One item, by its DXF group code: 1000 string, 1002 brace ("{" or "}"),
// 1010 point, 1040 real, 1070 16-bit integer.
struct ViewItem {
  int16_t code;
  double v[3];
  int16_t i;
  const char* s;
};

// The model keeps no view of a viewport's own: it looks straight down on the
// model at the scale 1, centred where the viewport stands.
std::vector<ViewItem> mview_items(const AdViewport& vp);

}  // namespace adk
