# Reads a DXF file with ezdxf and prints, one per line, "<space> <TYPE> <count>"
# for model space, paper space and every named block, then "errors <n>" from
# ezdxf's audit. Used by the cross-check test of the toolkit's DXF writer.
import sys
from collections import Counter

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
print("version", doc.dxfversion)
spaces = [("MODEL", doc.modelspace())]
spaces += [("PAPER", doc.layout("Layout1"))] if "Layout1" in doc.layouts.names() else []
for block in doc.blocks:
    # "*" blocks belong to the spaces and dimensions, "_" ones are arrows ezdxf adds.
    if not block.name.startswith(("*", "_")):
        spaces.append(("BLOCK:" + block.name, block))
for name, space in spaces:
    for kind, n in sorted(Counter(e.dxftype() for e in space).items()):
        print(name, kind, n)
print("errors", len(doc.audit().errors))
