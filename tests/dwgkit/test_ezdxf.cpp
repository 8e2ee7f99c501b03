// A third-party reader (ezdxf) reads the DXF files the toolkit writes and
// finds the same entities. Skipped where ezdxf is not installed.
#include "kit_fixture.h"

#include <cstdlib>

namespace {

// Debian's python3-ezdxf lives with the system interpreter.
const char* python_with_ezdxf() {
  // The candidates are tried in order, so the system interpreter is preferred to whatever python3
  // the PATH finds.
  static const char* const kCandidates[] = {"/usr/bin/python3", "python3"};
  for (const char* py : kCandidates) {
    // Output is discarded and the exit status alone decides: a missing interpreter and a missing
    // ezdxf module both give a nonzero status, and the next candidate gets its turn.
    std::string cmd = std::string(py) + " -c \"import ezdxf\" >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  // The tests take a null result as the signal to skip, not to fail.
  return nullptr;
}

// Runs ezdxf_count.py on the file and turns its output into a map, one entry a line. Standard
// error is merged in, so a Python traceback becomes extra entries and breaks the comparison with
// the expected map instead of vanishing. If the command cannot be started the map is empty, which
// fails that comparison too.
std::map<std::string, std::string> ezdxf_counts(const char* py, const std::string& path) {
  std::string cmd = std::string(py) + " \"" + kit_fixture("ezdxf_count.py") + "\" \"" + path + "\" 2>&1";
  std::map<std::string, std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  // A line of more than 511 characters arrives in pieces, and the pieces become separate entries.
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The cut is at the last space because the keys hold spaces themselves: "BLOCK:PART CIRCLE 1"
    // gives the key "BLOCK:PART CIRCLE" and the value "1".
    size_t cut = s.rfind(' ');
    if (cut != std::string::npos) out[s.substr(0, cut)] = s.substr(cut + 1);
    else out[s] = "";
  }
  pclose(p);
  return out;
}

// Adds one entity to a list: ad_init_entity sets the defaults, then fill, which may be null, sets
// what the type needs. The ASSERT leaves this helper alone, so after a failure the caller still
// runs on.
void add(AdDwg d, AdList* l, int16_t type, void (*fill)(AdEntData&)) {
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(d, type, &h, &e);
  if (fill) fill(e);
  ASSERT_EQ(ad_add_entity(d, l, &h, &e), 1) << ad_error_text();
}

// Builds a drawing with a block PART and a model space of mixed entities, and hands the block's
// handle back through blockout. What is added here must agree with the counts in the test's model
// map.
AdDwg build(AdHandle* blockout) {
  AdDwg d = ad_create();
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "PART");
  ad_add_block(d, &b);
  *blockout = b.handle;
  // The list is looked up by the handle that b holds after ad_add_block; the INSERT further down
  // refers to the block by the same handle.
  AdList* bl = ad_block_list(d, b.handle);
  add(d, bl, AD_ENT_BLOCK, [](AdEntData& e) { ad_strcpy(e.block.name, "PART"); });
  add(d, bl, AD_ENT_CIRCLE, [](AdEntData& e) { e.circle.radius = 1; });
  add(d, bl, AD_ENT_LINE, [](AdEntData& e) { e.line.pt1[0] = 1; });
  add(d, bl, AD_ENT_ENDBLK, nullptr);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  for (int i = 0; i < 3; ++i) add(d, ms, AD_ENT_LINE, [](AdEntData& e) { e.line.pt1[1] = 2; });
  add(d, ms, AD_ENT_POINT, nullptr);
  add(d, ms, AD_ENT_CIRCLE, [](AdEntData& e) { e.circle.radius = 2; });
  add(d, ms, AD_ENT_ARC, [](AdEntData& e) { e.arc.radius = 3; e.arc.endang = 1; });
  add(d, ms, AD_ENT_TEXT, [](AdEntData& e) { e.text.height = 1; ad_strcpy(e.text.text, "hi"); });
  add(d, ms, AD_ENT_SOLID, [](AdEntData& e) { e.face.pt1[0] = 1; e.face.pt2[1] = 1; });
  add(d, ms, AD_ENT_FACE3D, [](AdEntData& e) { e.face.pt1[0] = 1; e.face.pt2[1] = 1; });
  // Flag 8 marks a 3D polyline, and its vertices carry the matching flag 32. The order matters:
  // the polyline, its vertices, then the SEQEND that closes the run.
  add(d, ms, AD_ENT_POLYLINE, [](AdEntData& e) { e.pline.flags = 8; });
  for (int i = 0; i < 4; ++i) add(d, ms, AD_ENT_VERTEX, [](AdEntData& e) { e.vertex.flags = 32; });
  add(d, ms, AD_ENT_SEQEND, nullptr);
  AdEntHeader h;
  AdEntData e;
  // The INSERT is built without add() because it needs b.handle: a lambda that captures does not
  // convert to the plain function pointer add() takes.
  ad_init_entity(d, AD_ENT_INSERT, &h, &e);
  e.insert.block = b.handle;
  ad_add_entity(d, ms, &h, &e);
  return d;
}

