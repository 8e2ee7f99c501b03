// Layers, the end of the export (the drawing saved as DWG), the release of
// everything the export holds, and its error texts.
#include <cstring>

#include "export/dwgdxf/dwgexp_state.h"
#include "export/dwgdxf/dwgexp_text.h"
#include "msg/MSG.h"

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kUnderscore = u'_';
constexpr int16_t kLayerColour = 1;
constexpr const char16_t kNoError[] = u"FILE MESSAGE NOT FOUND";

// Further arguments of the save: reserved, DXF precision, handles, reserved.
constexpr int16_t kSaveReserved = 0;
constexpr int16_t kSavePrecision = 6;
constexpr int16_t kSaveHandles = 1;
constexpr int16_t kSaveReserved2 = 1;

void close_drawing(DwgExport* x)
{
    if (x->dwg) ad_close(x->dwg);
    x->dwg = 0;
    x->model_space = nullptr;
    x->block_list = nullptr;
    x->block_open = false;
    x->dim_mode = false;
}

}  // namespace

int16_t dwgexp_send_layer(DwgExport* x, const char16_t* name)
{
    if (!x->running || !x->layers_ready || !name) return DWGEXP_TAKEN;
    DWGEXP_LAYER rec{};
    size_t n = 0;
    for (; n < DWGEXP_LAYER_CHARS - 1 && name[n]; ++n) rec.name[n] = name[n] == kBlank ? kUnderscore : name[n];
    rec.number = static_cast<int16_t>(x->layer_count + 1);
    if (x->dwg) {
        // The whole name goes to the drawing, as far as its field holds it.
        std::u16string full = dwgexp_host_text(name);
        for (char16_t& c : full)
            if (c == kBlank) c = kUnderscore;
        dwgexp_to_ansi(full.data(), full.size(), &x->narrow);
        dwgexp_cut_field(&x->narrow);
        AdTableEntry* t = x->entry;
        ad_table_clear_entry(t);
        ad_strcpy(t->layer.name, x->narrow.c_str());
        t->layer.color = kLayerColour;
        t->layer.ltype = x->continuous;
        if (ad_new_handle(x->dwg, &t->handle)) ad_table_add(x->dwg, AD_TAB_LAYER, t);
        // A name the table already holds (or refused) is found as it stands.
        if (ad_table_find(x->dwg, AD_TAB_LAYER, x->narrow.c_str(), t) &&
            std::strcmp(t->layer.name, x->narrow.c_str()) == 0)
            rec.handle = t->handle;
    }
    if (x->layer_count < INT16_MAX &&
        _VLST_put(&x->layers, static_cast<uint32_t>(rec.number), &rec, __FILE__, __LINE__))
        ++x->layer_count;
    return DWGEXP_TAKEN;
}

int16_t dwgexp_end(DwgExport* x)
{
    if (!x->running || !x->dwg) {
        dwgexp_set_error(x, DWGEXP_ERR_WRITE);
        return ZARO_EX_FAILED;
    }
    if (x->block_open) dwgexp_close_block(x);
    // The path in the code page as it stands: never cut, never with a
    // character replaced (that would name another file).
    std::string path;
    if (!dwgexp_to_ansi(x->path.data(), x->path.size(), &path) || path.empty() ||
        path.size() > static_cast<size_t>(AD_MAX_STR) || path.find('\0') != std::string::npos) {
        dwgexp_set_error(x, DWGEXP_ERR_WRITE);
        return ZARO_EX_FAILED;
    }
    if (!ad_save(x->dwg, path.c_str(), AD_FILE_DWG, x->release, kSaveReserved, kSavePrecision, kSaveHandles,
                 kSaveReserved2)) {
        dwgexp_set_error(x, DWGEXP_ERR_WRITE);
        return ZARO_EX_FAILED;
    }
    close_drawing(x);
    return ZARO_EX_DONE;
}

void dwgexp_free(DwgExport* x)
{
    if (x->messages_loaded) msg_free();
    x->messages_loaded = false;
    if (x->layers_ready) _VLST_free(&x->layers, __FILE__, __LINE__);
    x->layers_ready = false;
    x->layer_count = 0;
    dwgexp_free_records(x);
    // A drawing a failed save left open, and the toolkit, go too: the next
    // export starts clean.
    close_drawing(x);
    if (x->toolkit_started) ad_shutdown();
    x->toolkit_started = false;
    x->continuous = 0;
    for (AdHandle& h : x->linetype) h = 0;
    x->running = false;
    x->cfg_error_unreported = false;
    x->path.clear();
    x->wide.clear();
    x->wide.shrink_to_fit();
    x->narrow.clear();
    x->narrow.shrink_to_fit();
    x->ansi.clear();
    x->ansi.shrink_to_fit();
    x->points.clear();
    x->points.shrink_to_fit();
    x->template_ready.clear();
    x->template_header.clear();
    x->template_header.shrink_to_fit();
    x->template_data.clear();
    x->template_data.shrink_to_fit();
}

const char16_t* dwgexp_last_error(const DwgExport* x)
{
    if (x->error == DWGEXP_NO_ERROR) return kNoError;
    return x->error_text.c_str();
}
