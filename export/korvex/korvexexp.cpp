// The protocol door of korvexexp: the export operations with C linkage over
// the one export state. Nothing here throws, and every call is harmless in
// any state (before a start, after an end, twice).
#include "export/korvex/korvex_export.h"
#include "host/zaro_protocol.h"

namespace {
// Value-initialized, so before the first start no export is marked started, the counts are zero
// and the stream is null. The functions below hand this one object on, so a process can hold only
// one export at a time.
KorvexExport g_export{};
constexpr const char* kVersion = "3.0";
}  // namespace

extern "C" {

const char* zaro_ex_get_version(void)
{
    return kVersion;
}

int16_t zaro_ex_start_export(const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info)
{
    // Turned away before the state is touched, so a refused start leaves the state as it was.
    if (!params || !info) return ZARO_EX_FAILED;
    return korvex_export_start(&g_export, params, info);
}

int16_t zaro_ex_send_layer(const char16_t*)
{
    // Layers, views and palette entries get this answer whatever the state, and their arguments
    // are not looked at.
    return KXE_NOT_WRITTEN;
}

int16_t zaro_ex_send_view(const void*)
{
    return KXE_NOT_WRITTEN;
}

int16_t zaro_ex_send_workplane(const V_WORKPLANE* workplane)
{
    if (!workplane) return KXE_NOT_WRITTEN;
    return korvex_export_workplane(&g_export, workplane);
}

int16_t zaro_ex_send_palette_def(int16_t, uint8_t, uint8_t, uint8_t)
{
    return KXE_NOT_WRITTEN;
}

int16_t zaro_ex_send_element(const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return KXE_NOT_WRITTEN;
    return korvex_export_element(&g_export, attr, element);
}

int16_t zaro_ex_start_aggregate(int16_t kind)
{
    return korvex_export_start_aggregate(&g_export, kind);
}

// Members take the same path as single elements. The call does not say which aggregate it belongs
// to, so that must come from the state: send members between the start and end calls.
int16_t zaro_ex_send_aggregate(const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return KXE_NOT_WRITTEN;
    return korvex_export_element(&g_export, attr, element);
}

int16_t zaro_ex_end_aggregate(void)
{
    return korvex_export_end_aggregate(&g_export);
}

int16_t zaro_ex_send_dim_header(const ZARO_ELEMENT_ATTR*, ZARO_DIM_HEADER)
{
    return KXE_DIM_HEADER;
}

int16_t zaro_ex_end_export(void)
{
    return korvex_export_end(&g_export);
}

void zaro_ex_free_export(void)
{
    korvex_export_free(&g_export);
}

const char16_t* zaro_ex_get_last_error(void)
{
    return korvex_export_last_error(&g_export);
}
}
