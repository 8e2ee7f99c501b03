// What the toolkit's fuzz targets share: the toolkit started once, and a drawing
// that was read audited (reporting, then repairing), walked and closed.
#pragma once

#include "dwgkit/addrawing.h"
#include "dwgkit/adkit.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static AdOpenTable table;
  const std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
  return ad_initialize(AD_MAX_OPEN, 4096, 4096, 1024, 4096, &table, data.c_str(), 0) ? 0 : 1;
}

namespace kit_fuzz {

inline int16_t ignore_line(const char*) { return 1; }

// Every list entry and number list, as a plug-in reads them.
inline void walk(AdDwg dwg) {
  AdEntHeader h;
  AdEntData e;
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
  ad_table_rewind(dwg, AD_TAB_BLOCK);
  while (ad_table_next(dwg, AD_TAB_BLOCK, &b)) {
    AdList* l = ad_block_list(dwg, b.handle);
    ad_start_list(l);
    while (ad_next_entity(l, &h, &e)) {
    }
  }
}

// Audits (reporting, then repairing), walks and closes a drawing that was read.
inline void audit_walk_close(std::unique_ptr<adk::Drawing> d) {
  AdDwg dwg = adk::register_drawing(std::move(d));
  if (!dwg) return;
  ad_audit(dwg, 0, 1, ignore_line);
  ad_audit(dwg, 1, 1, ignore_line);
  walk(dwg);
  ad_close(dwg);
}

}  // namespace kit_fuzz
