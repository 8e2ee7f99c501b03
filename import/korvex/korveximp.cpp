// The protocol door of korveximp: the import operations with C linkage over
// the one import state. Nothing here throws, and every call is harmless in
// any state (before a start, after an end, twice).
#include "host/zaro_protocol.h"
#include "import/korvex/korvex_import.h"

namespace {
KorvexImport g_import{};
constexpr const char* kVersion = "3.0";
}  // namespace

extern "C" {

const char* zaro_in_get_version(void)
{
    return kVersion;
}

int16_t zaro_in_start_import(const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info)
{
    if (!params || !info) return ZARO_IN_START_FAILED;
    return korvex_import_start(&g_import, params, info);
}

int16_t zaro_in_get_layer(char16_t* name, int16_t* on)
{
    if (!name || !on) return ZARO_IN_END;
    return korvex_import_layer(&g_import, name, on);
}

int16_t zaro_in_set_layer_index(int16_t index)
{
    return korvex_import_set_layer(&g_import, index);
}

int16_t zaro_in_get_view(void)
{
    return ZARO_IN_END;
}

int16_t zaro_in_get_palette_def(int16_t* index, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    if (!index || !red || !green || !blue) return ZARO_IN_END;
    return korvex_import_palette(&g_import, index, red, green, blue);
}

int16_t zaro_in_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return ZARO_IN_ERROR;
    return korvex_import_element(&g_import, attr, element);
}

void zaro_in_get_dim_header(ZARO_DIM_HEADER* header)
{
    if (header) *header = g_import.dim;
}

void zaro_in_get_sym_header(ZARO_SYM_HEADER*) {}

void zaro_in_end_import(void)
{
    korvex_import_end(&g_import);
}

const char16_t* zaro_in_get_last_error(void)
{
    return korvex_import_last_error(&g_import);
}

void zaro_in_get_work_on(void) {}
void zaro_in_get_paras_fun(void) {}
void zaro_in_paras_message(void) {}
}
