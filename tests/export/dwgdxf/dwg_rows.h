// The drawings drawexp writes, read back by the toolkit and put into rows of
// text ("LINE Walls DOT 4 10=0,0,0 11=100,50,0"), one per entity and table
// entry, to be compared with rows written by hand in the tests. Numbers
// compare within a relative 1e-6, everything else exactly.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dwgkit/adkit.h"

namespace dwgrows {

// Ten significant digits with trailing zeros dropped, so 0.7071067811865476 becomes "0.7071067812"
// and 5.0 becomes "5".
inline std::string num(double v)
{
    // Rounding noise and negative zero both end up as plain "0"; without this a -0.0 would print
    // as "-0".
    if (std::fabs(v) < 1e-9) v = 0.0;
    char b[40];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

inline std::string pt(const double p[3])
{
    return num(p[0]) + "," + num(p[1]) + "," + num(p[2]);
}

// Filled by read() from the toolkit and by ezdxf_read() from a script's output; the latter leaves
// acadver, lunits, ltypes and layers at their defaults. ok and error are separate: a drawing that
// was read but could not be saved as DXF has ok true and a non-empty error, so a caller has to
// check both.
struct Drawing {
    bool ok = false;
    std::string error;
    std::string acadver;
    int lunits = -1;
    std::vector<std::string> ltypes;  // beyond CONTINUOUS
    std::vector<std::string> layers;
    std::vector<std::string> model;
    std::map<std::string, std::vector<std::string>> blocks;  // but the spaces
    // The map above sorts by name, so the order of the table survives only here; each entry is
    // also a key of blocks.
    std::vector<std::string> block_names;                    // in table order
};

// A null handle or a failed lookup gives "?", which then shows up in the row instead of stopping
// the read. Any table other than line types and layers is taken to be the block table.
inline std::string table_name(AdDwg d, AdTable t, AdHandle h)
{
    AdTableEntry e;
    if (!h || !ad_table_get(d, t, h, &e)) return "?";
    return t == AD_TAB_LTYPE ? e.ltype.name : t == AD_TAB_LAYER ? e.layer.name : e.block.name;
}

// The default normal (0, 0, 1) is left out, so expected rows name 210 only for tilted entities.
// The comparison is exact: a normal that is off by rounding is printed.
inline std::string extrusion(const AdEntHeader& h)
{
    if (h.extrusion[0] == 0.0 && h.extrusion[1] == 0.0 && h.extrusion[2] == 1.0) return "";
    return " 210=" + pt(h.extrusion);
}

// The numbers before "=" follow DXF group codes. A type without a case of its own still gives a
// row, "TYPE" with its number, so an unexpected entity makes a comparison fail rather than vanish.
inline std::string row(AdDwg d, const AdEntHeader& h, AdEntData& e)
{
    std::string props = " " + table_name(d, AD_TAB_LAYER, h.layer) + " " + table_name(d, AD_TAB_LTYPE, h.ltype) +
                        " " + std::to_string(h.color);
    switch (h.enttype) {
    case AD_ENT_POINT: return "POINT" + props + " 10=" + pt(e.point.pt0);
    case AD_ENT_LINE: return "LINE" + props + " 10=" + pt(e.line.pt0) + " 11=" + pt(e.line.pt1);
    case AD_ENT_CIRCLE:
        return "CIRCLE" + props + " 10=" + pt(e.circle.pt0) + " 40=" + num(e.circle.radius) + extrusion(h);
    case AD_ENT_ARC:
        return "ARC" + props + " 10=" + pt(e.arc.pt0) + " 40=" + num(e.arc.radius) + " 50=" + num(e.arc.stang) +
               " 51=" + num(e.arc.endang) + extrusion(h);
    case AD_ENT_TEXT:
        return "TEXT" + props + " 10=" + pt(e.text.pt0) + " 11=" + pt(e.text.pt1) + " 40=" + num(e.text.height) +
               " 41=" + num(e.text.widthfactor) + " 50=" + num(e.text.rotang) + " 51=" + num(e.text.oblique) +
               " 72=" + std::to_string(e.text.justh) + " 73=" + std::to_string(e.text.justv) + extrusion(h) +
               " 1=\"" + e.text.text + "\"";
    case AD_ENT_POLYLINE: return "POLYLINE" + props + " 70=" + std::to_string(e.pline.flags);
    case AD_ENT_VERTEX: return "VERTEX" + props + " 10=" + pt(e.vertex.pt0) + " 70=" + std::to_string(e.vertex.flags);
    case AD_ENT_SEQEND: return "SEQEND";
    case AD_ENT_SOLID:
        return "SOLID" + props + " 10=" + pt(e.face.pt0) + " 11=" + pt(e.face.pt1) + " 12=" + pt(e.face.pt2) +
               " 13=" + pt(e.face.pt3) + extrusion(h);
    case AD_ENT_BLOCK: return std::string("BLOCK ") + e.block.name;
    case AD_ENT_ENDBLK: return "ENDBLK";
    case AD_ENT_DIMENSION:
        // The low three bits hold the kind of dimension and the higher ones are flags, so 33 is
        // written as 1.
        return "DIMENSION" + props + " 2=" + table_name(d, AD_TAB_BLOCK, e.dim.block) + " 70=" +
               std::to_string(e.dim.dimtype & 7) + " 10=" + pt(e.dim.defpt) + " 11=" + pt(e.dim.textmidpt) +
               " 13=" + pt(e.dim.defpt2) + " 14=" + pt(e.dim.defpt3) + " 15=" + pt(e.dim.defpt4) +
               " 16=" + pt(e.dim.arcdefpt) + " 50=" + num(e.dim.dimrotang);
    // The number list is read in sequence: all knots first, then each control point, followed by
    // its weight when bit 4 (rational) is set. Skipping or reordering a read would shift every
    // value after it. Fit points are only counted, in 74.
    case AD_ENT_SPLINE: {
        std::string s = "SPLINE" + props + " 70=" + std::to_string(e.spline.flags) + " 71=" +
                        std::to_string(e.spline.degree) + " 72=" + std::to_string(e.spline.nknots) + " 73=" +
                        std::to_string(e.spline.nctrlpts) + " 74=" + std::to_string(e.spline.nfitpts);
        ad_numlist_open(d, e.spline.numlist);
        s += " knots=";
        for (int i = 0; i < e.spline.nknots; ++i) {
            double k = 0;
            ad_numlist_next_double(d, e.spline.numlist, &k);
            s += (i ? "," : "") + num(k);
        }
        for (int i = 0; i < e.spline.nctrlpts; ++i) {
            double p[3] = {};
            ad_numlist_next_point(d, e.spline.numlist, p);
            s += " " + pt(p);
            if (e.spline.flags & 4) {
                double w = 0;
                ad_numlist_next_double(d, e.spline.numlist, &w);
                // The "w" makes the token a word for number_token(), so weights compare as printed
                // text, to all ten digits, and not within the tolerance.
                s += ",w" + num(w);
            }
        }
        return s;
    }
    default: return "TYPE" + std::to_string(h.enttype) + props;
    }
}

// A list that cannot be opened gives no rows, the same as an empty one.
inline std::vector<std::string> list_rows(AdDwg d, AdHandle block)
{
    std::vector<std::string> out;
    AdList* l = ad_block_list(d, block);
    if (!l || !ad_start_list(l)) return out;
    AdEntHeader h;
    AdEntData e;
    while (ad_next_entity(l, &h, &e)) out.push_back(row(d, h, e));
    return out;
}

// Reads the drawing with a toolkit of the test's own (started and shut here);
// with dxf given, also saves it there as DXF of the same release.
inline Drawing read(const std::string& path, const std::string& dxf = "")
{
    Drawing r;
    AdOpenTable table{};
    const std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
    if (!ad_initialize(16, 4096, 4096, 1024, 4096, &table, data.c_str(), 0)) {
        r.error = ad_error_text();
        return r;
    }
    const AdDwg d = ad_open(path.c_str(), 1);
    if (!d) {
        r.error = ad_error_text();
        // From here on the toolkit is running, so every way out has to shut it down before the
        // next read() starts it again.
        ad_shutdown();
        return r;
    }
    // Set as soon as the drawing opens. A header that cannot be read leaves acadver empty and
    // lunits at -1, and the DXF below is then saved as release 12.
    r.ok = true;
    AdHeader hd;
    if (ad_read_header(d, &hd)) {
        r.acadver = hd.acadver;
        r.lunits = hd.lunits;
    }
    AdTableEntry t;
    ad_table_rewind(d, AD_TAB_LTYPE);
    while (ad_table_next(d, AD_TAB_LTYPE, &t)) {
        if (!std::strcmp(t.ltype.name, "CONTINUOUS")) continue;
        std::string s = std::string("LTYPE ") + t.ltype.name + " \"" + t.ltype.descr + "\" " +
                        std::to_string(t.ltype.numdashes) + " " + num(t.ltype.patternlength);
        // The count is printed as stored, but the loop also stops at the size of the dash array. A
        // dash-dot type ends in "4 1 0.5,-0.25,0,-0.25": count, pattern length, dashes.
        for (int i = 0; i < t.ltype.numdashes && i < AD_LTYPE_MAX_ELEMENTS; ++i)
            s += (i ? "," : " ") + num(t.ltype.dashlength[i]);
        r.ltypes.push_back(s);
    }
    ad_table_rewind(d, AD_TAB_LAYER);
    while (ad_table_next(d, AD_TAB_LAYER, &t))
        r.layers.push_back(std::string("LAYER ") + t.layer.name + " " + std::to_string(t.layer.color) + " " +
                           table_name(d, AD_TAB_LTYPE, t.layer.ltype));
    r.model = list_rows(d, ad_model_space(d));
    ad_table_rewind(d, AD_TAB_BLOCK);
    // Runs parallel to block_names, so both are filled in the same step, after the spaces are
    // skipped; the entities are read once the table walk is over.
    std::vector<AdHandle> blocks;
    while (ad_table_next(d, AD_TAB_BLOCK, &t)) {
        const AdHandle h = t.handle;
        if (h == ad_model_space(d) || h == ad_paper_space(d)) continue;
        r.block_names.push_back(t.block.name);
        blocks.push_back(h);
    }
    for (size_t i = 0; i < blocks.size(); ++i) r.blocks[r.block_names[i]] = list_rows(d, blocks[i]);
    if (!dxf.empty() && !ad_save(d, dxf.c_str(), AD_FILE_DXF, r.acadver == "AC1012" ? AD_VER_R13 : AD_VER_R12, 0, 0,
                                 1, 0))
        r.error = std::string("DXF not written: ") + ad_error_text();
    ad_close(d);
    ad_shutdown();
    return r;
}

// Debian's python3-ezdxf lives with the system interpreter; null without it.
inline const char* python_with_ezdxf()
{
    static const char* const kCandidates[] = {"/usr/bin/python3", "python3"};
    // Evaluated once per process, since each probe starts an interpreter; a null result is kept as
    // well.
    static const char* found = [] {
        for (const char* py : kCandidates)
            if (std::system((std::string(py) + " -c \"import ezdxf\" >/dev/null 2>&1").c_str()) == 0) return py;
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

// The rows ezdxf reads from a DXF file, and the number of errors its audit finds.
inline Drawing ezdxf_read(const char* python, const std::string& dxf, int* errors)
{
    Drawing r;
    *errors = -1;
    // Error output is merged in, so a Python traceback printed before the first heading ends up in
    // error.
    const std::string cmd = std::string(python) + " \"" + DRAWEXP_DATA_DIR + "/ezdxf_rows.py\" \"" + dxf + "\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    // Points at the list of the current heading. Elements of a std::map stay in place when others
    // are added, so the pointer holds as blocks come in.
    std::vector<std::string>* into = nullptr;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s == "== MODEL") {
            into = &r.model;
        } else if (s.rfind("== BLOCK ", 0) == 0) {
            r.block_names.push_back(s.substr(9));
            into = &r.blocks[s.substr(9)];
        } else if (s.rfind("errors ", 0) == 0) {
            *errors = std::atoi(s.c_str() + 7);
        } else if (into) {
            into->push_back(s);
        } else {
            r.error += s + "\n";
        }
    }
    // pclose() comes first in the condition so that it runs in every case. The count starts at -1,
    // so a script that ends without its "errors" line is not ok.
    r.ok = pclose(p) == 0 && *errors >= 0;
    return r;
}

// Tokens of a row: words, with quoted texts kept whole.
inline std::vector<std::string> tokens(const std::string& s)
{
    // "10=1,2,3" becomes 10, =, 1, 2, 3. Spaces and commas only separate, while "=" is kept as a
    // token.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        // The quote mark also stays in the token, which is how number_token() knows a text: "10"
        // in quotes compares as text, not as a number.
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ' ' || c == ',' || c == '=')) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (c == '=') out.push_back("=");
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The whole token must parse, so "3DFACE" is a word although it starts with a digit.
inline bool number_token(const std::string& s, double* v)
{
    if (s.empty() || s[0] == '"') return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

inline bool rows_match(const std::string& want, const std::string& got)
{
    const std::vector<std::string> a = tokens(want), b = tokens(got);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        double x, y;
        if (number_token(a[i], &x) && number_token(b[i], &y)) {
            // Relative above 1, absolute below: 1000 and 1000.0005 match (limit 0.001), 0 and
            // 0.000002 do not (limit 0.000001).
            if (std::fabs(x - y) > 1e-6 * std::fmax(1.0, std::fmax(std::fabs(x), std::fabs(y)))) return false;
        } else if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

inline std::string joined(const std::vector<std::string>& rows)
{
    std::string s;
    for (const std::string& r : rows) s += "  " + r + "\n";
    return s;
}

// Every row as expected, in order.
inline ::testing::AssertionResult same_rows(const std::vector<std::string>& want, const std::vector<std::string>& got)
{
    // Unequal lengths skip the loop, which keeps got[i] in range; two empty lists match.
    bool ok = want.size() == got.size();
    for (size_t i = 0; ok && i < want.size(); ++i) ok = rows_match(want[i], got[i]);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected:\n" << joined(want) << "got:\n" << joined(got);
}

}  // namespace dwgrows
