// The export's start: tolerances, units, messages, configuration, the
// toolkit, a new drawing with its header and the four line types.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "cfg/ZARO_CFG.h"
#include "export/dwgdxf/dwgexp_state.h"
#include "export/dwgdxf/dwgexp_text.h"
#include "msg/MSG.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

constexpr const char16_t kMessageFile[] = u"DWGDXF.MES";
constexpr const char16_t kConfigFile[] = u"\\DWGDXF.CFG";
constexpr const char kToolkitData[] = "\\adinit.dat";
constexpr const char16_t kMillimetres[] = u"MILLIMETERS";
constexpr const char kAllocTag[] = "dwgexp";

// Toolkit start-up values (the four sizes are the old kits' buffer sizes).
constexpr int16_t kToolkitDrawings = 16;
constexpr long kToolkitBuffer1 = 4096, kToolkitBuffer2 = 4096, kToolkitBuffer3 = 1024,
               kToolkitBuffer4 = 4096;

// $LUNITS of the two kinds of drawing.
constexpr int16_t kLunitsDecimal = 2;
constexpr int16_t kLunitsEngineering = 3;

// Releases the configuration names.
constexpr int kRelease12 = 12;
constexpr int kRelease13 = 13;

struct Linetype {
    const char* name;
    const char* description;
    double pattern;
    int16_t count;
    double lengths[6];
};
const Linetype kLinetypes[DWGEXP_LINETYPES] = {
    {"DASHED", "__ __ __ __", 0.75, 2, {0.5, -0.25}},
    {"DOT", ". . . . . .", 0.25, 2, {0.0, -0.25}},
    {"DASHDOT", "_ . _ . _ .", 1.0, 4, {0.5, -0.25, 0.0, -0.25}},
    {"BORDER", "_ . . _ . .", 1.25, 6, {0.5, -0.25, 0.0, -0.25, 0.0, -0.25}},
};

// A host directory field: at most n characters, terminated or not.
std::u16string field(const char16_t* f, size_t n)
{
    size_t i = 0;
    while (i < n && f[i]) ++i;
    return std::u16string(f, i);
}

// The first item of a key as a decimal number: the number it begins with,
// signed or not (a unit may follow it); false when the key is missing or its
// item begins with no number.
bool number_key(const char16_t* key, double* value)
{
    char16_t item[RP_TEXT_CHARS] = {};
    if (!RP_get_first_param(key, item)) return false;
    std::string s;
    for (const char16_t* p = item; *p && *p <= 0x7F; ++p) s += static_cast<char>(*p);
    // Whatever the host process's locale, a point is the decimal separator.
    const char* begin = s.data();
    const char* end = begin + s.size();
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') ++begin;
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr == begin || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// One section: each key read in order; what cannot be read sets error 5 and
// keeps the shipped value.
template <size_t N>
void read_section(DwgExport* x, const char16_t* section, const char16_t* const (&keys)[N], double* const (&out)[N])
{
    if (!RP_load_section(section)) {
        dwgexp_set_error(x, DWGEXP_ERR_CFG_KEY);
        return;
    }
    for (size_t i = 0; i < N; ++i)
        if (!number_key(keys[i], out[i])) dwgexp_set_error(x, DWGEXP_ERR_CFG_KEY);
}

// A whole number from the configuration, cut toward zero within 16 bits.
int16_t whole(double v)
{
    const double t = std::trunc(v);
    if (t > 32767.0) return 32767;
    if (t < -32768.0) return -32768;
    return static_cast<int16_t>(t);
}

}  // namespace

void dwgexp_free_records(DwgExport* x)
{
    if (x->header) v_free(x->header, kAllocTag);
    if (x->ent) v_free(x->ent, kAllocTag);
    if (x->data) v_free(x->data, kAllocTag);
    if (x->entry) v_free(x->entry, kAllocTag);
    x->header = nullptr;
    x->ent = nullptr;
    x->data = nullptr;
    x->entry = nullptr;
}

namespace {

bool allocate_records(DwgExport* x)
{
    x->header = static_cast<AdHeader*>(v_calloc(1, sizeof(AdHeader), kAllocTag));
    x->ent = static_cast<AdEntHeader*>(v_calloc(1, AD_ENT_HEADER_BUFFER, kAllocTag));
    x->data = static_cast<AdEntData*>(v_calloc(1, AD_ENT_DATA_BUFFER, kAllocTag));
    x->entry = static_cast<AdTableEntry*>(v_calloc(1, AD_TABLE_ENTRY_BUFFER, kAllocTag));
    if (x->header && x->ent && x->data && x->entry) return true;
    dwgexp_free_records(x);
    return false;
}

int16_t fail(DwgExport* x, int16_t error)
{
    if (error != DWGEXP_NO_ERROR) dwgexp_set_error(x, error);
    return ZARO_EX_FAILED;
}

}  // namespace

void dwgexp_set_error(DwgExport* x, int16_t number)
{
    x->error = number;
    const char16_t* t = msg_get_text(number);
    x->error_text = t ? t : MSG_NOT_AVAILABLE;
}

double host_length_to_dwg(const DwgExport* x, double metres)
{
    return metres * x->to_drawing;
}

