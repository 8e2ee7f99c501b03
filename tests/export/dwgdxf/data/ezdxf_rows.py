# Reads a DXF file with ezdxf and prints its entities as rows of the form the
# export's tests use ("LINE Walls DOT 4 10=0,0,0 11=100,50,0"): first
# "== MODEL", then "== BLOCK <name>" and its rows for every block but the spaces,
# then "errors <n>" from ezdxf's audit. Angles in radians.
import math
import sys

import ezdxf


def num(v):
    v = float(v)
    if abs(v) < 1e-9:
        v = 0.0
    s = "%.10g" % v
    return "0" if s == "-0" else s


def pt(p):
    p = tuple(p) + (0.0,) * (3 - len(tuple(p)))
    return ",".join(num(c) for c in p[:3])


def ang(e, name, default=0.0):
    return num(math.radians(e.dxf.get(name, default)))


def extrusion(e):
    x = tuple(e.dxf.get("extrusion", (0, 0, 1)))
    return "" if x == (0, 0, 1) else " 210=" + pt(x)


def props(e):
    return " %s %s %d" % (e.dxf.layer, e.dxf.get("linetype", "BYLAYER"), e.dxf.get("color", 256))


def rows(e):
    t = e.dxftype()
    p = props(e)
    if t == "POINT":
        return ["POINT" + p + " 10=" + pt(e.dxf.location)]
    if t == "LINE":
        return ["LINE" + p + " 10=" + pt(e.dxf.start) + " 11=" + pt(e.dxf.end)]
    if t == "CIRCLE":
        return ["CIRCLE" + p + " 10=" + pt(e.dxf.center) + " 40=" + num(e.dxf.radius) + extrusion(e)]
    if t == "ARC":
        return ["ARC" + p + " 10=" + pt(e.dxf.center) + " 40=" + num(e.dxf.radius) + " 50=" +
                ang(e, "start_angle") + " 51=" + ang(e, "end_angle") + extrusion(e)]
    if t == "TEXT":
        return ["TEXT" + p + " 10=" + pt(e.dxf.insert) + " 11=" + pt(e.dxf.get("align_point", (0, 0, 0))) +
                " 40=" + num(e.dxf.height) + " 41=" + num(e.dxf.get("width", 1)) + " 50=" + ang(e, "rotation") +
                " 51=" + ang(e, "oblique") + " 72=%d 73=%d" % (e.dxf.get("halign", 0), e.dxf.get("valign", 0)) +
                extrusion(e) + ' 1="' + e.dxf.text + '"']
    if t == "POLYLINE":
        out = ["POLYLINE" + p + " 70=%d" % e.dxf.get("flags", 0)]
        for v in e.vertices:
            out.append("VERTEX" + props(v) + " 10=" + pt(v.dxf.location) + " 70=%d" % v.dxf.get("flags", 0))
        return out + ["SEQEND"]
    if t == "SOLID":
        return ["SOLID" + p + "".join(" %d=%s" % (10 + i, pt(e.dxf.get("vtx%d" % i))) for i in range(4)) +
                extrusion(e)]
    if t == "DIMENSION":
        return ["DIMENSION" + p + " 2=" + e.dxf.geometry + " 70=%d" % (e.dxf.dimtype & 7) + " 10=" +
                pt(e.dxf.defpoint) + " 11=" + pt(e.dxf.text_midpoint) + " 13=" +
                pt(e.dxf.get("defpoint2", (0, 0, 0))) + " 14=" + pt(e.dxf.get("defpoint3", (0, 0, 0))) +
                " 15=" + pt(e.dxf.get("defpoint4", (0, 0, 0))) + " 16=" + pt(e.dxf.get("defpoint5", (0, 0, 0))) +
                " 50=" + ang(e, "angle")]
    if t == "SPLINE":
        s = "SPLINE" + p + " 70=%d 71=%d 72=%d 73=%d 74=%d" % (
            e.dxf.flags, e.dxf.degree, len(e.knots), len(e.control_points), len(e.fit_points))
        s += " knots=" + ",".join(num(k) for k in e.knots)
        w = list(e.weights)
        for i, c in enumerate(e.control_points):
            s += " " + pt(c) + ((",w" + num(w[i])) if e.dxf.flags & 4 else "")
        return [s]
    return ["TYPE " + t + p]


doc = ezdxf.readfile(sys.argv[1])
print("== MODEL")
for e in doc.modelspace():
    for r in rows(e):
        print(r)
for block in doc.blocks:
    # "*" blocks are the spaces (and any ezdxf makes), "_" ones arrows it adds.
    if block.name.startswith(("*", "_")):
        continue
    print("== BLOCK " + block.name)
    print("BLOCK " + block.name)
    for e in block:
        for r in rows(e):
            print(r)
    print("ENDBLK")
print("errors", len(doc.audit().errors))
