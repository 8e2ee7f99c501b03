// An export plug-in that takes every call and keeps nothing: what zarohost
// spends reading a script and making its calls, without an export's work.
#include "host/zaro_protocol.h"

extern "C" {
const char* zaro_ex_get_version(void) { return "3.0"; }
int16_t zaro_ex_start_export(const ZARO_PARAMS*, ZARO_EXPORT_INFO*) { return ZARO_EX_DONE; }
int16_t zaro_ex_send_layer(const char16_t*) { return 8; }
int16_t zaro_ex_send_view(const void*) { return 8; }
int16_t zaro_ex_send_workplane(const V_WORKPLANE*) { return 8; }
int16_t zaro_ex_send_palette_def(int16_t, uint8_t, uint8_t, uint8_t) { return 8; }
int16_t zaro_ex_send_element(const ZARO_ELEMENT_ATTR*, V_ELEMENT*) { return ZARO_EX_DONE; }
int16_t zaro_ex_start_aggregate(int16_t) { return ZARO_EX_DONE; }
int16_t zaro_ex_send_aggregate(const ZARO_ELEMENT_ATTR*, V_ELEMENT*) { return ZARO_EX_DONE; }
int16_t zaro_ex_end_aggregate(void) { return ZARO_EX_DONE; }
int16_t zaro_ex_send_dim_header(const ZARO_ELEMENT_ATTR*, ZARO_DIM_HEADER) { return 1; }
int16_t zaro_ex_end_export(void) { return ZARO_EX_DONE; }
void zaro_ex_free_export(void) {}
const char16_t* zaro_ex_get_last_error(void) { return u""; }
}
