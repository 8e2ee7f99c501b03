// The audit: finds what a reader recovered from and what breaks the model's
// rules, one line per finding, and mends it on request. The checks run in a
// fixed order (see README.md); each line is at most AD_AUDIT_LINE_MAX bytes.
#include "dwgkit/adfields.h"
#include "dwgkit/addrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace adk;

namespace {

// One Audit is passed through all the checks in turn, so count runs on across them. It refers to
// the drawing and does not own it; repairs act on the drawing the caller holds open.
struct Audit {
  Drawing& d;
  bool repair;
  AdAuditLineFn fn;
  int32_t count = 0;

  // Takes the finding and, in mended, the words for its repair, or null when there is nothing to
  // mend. The repair words are added before the cut, so a long line can lose them. The finding
  // counts even when there is no callback.
  void line(std::string s, const char* mended) {
    if (repair && mended) s += std::string("; ") + mended;
    if (s.size() > AD_AUDIT_LINE_MAX) s.resize(AD_AUDIT_LINE_MAX);
    ++count;
    if (fn) fn(s.c_str());
  }
};

// Reads the handle from the drawing at the moment of the call, so a line about renumbering must
// build its text before the entity gets its new handle. A type without a descriptor is shown as
// "entity".
std::string ent_name(const Drawing& d, uint32_t ent) {
  const AdEntDesc* desc = ad_ent_desc(entity_type(d, ent));
  return std::string(desc ? desc->dxfname : "entity") + " " + handle_hex(entity_handle(d, ent));
}

// Names can run to 255 bytes while a line holds 253, so a name is cut at 64 bytes to leave room
// for the rest of the sentence. The pointer must not be null.
std::string quoted(const char* s) { return std::string("\"") + std::string(s).substr(0, 64) + "\""; }

// Entities in drawing order: model space, paper space, then the blocks.
template <class F>
void each_list(Drawing& d, F f) {
  f(d.model_space);
  f(d.paper_space);
  // The two spaces may sit at any index among the lists, so they are skipped here to keep them
  // from being visited twice.
  for (uint32_t b = 0; b < d.blocklists.size(); ++b)
    if (b != d.model_space && b != d.paper_space) f(b);
}

// 1. What the reader recovered from.
void check_notes(Audit& a) {
  for (const ReadNote& n : a.d.notes) a.line(n.text, nullptr);
  // Notes come from reading and have no mend of their own. Clearing them on repair keeps the next
  // audit from reporting them again; a plain audit leaves them in place.
  if (a.repair) a.d.notes.clear();
}

// 2. Handles used twice: BYLAYER and BYBLOCK keep theirs, then table entries
// (in table order), then entities (in the order read); later users get new ones.
// Entities are taken from the handle index, which is sorted by handle already,
// so the check costs no memory per entity.
void check_duplicates(Audit& a) {
  Drawing& d = a.d;
  // index depends on table: a row of that table, an entity number for -1, or for -2 the slot in
  // special_ltype (0 BYLAYER, 1 BYBLOCK).
  struct User { AdHandle h; int table; uint32_t index; };  // table -1: entity, -2: BYLAYER/BYBLOCK
  std::vector<User> entries;
  for (int s = 0; s < 2; ++s) entries.push_back({d.special_ltype[s].handle, -2, static_cast<uint32_t>(s)});
  for (int t = 0; t < AD_TAB_COUNT; ++t)
    for (uint32_t i = 0; i < d.tables[t].size(); ++i) entries.push_back({d.tables[t][i].handle, t, i});
  // The sort must be stable: equal handles stay in the order they were pushed, and that order
  // decides who keeps the handle. If an LTYPE and a LAYER entry share 2A, the LTYPE entry was
  // pushed first and keeps it.
  std::stable_sort(entries.begin(), entries.end(), [](const User& x, const User& y) { return x.h < y.h; });
  // Users after the first of their handle, by handle, in the order above. The
  // repairs wait until the walk is done: renumbering adds to the index.
  std::vector<User> later;
  size_t i = 0;
  // Moves the shared cursor i forward through the sorted entries and notes each one whose handle
  // equals that of the entry before it. Handle 0 means none, so entries sharing it are not
  // duplicates.
  auto entries_to = [&](AdHandle h, bool upto) {   // the entries below h, or up to it
    for (; i < entries.size() && (entries[i].h < h || (upto && entries[i].h == h)); ++i)
      if (i > 0 && entries[i].h == entries[i - 1].h && entries[i].h) later.push_back(entries[i]);
  };
  // A merge of two sequences sorted by handle: the table entries and the entity index. It relies
  // on the index handing out handles in rising order, because i never moves back.
  each_entity_handle(d, false, [&](AdHandle h, const std::vector<uint32_t>& ents) {
    entries_to(h, false);
    // Has to be read between the two calls: the first stops at the first entry with handle h, the
    // second steps past it. With a table entry on h, users starts at 1 and entities 7 and 9 both
    // go to later; without one it starts at 0, so 7 keeps the handle and only 9 goes.
    size_t users = i < entries.size() && entries[i].h == h ? 1 : 0;
    entries_to(h, true);
    for (uint32_t ent : ents)
      if (users++) later.push_back({h, -1, ent});
  });
  // Entries above the last entity handle, or all of them in a drawing without entities, have not
  // been walked yet.
  entries_to(~AdHandle(0), true);
  for (const User& u : later) {
    std::string who = u.table == -1   ? ent_name(d, u.index)
                      : u.table == -2 ? std::string(u.index ? "LTYPE \"BYBLOCK\" " : "LTYPE \"BYLAYER\" ") +
                                            handle_hex(u.h)
                                      : std::string(ad_table_desc(u.table)->dxfname) + " " +
                                            quoted(entry_name(d.tables[u.table][u.index], u.table)) + " " +
                                            handle_hex(u.h);
    std::string fix;
    if (a.repair) {
      // A new handle is taken only under repair, so a plain audit does not use up handles. The
      // text in who was built above with the old handle, and the fix names the new one.
      AdHandle nh = new_handle(d);
      if (u.table == -1) {
        renumber_entity(d, u.index, nh);
      } else if (u.table == -2) {
        // Both special line types on one handle: BYBLOCK moves.
        d.special_ltype[u.index].handle = nh;
        (u.index ? d.byblock : d.bylayer) = nh;
      } else {
        // Only the entry's own handle changes here; references to the old handle are not
        // rewritten. The reference check runs later and judges them against the new state of the
        // tables.
        d.tables[u.table][u.index].handle = nh;
        tables_changed(d);
      }
      fix = "renumbered " + handle_hex(nh);
    }
    a.line("Duplicate handle: " + who + " is used by another object", fix.c_str());
  }
}

// 3. References to table entries and blocks that do not exist.
bool ref_exists(const Drawing& d, int table, AdHandle h) {
  // BYLAYER and BYBLOCK are kept in special_ltype, apart from the LTYPE table, so the table search
  // alone would call references to them dangling.
  if (table == AD_TAB_LTYPE && (h == d.bylayer || h == d.byblock)) return true;
  return find_table_handle(d, table, h) >= 0;
}

// ref_names is looked up by the handle of the reference. If a name is recorded there, the line
// shows it, which tells the user more than a bare number.
std::string ref_text(const Drawing& d, AdHandle h) {
  auto it = d.ref_names.find(h);
  return it != d.ref_names.end() ? quoted(it->second.c_str()) : "handle " + handle_hex(h);
}

AdHandle fallback(const Drawing& d, int table) {
  const char* name = table == AD_TAB_LAYER ? "0" : table == AD_TAB_LTYPE ? "CONTINUOUS" : "STANDARD";
  int32_t i = find_table_name(d, table, name);
  return i >= 0 ? d.tables[table][i].handle : 0;
}

void check_references(Audit& a) {
  Drawing& d = a.d;
  for (AdTableEntry& e : d.tables[AD_TAB_LAYER]) {
    // A layer may have no line type, so 0 passes. The layer and line type of an entity get no such
    // exemption below.
    if (e.layer.ltype == 0 || ref_exists(d, AD_TAB_LTYPE, e.layer.ltype)) continue;
    a.line("Dangling reference: LAYER " + quoted(e.layer.name) + " names line type " +
               ref_text(d, e.layer.ltype) + ", which does not exist",
           "set to CONTINUOUS");
    if (a.repair) e.layer.ltype = fallback(d, AD_TAB_LTYPE);
  }
  std::vector<uint32_t> drop;
  each_list(d, [&](uint32_t b) {
    for (uint32_t ent : d.blocklists[b]->ents) {
      if (entity_erased(d, ent)) continue;
      AdEntHeader h;
      AdEntData e;
      // h and e are working copies. The code below changes them in a plain audit too, but only
      // replace_entity at the end of the loop body writes them back, and only under repair.
      get_entity(d, ent, &h, &e);
      bool changed = false;
      if (!ref_exists(d, AD_TAB_LAYER, h.layer)) {
        a.line("Dangling reference: " + ent_name(d, ent) + " is on layer " + ref_text(d, h.layer) +
                   ", which does not exist",
               "moved to layer \"0\"");
        h.layer = fallback(d, AD_TAB_LAYER);
        changed = true;
      }
      if (!ref_exists(d, AD_TAB_LTYPE, h.ltype)) {
        a.line("Dangling reference: " + ent_name(d, ent) + " names line type " + ref_text(d, h.ltype) +
                   ", which does not exist",
               "set to CONTINUOUS");
        h.ltype = fallback(d, AD_TAB_LTYPE);
        changed = true;
      }
      const AdEntDesc* desc = ad_ent_desc(h.enttype);
      // The field descriptors say which bytes of the data are references and into which table, so
      // a new entity type with AF_REF fields is checked without a change here. A type without a
      // descriptor is passed over.
      for (int i = 0; desc && i < desc->nfields; ++i) {
        const AdField& f = desc->fields[i];
        if (f.kind != AF_REF) continue;
        AdHandle r;
        std::memcpy(&r, ad_field_ptr(&e, f), sizeof r);
        if (r == 0 || ref_exists(d, f.reftable, r)) continue;
        const char* what = ad_table_desc(f.reftable)->dxfname;
        bool insert = h.enttype == AD_ENT_INSERT && f.reftable == AD_TAB_BLOCK;
        a.line("Dangling reference: " + ent_name(d, ent) + " names " + what + " " + ref_text(d, r) +
                   ", which does not exist",
               insert ? "insertion removed" : "reference cleared");
        // Only noted here: the attributes that follow must go as well, and erasing them is left
        // until the walk over the lists is done.
        if (insert) drop.push_back(ent);
        std::memset(ad_field_ptr(&e, f), 0, sizeof r);
        // Styles get the handle of STANDARD in place of the 0 just written. Other references stay
        // 0, which means none.
        if (f.reftable == AD_TAB_STYLE || f.reftable == AD_TAB_DIMSTYLE) {
          AdHandle fb = fallback(d, f.reftable);
          std::memcpy(ad_field_ptr(&e, f), &fb, sizeof fb);
        }
        changed = true;
      }
      if (a.repair && changed) replace_entity(d, ent, h, e);
    }
  });
  if (!a.repair) return;
  for (uint32_t ent : drop) {
    // The insertion goes with its attributes and their SEQEND.
    const AdList& l = *d.blocklists[d.list_of[ent]];
    // From the insertion on, ATTRIBs are erased up to and including the first SEQEND, and any
    // other type stops the loop. In INSERT, ATTRIB, ATTRIB, SEQEND, LINE the first four go and the
    // LINE stays.
    size_t p = d.pos_of[ent];
    erase_entity(d, ent);
    for (size_t i = p + 1; i < l.ents.size(); ++i) {
      int16_t t = entity_type(d, l.ents[i]);
      if (t != AD_ENT_ATTRIB && t != AD_ENT_SEQEND) break;
      erase_entity(d, l.ents[i]);
      if (t == AD_ENT_SEQEND) break;
    }
  }
}

// 4. Sequences: every POLYLINE and every INSERT with attributes ends in SEQEND;
// no VERTEX, ATTRIB or SEQEND stands alone.
void check_sequences(Audit& a) {
  Drawing& d = a.d;
  each_list(d, [&](uint32_t b) {
    AdList& l = *d.blocklists[b];
    std::vector<std::pair<size_t, uint32_t>> add;  // position, owner entity
    // The POLYLINE or INSERT whose SEQEND has not come yet, or kNone between sequences. Sequences
    // do not nest, so one variable is enough.
    uint32_t open = kNone;
    int16_t open_type = 0;
    // Runs one step past the end with ent = kNone, so that a sequence still open at the end of the
    // list is reported by the same code as one broken off in the middle.
    for (size_t i = 0; i <= l.ents.size(); ++i) {
      uint32_t ent = i < l.ents.size() ? l.ents[i] : kNone;
      if (ent != kNone && entity_erased(d, ent)) continue;
      int16_t t = ent != kNone ? entity_type(d, ent) : 0;
      if (open != kNone) {
        if ((open_type == AD_ENT_POLYLINE && t == AD_ENT_VERTEX) ||
            (open_type == AD_ENT_INSERT && t == AD_ENT_ATTRIB))
          continue;
        if (t == AD_ENT_SEQEND) {
          open = kNone;
          continue;
        }
        a.line("Missing SEQEND: " + ent_name(d, open) + " is not closed", "SEQEND added");
        // i is where the SEQEND belongs, in front of the entity that broke the sequence. For
        // POLYLINE, VERTEX, LINE at 0, 1, 2 it is 2. The LINE is then examined below in its own
        // right, as it could open a sequence or be a stray.
        add.emplace_back(i, open);
        open = kNone;
      }
      if (ent == kNone) break;
      if (t == AD_ENT_POLYLINE) {
        open = ent;
        open_type = t;
      } else if (t == AD_ENT_INSERT) {
        AdEntHeader h;
        AdEntData e;
        get_entity(d, ent, &h, &e);
        // Without this flag the insertion opens no sequence, and an ATTRIB after it is reported as
        // a stray.
        if (e.insert.attribsfollow) {
          open = ent;
          open_type = t;
        }
      } else if (t == AD_ENT_VERTEX || t == AD_ENT_ATTRIB || t == AD_ENT_SEQEND) {
        a.line("Stray entity: " + ent_name(d, ent) + " belongs to no sequence", "removed");
        if (a.repair) erase_entity(d, ent);
      }
    }
    // New entities are added only after the walk, because the positions in add refer to the list
    // as it was walked and an insertion in between would shift the later ones.
    if (!a.repair || add.empty()) return;
    std::vector<std::pair<size_t, uint32_t>> made;
    for (const auto& at : add) {
      AdEntHeader oh, h;
      AdEntData oe, e;
      get_entity(d, at.second, &oh, &oe);
      init_entity(d, AD_ENT_SEQEND, h, e);
      // The SEQEND takes the layer and space of the entity it closes; the rest of its header keeps
      // the defaults from init_entity.
      h.layer = oh.layer;
      h.paperspace = oh.paperspace;
      made.emplace_back(at.first, add_entity(d, b, h, e));
    }
    splice_entities(d, b, made);
  });
}

// 5. Block lists run BLOCK ... ENDBLK; the spaces hold neither.
void check_blocks(Audit& a) {
  Drawing& d = a.d;
  for (uint32_t b = 0; b < d.blocklists.size(); ++b) {
    AdList& l = *d.blocklists[b];
    // The same index names the entity list and its row in the BLOCK table. The two must stay
    // parallel, as the cycle check relies on this too.
    const AdTableEntry& be = d.tables[AD_TAB_BLOCK][b];
    bool space = b == d.model_space || b == d.paper_space;
    // first and last are drawn in past erased entities at both ends, as these remain in the list
    // with a mark and would otherwise hide the real BLOCK and ENDBLK.
    size_t first = 0, last = l.ents.size();
    while (first < last && entity_erased(d, l.ents[first])) ++first;
    while (last > first && entity_erased(d, l.ents[last - 1])) --last;
    for (size_t i = first; i < last; ++i) {
      int16_t t = entity_type(d, l.ents[i]);
      bool marker = t == AD_ENT_BLOCK || t == AD_ENT_ENDBLK;
      // In a space both markers are wrong; in a block, BLOCK may only be first and ENDBLK only
      // last. In BLOCK, LINE, BLOCK, ENDBLK, ENDBLK the ones at 2 and 3 are removed.
      bool misplaced = marker && (space || (t == AD_ENT_BLOCK && i != first) ||
                                  (t == AD_ENT_ENDBLK && i + 1 != last));
      if (!misplaced || entity_erased(d, l.ents[i])) continue;
      a.line("Stray entity: " + ent_name(d, l.ents[i]) + " inside the list of " + quoted(be.block.name),
             "removed");
      if (a.repair) erase_entity(d, l.ents[i]);
    }
    // The spaces need no markers, and a purged block is not given new ones.
    if (space || be.purged) continue;
    bool has_begin = first < last && entity_type(d, l.ents[first]) == AD_ENT_BLOCK;
    bool has_end = first < last && entity_type(d, l.ents[last - 1]) == AD_ENT_ENDBLK &&
                   (last - first > 1 || !has_begin);
    // An empty block gives one finding for both markers, which is why the ENDBLK part below stays
    // silent when first equals last, though it still adds the entity.
    if (first == last) {
      a.line("Missing BLOCK and ENDBLK: block " + quoted(be.block.name) + " has no entities",
             "BLOCK and ENDBLK added");
    } else if (!has_begin) {
      a.line("Missing BLOCK: block " + quoted(be.block.name) + " has no BLOCK entity", "BLOCK added");
    }
    if (!has_begin) {
      if (a.repair) {
        AdEntHeader h;
        AdEntData e;
        init_entity(d, AD_ENT_BLOCK, h, e);
        // The table entry holds the name, flags, base point and xref path too, so a lost BLOCK
        // entity can be rebuilt from it.
        ad_strcpy(e.block.name, be.block.name);
        e.block.flags = be.block.flags;
        std::memcpy(e.block.base, be.block.base, sizeof e.block.base);
        ad_strcpy(e.block.xrefpath, be.block.xrefpath);
        insert_entity(d, b, 0, h, e);
        // The table entry records the handle of its BLOCK entity, so it is brought in line once
        // the new entity is in the list.
        sync_block_entry(d, b, e, h.handle);
      }
    }
    if (!has_end) {
      if (first != last)
        a.line("Missing ENDBLK: block " + quoted(be.block.name) + " does not end", "ENDBLK added");
      if (a.repair) {
        AdEntHeader h;
        AdEntData e;
        init_entity(d, AD_ENT_ENDBLK, h, e);
        // ENDBLK is appended at the end, so it does not matter that a BLOCK put in at 0 has
        // shifted the positions found above.
        add_entity(d, b, h, e);
      }
    }
  }
}

// 6. Counts that disagree with the data they count.
void check_counts(Audit& a) {
  Drawing& d = a.d;
  constexpr int16_t kRational = 4;
  each_list(d, [&](uint32_t b) {
    for (uint32_t ent : d.blocklists[b]->ents) {
      if (entity_erased(d, ent) || entity_type(d, ent) != AD_ENT_SPLINE) continue;
      AdEntHeader h;
      AdEntData e;
      get_entity(d, ent, &h, &e);
      const std::vector<double>* l = numlist(d, e.spline.numlist);
      int64_t size = l ? static_cast<int64_t>(l->size()) : 0;
      // Numbers per control point in the list: x, y, z and a weight for a rational spline,
      // otherwise x, y, z.
      int64_t stride = (e.spline.flags & kRational) ? 4 : 3;
      int32_t k = e.spline.nknots, n = e.spline.nctrlpts, m = e.spline.nfitpts;
      // The list must hold exactly what the counts claim. For 8 knots, 4 control points without
      // weights and no fit points that is 8 + 4 * 3 = 20 numbers. A missing list counts as size 0.
      // The sum is done in 64 bits.
      bool bad = k < 0 || n < 0 || m < 0 || k + n * stride + 3 * int64_t(m) != size;
      auto found = d.spline_found.find(e.spline.numlist);
      // A record in spline_found is a finding by itself, even when the counts add up with the
      // list.
      if (!bad && found == d.spline_found.end()) continue;
      int32_t fk, fn, fm;
      if (found != d.spline_found.end()) {
        fk = found->second[0];
        fn = found->second[1];
        fm = found->second[2];
      } else {
        // Without what the file held, keep the knots and read the rest as control points.
        fk = static_cast<int32_t>(std::min<int64_t>(std::max(k, 0), size));
        // With 10 knots claimed, 30 numbers and stride 3, fk is 10, fn is 20 / 3 = 6 and fm is 2 /
        // 3 = 0. Division rounds down, so the counts never claim more than the list holds.
        fn = static_cast<int32_t>((size - fk) / stride);
        fm = static_cast<int32_t>((size - fk - fn * stride) / 3);
      }
      a.line("Bad count: " + ent_name(d, ent) + " gives " + std::to_string(k) + " knots, " +
                 std::to_string(n) + " control points, " + std::to_string(m) + " fit points; it holds " +
                 std::to_string(fk) + ", " + std::to_string(fn) + ", " + std::to_string(fm),
             "counts set to what it holds");
      if (!a.repair) continue;
      constexpr int32_t kMax16 = 32767;
      // The count fields are 16-bit, so larger counts are limited to 32767.
      const int32_t kk = std::min(fk, kMax16), kn = std::min(fn, kMax16), km = std::min(fm, kMax16);
      e.spline.nknots = static_cast<int16_t>(kk);
      e.spline.nctrlpts = static_cast<int16_t>(kn);
      e.spline.nfitpts = static_cast<int16_t>(km);
      std::vector<double>* nl = numlist(d, e.spline.numlist);
      // The list is rebuilt only if a count was really cut, and only if it holds all the numbers
      // the full counts ask for; otherwise the copying below would run past its end.
      if (nl && (kk < fk || kn < fn || km < fm) &&
          fk + fn * stride + 3 * int64_t(fm) <= static_cast<int64_t>(nl->size())) {
        // Counts cut to 16 bits: the list keeps just what they count, so a
        // reader that takes the counts reads exactly the list.
        std::vector<double> kept;
        auto take = [&](int64_t from, int64_t n) {
          kept.insert(kept.end(), nl->begin() + from, nl->begin() + from + n);
        };
        // Each part starts at its full offset and is copied at its cut length. With fk = 40000, fn
        // = 10, fm = 0 and stride 3, knots 0 to 32766 are kept, then 30 numbers from 40000 on, so
        // the control points follow the kept knots directly.
        take(0, kk);
        take(fk, kn * stride);
        take(fk + fn * stride, 3 * int64_t(km));
        nl->swap(kept);
      }
      // Once the counts are mended the record must go, or the next audit would report the spline
      // again.
      d.spline_found.erase(e.spline.numlist);
      replace_entity(d, ent, h, e);
    }
  });
  for (AdTableEntry& e : d.tables[AD_TAB_LTYPE]) {
    if (e.ltype.numdashes >= 0 && e.ltype.numdashes <= AD_LTYPE_MAX_ELEMENTS) continue;
    a.line("Bad count: LTYPE " + quoted(e.ltype.name) + " gives " + std::to_string(e.ltype.numdashes) +
               " elements",
           "count limited");
    // dashlength has 12 slots, so a count of 15 becomes 12 and a negative one becomes 0. This
    // keeps loops over the dashes inside the array.
    if (a.repair) e.ltype.numdashes = e.ltype.numdashes < 0 ? 0 : AD_LTYPE_MAX_ELEMENTS;
  }
}

// 7 and 8. Reals that are not numbers, extrusions of zero length.
struct ValueScan {
  bool repair;
  bool nan = false, zero_extrusion = false;
};

// Called back by visit_values for the fields of one entity. slot points at the stored bytes of the
// field, so a repair is written there directly, with no replace_entity. Findings are passed back
// through ctx.
void scan_value(void* ctx, const AdField& f, bool common, unsigned char* slot) {
  ValueScan& s = *static_cast<ValueScan*>(ctx);
  // Two-dimensional points are scanned for three doubles as well, because points are stored that
  // way. Kinds that hold no reals give 0 and skip the loop. Infinite values are not reported.
  int n = f.kind == AF_PT3 || f.kind == AF_PT2 ? 3 : f.kind == AF_REAL || f.kind == AF_ANGLE ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    double v;
    std::memcpy(&v, slot + 8 * i, 8);
    if (std::isnan(v)) {
      s.nan = true;
      if (s.repair) {
        v = 0.0;
        std::memcpy(slot + 8 * i, &v, 8);
      }
    }
  }
  constexpr int kExtrusionCode = 210;
  // Comes after the NaN loop on purpose. Under repair an extrusion of (NaN, 0, 0) has just become
  // (0, 0, 0), so it is found here and ends as (0, 0, 1). In a plain audit NaN is not equal to 0,
  // so only the NaN is reported.
  if (common && f.dxf == kExtrusionCode) {
    double v[3];
    std::memcpy(v, slot, sizeof v);
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
      s.zero_extrusion = true;
      if (s.repair) {
        v[2] = 1.0;
        std::memcpy(slot, v, sizeof v);
      }
    }
  }
}

