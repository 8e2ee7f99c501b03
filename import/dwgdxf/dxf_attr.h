// The attribute record of an element: kind, colour, layer bit and line
// style of the entity in the work buffers, resolved through its layer and,
// for BYBLOCK, through the insertion whose block is being written.
#pragma once
#include <cstdint>

#include "dwgkit/adkit.h"
#include "host/zaro_protocol.h"

// Fills attr for the entity in the work buffers with the kind given.
void dxf_fill_attr(ZARO_ELEMENT_ATTR* attr, uint8_t kind);

// The entity's colour number and host line style as its BYLAYER and BYBLOCK
// settings resolve them (what the elements of its block take for BYBLOCK).
void dxf_resolve_colour_style(const AdEntHeader* header, int16_t* colour, int16_t* style);

// The colour and host line style of the layer record that a layer handle
// names; false (nothing written) when no record has the layer's name.
bool dxf_layer_colour_style(AdHandle layer, int16_t* colour, int16_t* style);

// Replaces the kind in the flag word (a line of no length is a point, a
// polyline a circle or an arc).
void dxf_set_kind(ZARO_ELEMENT_ATTR* attr, uint8_t kind);

// Forgets the layer and line-type look-ups of the last drawing.
void dxf_attr_reset();