void dwgexp_read_config(DwgExport* x, const char16_t* plugin_dir)
{
    double arrow_height = DWGEXP_ARROW_HEIGHT, arrow_angle = DWGEXP_ARROW_ANGLE;
    double dist = DWGEXP_DIST_TXT_DIMENSION, decimals = DWGEXP_NUM_DECIMALS, release = kRelease12;
    const std::u16string path = std::u16string(plugin_dir) + kConfigFile;
    if (!RP_load_file_param(path.c_str())) dwgexp_set_error(x, DWGEXP_ERR_CFG_FILE);
    static const char16_t* const kDimKeys[] = {u"ARROW_HEIGHT", u"ARROW_ANGLE", u"DIST_TXT_DIMENSION"};
    static const char16_t* const kPrecisionKeys[] = {u"NUM_DECIMALS"};
    static const char16_t* const kVersionKeys[] = {u"DXF_AUTOCAD_REL"};
    double* const dim_out[] = {&arrow_height, &arrow_angle, &dist};
    double* const precision_out[] = {&decimals};
    double* const version_out[] = {&release};
    read_section(x, u"[EXPORT_DIMENSIONS]", kDimKeys, dim_out);
    read_section(x, u"[EXPORT_PRECISION]", kPrecisionKeys, precision_out);
    read_section(x, u"[EXPORT_VERSION]", kVersionKeys, version_out);
    RP_free_file_param();
    RP_free_file();
    x->arrow_height = arrow_height;
    x->arrow_angle = arrow_angle;
    x->dist_txt_dimension = dist;
    x->num_decimals = whole(decimals);
    x->release = whole(release) == kRelease13 ? AD_VER_R13 : AD_VER_R12;
}

int16_t dwgexp_create_linetypes(DwgExport* x)
{
    for (int i = 0; i < DWGEXP_LINETYPES; ++i) {
        const Linetype& l = kLinetypes[i];
        AdTableEntry* t = x->entry;
        ad_table_clear_entry(t);
        ad_strcpy(t->ltype.name, l.name);
        ad_strcpy(t->ltype.descr, l.description);
        t->ltype.numdashes = l.count;
        t->ltype.patternlength = l.pattern;
        for (int k = 0; k < l.count; ++k) t->ltype.dashlength[k] = l.lengths[k];
        if (!ad_new_handle(x->dwg, &t->handle) || !ad_table_add(x->dwg, AD_TAB_LTYPE, t)) {
            dwgexp_set_error(x, DWGEXP_ERR_WRITE);
            return ZARO_EX_FAILED;
        }
        x->linetype[i] = t->handle;
    }
    return 1;
}

int16_t dwgexp_start(DwgExport* x, const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info)
{
    // An export runs until it is freed; a second start leaves it untouched.
    if (x->running) return ZARO_EX_FAILED;
    // What a failed start left behind goes first.
    dwgexp_free(x);
    x->error = DWGEXP_NO_ERROR;
    x->error_text.clear();
    x->cfg_error_unreported = false;

    // Every double of the host's tolerances: the library's tessellation and
    // spline operations read more than the first two.
    zarotoll = params->tolerance;
    x->diameter_char = params->diameter_char;
    x->degree_char = params->degree_char;

    const std::u16string units = field(info->units_name, ZARO_EXPORT_UNITS_CHARS);
    x->units = units == kMillimetres ? DWGEXP_MILLIMETRES : DWGEXP_INCHES;
    x->to_drawing = x->units == DWGEXP_MILLIMETRES ? DWGEXP_MM_PER_METRE : DWGEXP_INCH_PER_METRE;
    info->text1[0] = 0;
    info->text2[0] = 0;

    const std::u16string message_dir = field(params->message_dir, ZARO_DIR_CHARS);
    if (!msg_load_file(message_dir.c_str(), kMessageFile)) return ZARO_EX_FAILED;
    x->messages_loaded = true;

    // The records come after the messages, so that their failure has its text.
    if (!allocate_records(x)) return fail(x, DWGEXP_ERR_TOOLKIT);

    const std::u16string plugin_dir = field(params->plugin_dir, ZARO_DIR_CHARS);
    dwgexp_read_config(x, plugin_dir.c_str());
    x->cfg_error_unreported = x->error != DWGEXP_NO_ERROR;

    if (!params->drawing) return fail(x, DWGEXP_ERR_TOOLKIT);
    x->path = dwgexp_host_text(params->drawing);

    // The toolkit's data file beside the plug-in; a directory that does not
    // convert exactly would name another file.
    std::string data;
    if (!dwgexp_to_ansi(plugin_dir.data(), plugin_dir.size(), &data) || data.size() > AD_MAX_STR)
        return fail(x, DWGEXP_ERR_TOOLKIT);
    data += kToolkitData;
    if (!ad_initialize(kToolkitDrawings, kToolkitBuffer1, kToolkitBuffer2, kToolkitBuffer3, kToolkitBuffer4,
                       &x->open_table, data.c_str(), 0))
        return fail(x, DWGEXP_ERR_TOOLKIT);
    x->toolkit_started = true;
    x->dwg = ad_create();
    if (!x->dwg) return fail(x, DWGEXP_ERR_TOOLKIT);

    if (ad_read_header(x->dwg, x->header)) {
        x->header->lunits = x->units == DWGEXP_MILLIMETRES ? kLunitsDecimal : kLunitsEngineering;
        ad_write_header(x->dwg, x->header);
    }

    // The first line type of a new drawing is CONTINUOUS: every layer's.
    ad_table_rewind(x->dwg, AD_TAB_LTYPE);
    if (ad_table_next(x->dwg, AD_TAB_LTYPE, x->entry)) x->continuous = x->entry->handle;
    if (dwgexp_create_linetypes(x) != 1) return ZARO_EX_FAILED;

    if (!_VLST_init(&x->layers, sizeof(DWGEXP_LAYER), DWGEXP_LAYER_GROWTH, __FILE__, __LINE__))
        return fail(x, DWGEXP_ERR_TOOLKIT);
    x->layers_ready = true;
    x->layer_count = 0;
    x->model_space = ad_block_list(x->dwg, ad_model_space(x->dwg));
    if (!x->model_space) return fail(x, DWGEXP_ERR_TOOLKIT);
    x->running = true;
    return ZARO_EX_DONE;
}