void check_values(Audit& a) {
  Drawing& d = a.d;
  // Both checks share one visit per entity, but zero extrusions are held back so that their lines
  // come after all the NaN lines, in the fixed order.
  std::vector<uint32_t> zero;
  each_list(d, [&](uint32_t b) {
    for (uint32_t ent : d.blocklists[b]->ents) {
      if (entity_erased(d, ent)) continue;
      ValueScan s{a.repair};
      visit_values(d, ent, scan_value, &s);
      // One line per entity, however many of its reals are bad.
      if (s.nan) a.line("Not a number: " + ent_name(d, ent) + " holds a real that is not a number", "set to 0");
      if (s.zero_extrusion) zero.push_back(ent);
    }
  });
  for (uint32_t ent : zero)
    a.line("Zero extrusion: " + ent_name(d, ent) + " has an extrusion of zero length", "set to (0, 0, 1)");
}

// 9. A block that inserts itself, directly or through others, never ends.
void check_cycles(Audit& a) {
  Drawing& d = a.d;
  const size_t nb = d.blocklists.size();
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> edges(nb);  // insert entity, block
  for (uint32_t b = 0; b < nb; ++b)
    for (uint32_t ent : d.blocklists[b]->ents) {
      if (entity_erased(d, ent) || entity_type(d, ent) != AD_ENT_INSERT) continue;
      AdEntHeader h;
      AdEntData e;
      get_entity(d, ent, &h, &e);
      int32_t t = find_table_handle(d, AD_TAB_BLOCK, e.insert.block);
      // An insertion whose block is not found leads nowhere and cannot be part of a cycle.
      if (t >= 0) edges[b].emplace_back(ent, static_cast<uint32_t>(t));
    }
  // Depth-first search without recursion: a chain of nested blocks in a
  // hostile file cannot exhaust the stack.
  enum : uint8_t { kWhite, kGrey, kBlack };
  // White is not yet visited, grey is on the current path from the root, black is finished with
  // all it inserts.
  std::vector<uint8_t> colour(nb, kWhite);
  // The path from the root: each element holds a block and the index of its next edge to follow.
  std::vector<std::pair<uint32_t, size_t>> stack;
  for (uint32_t root = 0; root < nb; ++root) {
    if (colour[root] != kWhite) continue;
    stack.emplace_back(root, 0);
    colour[root] = kGrey;
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second >= edges[top.first].size()) {
        colour[top.first] = kBlack;
        stack.pop_back();
        continue;
      }
      // The edge is copied and the index moved on before anything is pushed. emplace_back below
      // may move the stack's storage, after which top must not be used.
      auto edge = edges[top.first][top.second++];
      // A grey target lies on the current path, so this insertion closes a cycle. If A inserts B
      // and B inserts A, the walk from A reports the insertion in B, and removing that one is
      // enough. A block inserting itself is caught the same way. A black target is merely used
      // more than once.
      if (colour[edge.second] == kGrey) {
        a.line("Insert cycle: " + ent_name(d, edge.first) + " in block " +
                   quoted(d.tables[AD_TAB_BLOCK][top.first].block.name) + " inserts " +
                   quoted(d.tables[AD_TAB_BLOCK][edge.second].block.name) + ", which contains it",
               "insertion removed");
        // The edges were gathered beforehand, so erasing the entity does not disturb the walk.
        if (a.repair) erase_entity(d, edge.first);
      } else if (colour[edge.second] == kWhite) {
        colour[edge.second] = kGrey;
        stack.emplace_back(edge.second, 0);
      }
    }
  }
}

}  // namespace

int32_t ad_audit(AdDwg dwg, int16_t repair, int16_t report, AdAuditLineFn fn) {
  Drawing* d = drawing(dwg);
  if (!d) return -1;
  // With report 0 the findings are counted but not passed on. Repair does not depend on it, so a
  // silent repair is possible.
  Audit a{*d, repair != 0, report ? fn : nullptr};
  check_notes(a);
  // The order matters under repair. Duplicate handles are settled before references are looked up
  // by handle, and insertions of missing blocks go, with their attributes, before sequences are
  // checked for strays. Cycles come last and see only the insertions that are left.
  check_duplicates(a);
  check_references(a);
  check_sequences(a);
  check_blocks(a);
  check_counts(a);
  check_values(a);
  check_cycles(a);
  return a.count;
}
