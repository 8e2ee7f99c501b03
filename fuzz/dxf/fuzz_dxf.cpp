// Reads arbitrary bytes as a DXF drawing, audits and repairs it, walks every
// list and number list: nothing may crash, hang or grow without bound.
#include "dwgkit/ad_formats.h"
#include "dwgkit/addrawing.h"
#include "dwgkit/adkit.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static AdOpenTable table;
  std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  return ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0) ? 0 : 1;
}

namespace {

void walk(AdDwg dwg) {
  AdEntHeader h;
  AdEntData e;
  ad_table_rewind(dwg, AD_TAB_BLOCK);
  AdTableEntry b;
  for (AdHandle block : {ad_model_space(dwg), ad_paper_space(dwg)}) {
    AdList* l = ad_block_list(dwg, block);
    ad_start_list(l);
    while (ad_next_entity(l, &h, &e)) {
      if (h.enttype == AD_ENT_SPLINE && ad_numlist_open(dwg, e.spline.numlist)) {
        double v;
        while (ad_numlist_next_double(dwg, e.spline.numlist, &v)) {
        }
      }
      ad_table_get(dwg, AD_TAB_LAYER, h.layer, &b);
    }
  }
  while (ad_table_next(dwg, AD_TAB_BLOCK, &b)) {
    AdList* l = ad_block_list(dwg, b.handle);
    ad_start_list(l);
    while (ad_next_entity(l, &h, &e)) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  if (!dxf_probe(data, size) || !dxf_read(*d, data, size, &err)) return 0;
  AdDwg dwg = adk::register_drawing(std::move(d));
  if (!dwg) return 0;
  ad_audit(dwg, 0, 1, nullptr);
  ad_audit(dwg, 1, 1, nullptr);
  walk(dwg);
  ad_close(dwg);
  return 0;
}
