// The work of the toolkit's fuzz targets, one function each, shared with the
// test that replays their corpora. Each answers null, or what went wrong
// (the fuzz targets abort on it). The toolkit must be started.
#pragma once

#include "dwgkit/ad_formats.h"
#include "dwgkit/addrawing.h"
#include "dwgkit/adkit.h"
#include "dwgkit/dwg_r12.h"
#include "dwgkit/dwg_r13.h"
#include "fuzz/reader_common/temp_input.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// Audits (reporting, then repairing) and walks an open drawing.
inline void audit_walk(AdDwg dwg) {
  ad_audit(dwg, 0, 1, ignore_line);
  ad_audit(dwg, 1, 1, ignore_line);
  walk(dwg);
}

// The same for a drawing that was read, which is then closed.
inline void audit_walk_close(std::unique_ptr<adk::Drawing> d) {
  AdDwg dwg = adk::register_drawing(std::move(d));
  if (!dwg) return;
  audit_walk(dwg);
  ad_close(dwg);
}

// DXF read from memory.
inline const char* dxf_one(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  if (!dxf_probe(data, size) || !dxf_read(*d, data, size, &err)) return nullptr;
  audit_walk_close(std::move(d));
  return nullptr;
}

// A release 10-12 DWG read, written as release 12 and read back.
inline const char* dwg_r12_one(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  if (!dwg_r12_read(*d, data, size, &err)) return nullptr;
  std::vector<uint8_t> out;
  AdSaveOptions o{AD_VER_R12, 0, true};
  if (dwg_r12_write_bytes(*d, o, out, nullptr, &err)) {
    auto back = adk::new_drawing(nullptr);
    if (!dwg_r12_read(*back, out.data(), out.size(), &err)) return "a written release 12 file does not read";
  }
  audit_walk_close(std::move(d));
  return nullptr;
}

// An AC1012 read (objects with a bad CRC too), written and read back: what the
// writer makes of any drawing reads without a damaged object.
inline const char* dwg_r13_one(const uint8_t* data, size_t size) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  DwgR13ReadOptions lax;
  lax.skip_bad_crc = false;
  if (!dwg_r13_read_with(*d, data, size, lax, &err)) return nullptr;
  std::vector<uint8_t> out;
  if (!dwg_r13_write_buffer(*d, out, &err)) return nullptr;
  auto again = adk::new_drawing(nullptr);
  if (!dwg_r13_read(*again, out.data(), out.size(), &err)) return "a written AC1012 file does not read";
  for (const adk::ReadNote& n : again->notes)
    if (n.text.find("skipped") != std::string::npos && n.text.find("not read") == std::string::npos)
      return "the writer made an object its own reader cannot take";
  audit_walk_close(std::move(d));
  return nullptr;
}

// The bytes as a file opened by path (every format probed), audited, walked,
// and saved as DWG of both releases: what was saved opens again.
inline const char* open_one(const uint8_t* data, size_t size) {
  TempInput in(data, size, "_open.dwg");
  if (!in.ok()) return nullptr;
  AdDwg dwg = ad_open(in.path().c_str(), 1);
  if (!dwg) return nullptr;
  audit_walk(dwg);
  const char* fault = nullptr;
  const std::string out = in.path() + ".out";
  for (int16_t version : {AD_VER_R13, AD_VER_R12}) {
    if (!ad_save(dwg, out.c_str(), AD_FILE_DWG, version, 0, 0, 1, 0)) {
      fault = "a save failed";
      break;
    }
    AdDwg again = ad_open(out.c_str(), 1);
    if (!again) {
      fault = "a saved drawing does not open";
      break;
    }
    walk(again);
    ad_close(again);
  }
  std::remove(out.c_str());
  ad_close(dwg);
  return fault;
}

// A summary of a drawing to compare two reads by: notes, tables, lists.
inline std::string summary(const adk::Drawing& d) {
  std::string s;
  for (const adk::ReadNote& n : d.notes) s += n.text + "\n";
  for (int t = 0; t < AD_TAB_COUNT; ++t)
    for (const AdTableEntry& e : d.tables[t]) s += std::to_string(t) + " " + adk::entry_name(e, t) + "\n";
  for (const auto& l : d.blocklists) {
    for (uint32_t ent : l->ents)
      s += std::to_string(adk::entity_type(d, ent)) + ":" + adk::handle_hex(adk::entity_handle(d, ent)) + " ";
    s += "\n";
  }
  return s;
}

// A DWG read from memory and streamed from its file through a small window
// gives the same drawing.
inline const char* stream_one(const uint8_t* data, size_t size) {
  const bool r12 = dwg_r12_probe(data, size), r13 = dwg_r13_probe(data, size);
  if (!r12 && !r13) return nullptr;
  TempInput in(data, size, "_stream.dwg");
  if (!in.ok()) return nullptr;
  FILE* f = std::fopen(in.path().c_str(), "rb");
  if (!f) return nullptr;
  constexpr size_t kWindow = 61;   // far smaller than most records and sections
  auto mem = adk::new_drawing(nullptr), file = adk::new_drawing(nullptr);
  std::string e1, e2;
  const bool ok1 = r12 ? dwg_r12_read(*mem, data, size, &e1) : dwg_r13_read(*mem, data, size, &e1);
  const bool ok2 = r12 ? dwg_r12_read_file(*file, f, size, &e2, kWindow)
                       : dwg_r13_read_file(*file, f, size, &e2, kWindow);
  std::fclose(f);
  if (ok1 != ok2 || e1 != e2) return "the streamed read succeeds or fails apart from the read in memory";
  if (ok1 && summary(*mem) != summary(*file)) return "the streamed read gives another drawing";
  if (ok2) audit_walk_close(std::move(file));
  return nullptr;
}

}  // namespace kit_fuzz
