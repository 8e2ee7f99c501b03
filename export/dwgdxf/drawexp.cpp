// The protocol door of drawexp: the export operations with C linkage over
// the one export state. No exception leaves it (the toolkit's containers may
// run out of memory), and every call is harmless in any state: before a
// start, after an end, twice.
#include "export/dwgdxf/dwgexp_state.h"
#include "host/zaro_guard.h"
#include "host/zaro_protocol.h"

namespace {

// Every call below works on this one object, so a block opened by one call is still open for the
// next. The order of calls therefore matters: start an aggregate, send its members and dimension
// header, then end it.
DwgExport g_export;
constexpr const char kVersion[] = "3.0";

using zaro_guard::guarded;

}  // namespace

extern "C" {

const char* zaro_ex_get_version(void)
{
    return kVersion;
}

int16_t zaro_ex_start_export(const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info)
{
    // Null pointers are turned away before the state is touched, so an export already under way
    // keeps its state.
    if (!params || !info) return ZARO_EX_FAILED;
    return guarded<int16_t>(ZARO_EX_FAILED, [&] { return dwgexp_start(&g_export, params, info); });
}

int16_t zaro_ex_send_layer(const char16_t* name)
{
    return guarded<int16_t>(DWGEXP_TAKEN, [&] { return dwgexp_send_layer(&g_export, name); });
}

// Views, like work planes and palette entries below, are acknowledged but leave nothing in the
// state.
int16_t zaro_ex_send_view(const void*)
{
    return DWGEXP_TAKEN;
}

int16_t zaro_ex_send_workplane(const V_WORKPLANE*)
{
    return DWGEXP_TAKEN;
}

int16_t zaro_ex_send_palette_def(int16_t, uint8_t, uint8_t, uint8_t)
{
    return DWGEXP_TAKEN;
}

int16_t zaro_ex_send_element(const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return ZARO_EX_FAILED;
    return guarded<int16_t>(ZARO_EX_FAILED, [&] { return dwgexp_send_element(&g_export, attr, element); });
}

// Kind 15 opens a block for the members that follow; other kinds only switch dimension mode off.
// The result is the same either way.
int16_t zaro_ex_start_aggregate(int16_t kind)
{
    return guarded<int16_t>(ZARO_EX_DONE, [&] { return dwgexp_start_aggregate(&g_export, kind); });
}

int16_t zaro_ex_send_aggregate(const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return ZARO_EX_DONE;
    return guarded<int16_t>(ZARO_EX_DONE, [&] { return dwgexp_send_aggregate(&g_export, attr, element); });
}

int16_t zaro_ex_end_aggregate(void)
{
    return guarded<int16_t>(ZARO_EX_DONE, [&] { return dwgexp_end_aggregate(&g_export); });
}

// Must come before the aggregate's end, because the DIMENSION is written only while its block is
// open.
int16_t zaro_ex_send_dim_header(const ZARO_ELEMENT_ATTR* attr, ZARO_DIM_HEADER header)
{
    // This return leaves the name counter alone: if D5 is open, the next dimension finds D5 taken
    // and becomes D6.
    if (!attr) return DWGEXP_DIM_TAKEN;
    return guarded<int16_t>(DWGEXP_DIM_TAKEN, [&] { return dwgexp_send_dim_header(&g_export, attr, &header); });
}

int16_t zaro_ex_end_export(void)
{
    return guarded<int16_t>(ZARO_EX_FAILED, [&] { return dwgexp_end(&g_export); });
}

void zaro_ex_free_export(void)
{
    // The guard needs a value to return, hence the unused 0.
    guarded<int>(0, [&] {
        dwgexp_free(&g_export);
        return 0;
    });
}

const char16_t* zaro_ex_get_last_error(void)
{
    return dwgexp_last_error(&g_export);
}
}