TEST_F(Kit, EzdxfFindsTheSameEntities) {
  const char* py = python_with_ezdxf();
  if (!py) GTEST_SKIP() << "ezdxf is not installed";
  AdHandle part;
  AdDwg d = build(&part);
  const struct { const char* name; int16_t filetype, version; const char* ezversion; } rows[] = {
    {"ez_r12.dxf", AD_FILE_DXF, AD_VER_R12, "AC1009"},
    {"ez_r13.dxf", AD_FILE_DXF, AD_VER_R13, nullptr},  // ezdxf takes R13 up to R2000
    {"ez_r12b.dxf", AD_FILE_DXF_BINARY, AD_VER_R12, "AC1009"},
    {"ez_r13b.dxf", AD_FILE_DXF_BINARY, AD_VER_R13, nullptr},
  };
  // The maps are compared whole, so an unexpected key fails as surely as a wrong count. The four
  // vertices and the SEQEND have no entries of their own; they belong to the one POLYLINE.
  const std::map<std::string, std::string> model = {
    {"MODEL LINE", "3"}, {"MODEL POINT", "1"}, {"MODEL CIRCLE", "1"}, {"MODEL ARC", "1"},
    {"MODEL TEXT", "1"}, {"MODEL SOLID", "1"}, {"MODEL 3DFACE", "1"}, {"MODEL POLYLINE", "1"},
    {"MODEL INSERT", "1"}, {"BLOCK:PART CIRCLE", "1"}, {"BLOCK:PART LINE", "1"}, {"errors", "0"},
  };
  for (const auto& r : rows) {
    std::string path = scratch(r.name);
    ASSERT_EQ(ad_save(d, path.c_str(), r.filetype, r.version, 0, 0, 1, 1), 1) << ad_error_text();
    std::map<std::string, std::string> got = ezdxf_counts(py, path);
    if (r.ezversion) {
      EXPECT_EQ(got["version"], r.ezversion) << r.name;
    }
    // The version was judged above and is not in model. Indexing with got["version"] also inserts
    // an empty entry where there was none, and this removes that as well.
    got.erase("version");
    EXPECT_EQ(got, model) << r.name;
    std::remove(path.c_str());
  }
}

// Paper-space viewports of release 12 carry their view in extended data:
// without it ezdxf refuses the file.
TEST_F(Kit, EzdxfReadsRelease12Viewports) {
  const char* py = python_with_ezdxf();
  if (!py) GTEST_SKIP() << "ezdxf is not installed";
  AdDwg d = ad_create();
  AdList* ps = ad_block_list(d, ad_paper_space(d));
  for (int i = 0; i < 2; ++i) {
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(d, AD_ENT_VIEWPORT, &h, &e);
    // The centres lie at x 100 and 160; with a width of 50 the viewports span 75 to 125 and 135 to
    // 185 and do not overlap.
    e.vport.center[0] = 100 + 60 * i;
    e.vport.center[1] = 100;
    e.vport.width = 50;
    e.vport.height = 40;
    e.vport.status = static_cast<int16_t>(i + 1);
    e.vport.id = static_cast<int16_t>(i + 1);
    ASSERT_EQ(ad_add_entity(d, ps, &h, &e), 1) << ad_error_text();
  }
  // A line in model space shows that the two spaces are kept apart in the counts.
  add(d, ad_block_list(d, ad_model_space(d)), AD_ENT_LINE, [](AdEntData& e) { e.line.pt1[0] = 5; });
  const std::map<std::string, std::string> want = {
    {"MODEL LINE", "1"}, {"PAPER VIEWPORT", "2"}, {"errors", "0"}};
  // One drawing is saved as text and as binary DXF, and both files must give the same counts.
  for (int16_t filetype : {AD_FILE_DXF, AD_FILE_DXF_BINARY}) {
    const std::string path = scratch(filetype == AD_FILE_DXF ? "vp12.dxf" : "vp12b.dxf");
    ASSERT_EQ(ad_save(d, path.c_str(), filetype, AD_VER_R12, 0, 0, 1, 1), 1) << ad_error_text();
    std::map<std::string, std::string> got = ezdxf_counts(py, path);
    EXPECT_EQ(got["version"], "AC1009");
    got.erase("version");
    EXPECT_EQ(got, want) << path;
    std::remove(path.c_str());
  }
}

}  // namespace
