// The plug-in's door: the import protocol's operations with C linkage over
// the one import state. Each is harmless in any state, and no exception
// leaves it.
#include <cstring>
#include <new>

#include "host/zaro_guard.h"
#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_report.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "import/dwgdxf/dxf_stream.h"
#include "msg/MSG.h"

namespace {

constexpr const char kVersion[] = "3.0";
constexpr const char16_t kNoError[] = u" FILE MESSAGE NOT FOUND";

using zaro_guard::guarded;

template <class F>
void guarded_void(F f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

const char* zaro_in_get_version(void) { return kVersion; }

int16_t zaro_in_start_import(const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info)
{
    return guarded<int16_t>(ZARO_IN_START_FAILED, [&] { return dxf_start_import(params, info); });
}

int16_t zaro_in_get_layer(char16_t* name, int16_t* on)
{
    if (!name || !on || dxf.layers.next_free == 0) return ZARO_IN_END;
    if (dxf.layer_cursor < dxf.layers.next_free) ++dxf.layer_cursor;
    DXF_LAYER* rec = nullptr;
    if (dxf.layer_cursor >= dxf.layers.next_free || !VLST_getptr(&dxf.layers, dxf.layer_cursor, &rec))
        return ZARO_IN_END;
    int i = 0;
    for (; i < DXF_HOST_LAYER_NAME && rec->name[i]; ++i) name[i] = rec->name[i];
    name[i] = 0;
    *on = rec->on;
    return ZARO_IN_LAYER;
}

int16_t zaro_in_set_layer_index(int16_t index)
{
    if (dxf.layers.next_free == 0 || dxf.layer_cursor >= dxf.layers.next_free) return ZARO_IN_END;
    // Before the first layer the cursor stands on no record: nothing is stored.
    DXF_LAYER* rec = nullptr;
    if (VLST_getptr(&dxf.layers, dxf.layer_cursor, &rec)) rec->host_index = index;
    return ZARO_IN_LAYER;
}

int16_t zaro_in_get_view(void) { return ZARO_IN_END; }

int16_t zaro_in_get_palette_def(int16_t*, uint8_t*, uint8_t*, uint8_t*) { return ZARO_IN_END; }

int16_t zaro_in_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    return guarded<int16_t>(ZARO_IN_ERROR, [&] { return dxf_get_element(attr, element); });
}

void zaro_in_get_dim_header(ZARO_DIM_HEADER* header)
{
    if (!header) return;
    // The text position is that of the dimension's first text; its elements
    // are then delivered from the first.
    if (dxf.dim_file.open) {
        V_POINT p;
        if (dxf_record_find_text(&dxf.dim_file, &p)) dxf.dim_header.text_position = p;
        dxf_records_rewind(&dxf.dim_file);
    }
    std::memcpy(header, &dxf.dim_header, sizeof *header);
}

void zaro_in_get_sym_header(ZARO_SYM_HEADER* header)
{
    if (header) std::memcpy(header, &dxf.sym_header, sizeof *header);
}

void zaro_in_end_import(void)
{
    guarded_void([] { dxf_end_import(); });
}

const char16_t* zaro_in_get_last_error(void)
{
    if (dxf.error == DXF_NO_ERROR) return kNoError;
    const char16_t* text = msg_get_text(dxf.error);
    return text ? text : dxf.kept_error;
}

void zaro_in_get_work_on(void) {}
void zaro_in_get_paras_fun(void) {}
void zaro_in_paras_message(void) {}
}
