// Entities, blocks and whole drawings of release 12 written out group by
// group for the conversion tests, and the element lines of a transcript.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dxf_fixture.h"

namespace dxf_fixture {

using Groups = std::vector<std::pair<int, std::string>>;

inline std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.12g", v);
    return b;
}

// A point as groups base, base + 10, base + 20.
inline Groups xyz(int base, double x, double y, double z = 0.0)
{
    return {{base, num(x)}, {base + 10, num(y)}, {base + 20, num(z)}};
}

inline Groups operator+(Groups a, const Groups& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An entity on layer "0" with the groups given after its layer.
inline std::string ent(const std::string& type, const Groups& g, const std::string& layer = "0")
{
    return groups(Groups{{0, type}, {8, layer}} + g);
}

inline Groups extrusion(double x, double y, double z) { return xyz(210, x, y, z); }

inline std::string block(const std::string& name, const std::string& body, double bx = 0, double by = 0,
                         int flags = 0, const std::string& layer = "0")
{
    return groups(Groups{{0, "BLOCK"}, {8, layer}, {2, name}, {70, std::to_string(flags)}} + xyz(10, bx, by)) + body +
           groups({{0, "ENDBLK"}, {8, "0"}});
}

inline std::string blocks(const std::string& body)
{
    return groups({{0, "SECTION"}, {2, "BLOCKS"}}) + body + groups({{0, "ENDSEC"}});
}

inline std::string vertex(double x, double y, double bulge = 0.0, int flags = 0, double z = 0.0)
{
    Groups g = xyz(10, x, y, z);
    if (bulge != 0.0) g.push_back({42, num(bulge)});
    if (flags) g.push_back({70, std::to_string(flags)});
    return ent("VERTEX", g);
}

inline std::string seqend() { return ent("SEQEND", {}); }

// A drawing of release 12 in millimetres: layer "0" (colour 7) and the
// layers given, the blocks and the entities.
inline std::string r12(const std::string& body, const std::string& block_defs = "",
                       const std::vector<Layer>& layers = {{"0", 7, "CONTINUOUS"}})
{
    return header("AC1009", 2) + tables(layers) + (block_defs.empty() ? "" : blocks(block_defs)) + entities(body) +
           eof();
}

// The element calls of a transcript: from the first get_element to the end.
inline std::string element_lines(const std::string& out)
{
    const size_t from = out.find("get_element");
    const size_t to = out.find("end_import\n");
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return out.substr(from, to - from);
}

// The attribute part of a transcript line of an entity on layer "0" (host
// index 1), colour 7 by layer, continuous.
inline std::string on0(int kind, int colour = 6, int style = 0)
{
    return "kind=" + std::to_string(kind) + " style=" + std::to_string(style) +
           " arrows=0,0 import=1 host=5 colour=" + std::to_string(colour) + " layers=1";
}

}  // namespace dxf_fixture

namespace dxf_fixture {

// A POLYLINE with its vertices and SEQEND.
inline std::string pline(int flags, const std::string& vertices, const Groups& extra = {})
{
    return ent("POLYLINE", Groups{{66, "1"}} + xyz(10, 0, 0) + Groups{{70, std::to_string(flags)}} + extra) + vertices +
           seqend();
}

struct P3 {
    double x, y, z;
};

// The points of the first "points=[...]" after position from in a transcript.
inline std::vector<P3> points_of(const std::string& out, size_t from = 0)
{
    std::vector<P3> pts;
    const size_t at = out.find("points=[", from);
    if (at == std::string::npos) return pts;
    const size_t end = out.find(']', at);
    size_t p = at;
    while ((p = out.find('(', p)) != std::string::npos && p < end) {
        P3 q{};
        if (std::sscanf(out.c_str() + p, "(%lf,%lf,%lf)", &q.x, &q.y, &q.z) == 3) pts.push_back(q);
        ++p;
    }
    return pts;
}

}  // namespace dxf_fixture
