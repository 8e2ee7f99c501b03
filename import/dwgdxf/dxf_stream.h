// The element delivery: pending aggregate members first, then the drawing's
// entities one by one, model space and then paper space, each through the
// converter of its type.
#pragma once
#include <cstdint>

#include "host/zaro_protocol.h"
#include "zarolib/v_elem.h"

// A converter: fills the element from the entity in the work buffers (the
// attribute record is filled already); its code (0 done, or a kind-specific
// code) goes to the conversion step. expand is 1 at the top level, 0 inside
// a block.
typedef int16_t (*DXF_CONVERTER)(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);

// One entity type: the attribute kind, the element type its converter's
// code 0 sets (0: none, or set by the converter itself), and the converter.
struct DXF_ENTITY_ROW {
    int16_t type;
    uint8_t kind;
    int16_t element_type;
    DXF_CONVERTER convert;
};

// The row of an entity type; null for a type that is not converted.
const DXF_ENTITY_ROW* dxf_entity_row(int16_t type);
// 1 for the types that are read and passed over (ENDBLK, ATTDEF, SEQEND).
int16_t dxf_entity_ignored(int16_t type);

// Reads the first entity into the work buffers: of model space, or, when it
// has none, of paper space. False when neither list holds one.
bool dxf_first_entity();
// Reads the next entity of the current list, going on from model space to
// paper space. False when no entity follows.
bool dxf_next_entity();

int16_t dxf_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element);
// Converts the entity in the work buffers and reads the next one: 8 when no
// entity follows, else 0; the host's answer for it in *result.
int16_t dxf_convert_entity(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t* result);
// The entity through its converter (or the unknown-type list): the
// attribute record filled with the row's kind, the element by the converter;
// the converter's code.
int16_t dxf_dispatch(int16_t type, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand);
