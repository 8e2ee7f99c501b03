/*
 * Brings an import from nothing to the point where the first entity waits in the work buffers. The
 * start runs in a fixed order: shared state and tolerances are reset, messages are loaded so that
 * later failures have a text, the configuration is read, then lists, buffers and the toolkit are
 * set up, and last the drawing is opened, audited and its header and layers read. Results go into
 * the global dxf state, which delivery and report use. Once the messages are loaded, a failing
 * step leaves its partial set-up in place for dxf_end_import to release.
 */
#include "import/dwgdxf/dxf_start.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfg/ZARO_CFG.h"
#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_messages.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_state.h"
#include "import/dwgdxf/dxf_stream.h"
#include "import/dwgdxf/symbol_blocks.h"
#include "msg/MSG.h"
#include "platform/plugin/wformat.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"
#include "zarolib/vectors.h"
#include "zarolib/wstring.h"

namespace {

constexpr const char16_t kMessageFile[] = u"DWGDXF.MES";
constexpr const char16_t kConfigFile[] = u"\\DWGDXF.CFG";
constexpr const char kToolkitData[] = "\\adinit.dat";
constexpr const char16_t kPaperLayer[] = u"PLVIEW";

// Toolkit start-up values (the four sizes are the old kits' buffer sizes).
constexpr int16_t kToolkitDrawings = 16;
constexpr long kToolkitBuffer1 = 4096, kToolkitBuffer2 = 4096, kToolkitBuffer3 = 1024,
               kToolkitBuffer4 = 4096;
constexpr int16_t kOpenForReading = 1;
constexpr int16_t kAuditRepair = 1, kAuditReport = 1;

// Tolerances derived from the host's linear tolerance.
constexpr double kLinear10Factor = 10.0;
constexpr double kKnotFactor = 0.001;
constexpr double kThousand = 1000.0;
constexpr double kUnitsFactorMetric = 1000.0;  // millimetre and inch drawings
constexpr double kUnitsFactorOther = 1.0;
// Factors from drawing units to metres, the host's unit of length.
constexpr double kMillimetre = 0.001, kInch = 0.0254;

// Defaults of the configuration keys.
constexpr float kDefaultWidthRatio = 1.0f;
constexpr float kDefaultChordError = 0.0001f;
constexpr float kDefaultAngleError = 0.05235988f;  // three degrees

// Layers beyond this are not read: table indices are 16-bit.
constexpr int32_t kMaxLayers = 32767;

// Header values of $LUNITS.
bool metric_units(int16_t lunits) { return lunits == 1 || lunits == 2; }
bool inch_units(int16_t lunits) { return lunits >= 3 && lunits <= 5; }

// Copies at most n characters of a host field, terminated or not.
void copy_field(char16_t* out, const char16_t* field, size_t n)
{
    size_t i = 0;
    for (; i < n && field[i]; ++i) out[i] = field[i];
    out[i] = 0;
}

// Zeroing gives empty style names and switches that are off; only the values for which 0 is no
// usable default are set afterwards.
void default_config(DXF_CONFIG* c)
{
    std::memset(c, 0, sizeof *c);
    c->text_width_ratio = kDefaultWidthRatio;
    c->max_chord_error = kDefaultChordError;
    c->max_angle_error = kDefaultAngleError;
}

// One key of the loaded section: its first item, or error 5 and false.
bool first_item(const char16_t* key, char16_t* item)
{
    char16_t name[RP_TEXT_CHARS];
    wstrcpy_n(name, key, RP_TEXT_CHARS);
    if (RP_get_first_param(name, item)) return true;
    dxf_set_error(DXF_MSG_CFG_MISSING);
    return false;
}

bool load_section(const char16_t* header)
{
    if (RP_load_section(header)) return true;
    dxf_set_error(DXF_MSG_CFG_MISSING);
    return false;
}

// Keys run from STYLE1 to STYLE15, and a key's list holds a line type name followed by the host
// style number. The number is fetched with RP_get_next_param, so it must be read right after the
// name, before another key moves the reader on.
void read_line_styles(DXF_CONFIG* c)
{
    for (int i = 0; i < DXF_LINE_STYLES; ++i) {
        char16_t key[16];
        zp_swprintf(key, sizeof key / sizeof key[0], u"STYLE%d", i + 1);
        char16_t item[RP_TEXT_CHARS] = {};
        DXF_LINE_STYLE& s = c->styles[i];
        s.name[0] = 0;
        if (first_item(key, item)) wstrcpy_n(s.name, item, DXF_STYLE_NAME_CHARS);
        // A missing key takes the item after the list read last, as the
        // reader's cursor stands.
        s.style = RP_get_next_param(item) ? dxf_cfg_integer(item) : 0;
    }
}

int16_t integer_key(const char16_t* key, int16_t fallback)
{
    char16_t item[RP_TEXT_CHARS];
    return first_item(key, item) ? dxf_cfg_integer(item) : fallback;
}

float decimal_key(const char16_t* key, float fallback)
{
    char16_t item[RP_TEXT_CHARS];
    return first_item(key, item) ? static_cast<float>(dxf_cfg_decimal(item)) : fallback;
}

// Lets a failing step record its error and leave the start in one statement.
int16_t fail(int16_t error)
{
    dxf_set_error(error);
    return ZARO_IN_START_FAILED;
}

// The per-import state back to where a start begins.
void reset_import_state()
{
    std::memset(dxf.counters, 0, sizeof dxf.counters);
    dxf.layer_cursor = 0;
    // Edge records are numbered from 1, and delivery takes a next_free of 1 as an empty list, so
    // the cursor begins at 1 and not at 0.
    dxf.edge_cursor = 1;
    dxf.end_of_entities = 0;
    dxf.missing_header = 0;
    dxf.degenerate_dim = 0;
    dxf.insert_colour = 0;
    dxf.insert_style = 0;
    std::memset(&dxf.header, 0, sizeof dxf.header);
    std::memset(dxf.warnings, 0, sizeof dxf.warnings);
    dxf.audit_lines = 0;
    dxf.unknown_types[0] = 0;
    dxf.drawing_path[0] = 0;
    // With both paths emptied, a start that fails before it accepts new ones cannot write its
    // report over that of the previous import.
    dxf.report_path[0] = 0;
    dxf.kept_error[0] = 0;
    dxf.dwg = 0;
    dxf.list = nullptr;
    dxf.first_list = 1;
    // Stands for inches or other units until read_units has seen the header.
    dxf.units_flag = 1;
    std::memset(&dxf.dim_header, 0, sizeof dxf.dim_header);
    std::memset(&dxf.sym_header, 0, sizeof dxf.sym_header);
    dxf.dim_warn = false;
    dxf.entity_waiting = false;
    dxf.insertion_mark = 0;
    dxf.block_depth = 0;
    dxf.expansion_elements = 0;
    dxf.expansion_visits = 0;
    dxf_attr_reset();
    dxf_pending_free_all();
}

// Fills the shared tolerances from the host's: a linear tolerance of 0.000001 gives 0.00001 for
// linear10 and 0.000000001 for knot. The chord and angle errors are not set here, since they come
// from the configuration, which is read later.
void set_tolerances(const V_TOLERANCE& host)
{
    zarotoll.linear = host.linear;
    zarotoll.angular = host.angular;
    zarotoll.linear10 = kLinear10Factor * host.linear;
    zarotoll.knot = kKnotFactor * host.linear;
    zarotoll.thousand = kThousand;
}

bool init_lists()
{
    VLST* lists[] = {&dxf.vertices, &dxf.edges, &dxf.layers, &dxf.symbols};
    // Sizes match the lists above by position, so a list added to one array needs its record size
    // at the same place in the other.
    const unsigned sizes[] = {sizeof(DXF_VERTEX), sizeof(DXF_EDGE), sizeof(DXF_LAYER), sizeof(DXF_SYMBOL_NAME)};
    for (int i = 0; i < 4; ++i) {
        // Storage left from an earlier use is given back before the list is set up again.
        if (lists[i]->next_free) VLST_free(lists[i]);
        if (!VLST_initialize(lists[i], sizes[i], DXF_LIST_STEP, DXF_LIST_STEP)) return false;
    }
    return true;
}

bool alloc_buffers()
{
    dxf.ent_header = static_cast<AdEntHeader*>(v_calloc(1, AD_ENT_HEADER_BUFFER, "entity header"));
    dxf.ent_data = static_cast<AdEntData*>(v_calloc(1, AD_ENT_DATA_BUFFER, "entity data"));
    dxf.table_entry = static_cast<AdTableEntry*>(v_calloc(1, AD_TABLE_ENTRY_BUFFER, "table entry"));
    if (dxf.ent_header && dxf.ent_data && dxf.table_entry) return true;
    // The three buffers are had together or not at all. The pointers are cleared after freeing so
    // that dxf_end_import does not free them a second time.
    v_free(dxf.ent_header, "entity header");
    v_free(dxf.ent_data, "entity data");
    v_free(dxf.table_entry, "table entry");
    dxf.ent_header = nullptr;
    dxf.ent_data = nullptr;
    dxf.table_entry = nullptr;
    return false;
}

// "adinit.dat" in the plug-in directory, as a narrow path; false when it does not fit.
bool toolkit_data_path(char* out)
{
    char dir[DXF_PATH_BYTES];
    if (!unicode_to_ascii(dir, dxf.plugin_dir, sizeof dir)) return false;
    // The size of the constant counts its terminator, so the file name needs 12 bytes and a
    // directory of up to 244 bytes fits the 256 of the output; one of 245 is refused.
    if (std::strlen(dir) + sizeof kToolkitData > static_cast<size_t>(DXF_PATH_BYTES)) return false;
    std::strcpy(out, dir);
    std::strcat(out, kToolkitData);
    return true;
}

// Sets three things that must agree: the units text and factor for the host, and the flag that
// dwg_length_to_host scales by. An lunits of 2 gives flag 0 and factor 1000, 4 gives flag 1 and
// factor 1000, and 0 gives flag 1 and factor 1. A drawing without a header is treated as 0.
void read_units(ZARO_IMPORT_INFO* info)
{
    const int16_t lunits = dxf.missing_header ? 0 : dxf.header.lunits;
    int16_t message = DXF_MSG_UNITS_OTHER;
    info->factor = kUnitsFactorOther;
    dxf.units_flag = 1;
    if (metric_units(lunits)) {
        message = DXF_MSG_UNITS_MM;
        info->factor = kUnitsFactorMetric;
        dxf.units_flag = 0;
    } else if (inch_units(lunits)) {
        message = DXF_MSG_UNITS_INCH;
        info->factor = kUnitsFactorMetric;
    }
    wstrcpy_n(info->units, dxf_message(message), ZARO_UNITS_CHARS);
}

// The name of a line type of the drawing; "" when the handle names none.
void line_type_name(AdHandle h, char16_t* out, size_t n)
{
    out[0] = 0;
    if (ad_table_get(dxf.dwg, AD_TAB_LTYPE, h, dxf.table_entry))
        ascii_to_unicode(out, dxf.table_entry->ltype.name, static_cast<unsigned>(n));
}

// The first configured style with the same name wins, and 0 means that none matched.
int16_t style_of(const char16_t* line_type)
{
    for (const DXF_LINE_STYLE& s : dxf.cfg.styles)
        if (!wstrcmp(s.name, line_type)) return s.style;
    return 0;
}

// Only the first underscore is replaced: "A_B_C" becomes "A B_C".
void flag_char(char16_t* name)
{
    for (char16_t* p = name; *p; ++p)
        if (*p == u'_') {
            *p = u' ';
            return;
        }
}

}  // namespace

// Valid once read_units has set the flag: a length of 10 becomes 0.01 with flag 0 and 0.254 with
// flag 1.
double dwg_length_to_host(double length)
{
    if (dxf.units_flag == 0) return length * kMillimetre;
    if (dxf.units_flag == 1) return length * kInch;
    return length;
}

// Stops at the first character that is not a digit, so "12mm" gives 12 and "-3" gives 0.
int16_t dxf_cfg_integer(const char16_t* item)
{
    constexpr int32_t kMax = 32767;
    int32_t v = 0;
    for (const char16_t* p = item; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + (*p - u'0');
        // Capping after each digit keeps the next step below 327680, well inside 32 bits, however
        // long the item is; "99999" ends as 32767.
        if (v > kMax) v = kMax;
    }
    return static_cast<int16_t>(v);
}

double dxf_cfg_decimal(const char16_t* item)
{
    // The longest prefix of the form [sign] digits [. digits] [e [sign] digits].
    std::string s;
    const char16_t* p = item;
    auto digits = [&]() {
        size_t n = 0;
        for (; *p >= u'0' && *p <= u'9' && s.size() < RP_TEXT_CHARS; ++p, ++n) s += static_cast<char>(*p);
        return n;
    };
    if (*p == u'+' || *p == u'-') s += static_cast<char>(*p++);
    size_t n = digits();
    if (*p == u'.') {
        s += '.';
        ++p;
        n += digits();
    }
    // Digits on either side of the point are enough, so "-.5" is a number, while a lone sign or
    // point gives 0.
    if (n == 0) return 0.0;
    if (*p == u'e' || *p == u'E') {
        std::string mantissa = s;
        s += 'e';
        ++p;
        if (*p == u'+' || *p == u'-') s += static_cast<char>(*p++);
        // An exponent without digits is not part of the number: "1.5e+" falls back to the mantissa
        // and gives 1.5.
        if (digits() == 0) s = mantissa;
    }
    const double v = std::strtod(s.c_str(), nullptr);
    // A number too large for a double, such as "1e999", comes out of strtod as infinity and is
    // replaced by 0.
    return std::isfinite(v) ? v : 0.0;
}

// Needs dxf.plugin_dir to be set. Each section is loaded before its keys are read, and a missing
// section skips those after it, whereas a missing key leaves its default and lets the reading
// continue.
bool dxf_read_config()
{
    dxf.error = DXF_NO_ERROR;
    default_config(&dxf.cfg);
    // The size of the constant is in bytes, twice its 12 characters, so the longest directory and
    // the file name fit with room to spare.
    char16_t path[DXF_DIR_CHARS + sizeof kConfigFile];
    wstrcpy(path, dxf.plugin_dir);
    wstrcat(path, kConfigFile);
    // A path too long for the code page is refused, never opened cut.
    if (!RP_load_file_param(path)) {
        dxf_set_error(DXF_MSG_CFG_UNREADABLE);
        return false;
    }
    DXF_CONFIG& c = dxf.cfg;
    bool ok = load_section(u"[IMPORT_LINE_STYLE]");
    if (ok) read_line_styles(&c);
    ok = ok && load_section(u"[IMPORT_TEXT_PARAM]");
    if (ok) c.text_width_ratio = decimal_key(u"TEXT_WIDTH_RATIO", kDefaultWidthRatio);
    ok = ok && load_section(u"[IMPORT_FLAG_LAYERS]");
    if (ok) c.flag_char_layer = integer_key(u"FLAG_CHAR_LAYER", 0);
    ok = ok && load_section(u"[IMPORT_TOLLERANCES]");
    if (ok) {
        c.max_chord_error = decimal_key(u"MAX_CHORD_ERROR", kDefaultChordError);
        c.max_angle_error = decimal_key(u"MAX_ANGLE_ERROR", kDefaultAngleError);
    }
    ok = ok && load_section(u"[IMPORT_GROUP]");
    if (ok) {
        c.create_group = integer_key(u"CREAT_GROUP", 0);
        c.create_symbol = integer_key(u"CREAT_SYMBOL", 0);
        c.overwrite_symbol = integer_key(u"OVERWRITE_SYMBOL", 0);
    }
    RP_free_file_param();
    // The error is tested and not ok, because a missing key records an error without changing ok.
    return dxf.error == DXF_NO_ERROR;
}

// Called by the toolkit during ad_audit. Without a file or a line nothing is written, and
// audit_lines stays 0 so that the report leaves out its audit section.
int16_t dxf_audit_line(const char* line)
{
    if (dxf.audit_file && line) {
        std::fputs(line, dxf.audit_file);
        std::fputc('\n', dxf.audit_file);
        dxf.audit_lines = 1;
    }
    return 1;
}

void dxf_read_layers()
{
    ad_table_rewind(dxf.dwg, AD_TAB_LAYER);
    // Counts purged entries too, so that table_index stays the position in the drawing's table
    // even when layers before it were skipped.
    int32_t i = 0;
    for (; i < ad_table_count(dxf.dwg, AD_TAB_LAYER) && i < kMaxLayers; ++i) {
        // A failed read is the end of the table.
        if (!ad_table_next(dxf.dwg, AD_TAB_LAYER, dxf.table_entry)) break;
        if (dxf.table_entry->purged) continue;
        // A copy is needed, because line_type_name below reads the line type into the same
        // table_entry buffer.
        const AdLayerEntry entry = dxf.table_entry->layer;
        DXF_LAYER rec;
        std::memset(&rec, 0, sizeof rec);
        ascii_to_unicode(rec.name, entry.name, DXF_LAYER_NAME_CHARS);
        // A negative colour number marks a layer that is off: -5 is stored as colour 5 with on set
        // to 0. Taking the absolute value in 32 bits turns -32768 into 32768, which is then cut to
        // 32767.
        const int32_t colour = std::abs(static_cast<int32_t>(entry.color));
        rec.colour = static_cast<int16_t>(colour > INT16_MAX ? INT16_MAX : colour);
        rec.table_index = static_cast<int16_t>(i);
        rec.on = entry.color >= 0 ? 1 : 0;
        if (!rec.on) dxf.warnings[DXF_WARN_LAYERS_OFF] = 1;
        char16_t line_type[DXF_LAYER_NAME_CHARS];
        line_type_name(entry.ltype, line_type, DXF_LAYER_NAME_CHARS);
        rec.line_style = style_of(line_type);
        if (dxf.cfg.flag_char_layer == 1) flag_char(rec.name);
        VLST_put(&dxf.layers, dxf.layers.next_free, &rec);
    }
    DXF_LAYER paper;
    std::memset(&paper, 0, sizeof paper);
    wstrcpy(paper.name, kPaperLayer);
    // One past the last table position visited, and at most 32767, so the number still fits 16
    // bits.
    paper.table_index = static_cast<int16_t>(i);
    VLST_put(&dxf.layers, dxf.layers.next_free, &paper);
}

int16_t dxf_start_import(const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info)
{
    if (!params || !info) return ZARO_IN_START_FAILED;
    if (dxf.active) {
        // One import at a time: the running one is left as it is.
        info->text1[0] = info->text2[0] = 0;
        return ZARO_IN_START_FAILED;
    }
    dxf.running = false;
    reset_import_state();
    set_tolerances(params->tolerance);
    // The work plane starts as the world axes.
    wpl.xaxis = V_VECTOR{1, 0, 0};
    wpl.yaxis = V_VECTOR{0, 1, 0};
    wpl.zaxis = V_VECTOR{0, 0, 1};
    dxf.error = DXF_NO_ERROR;
    info->text1[0] = info->text2[0] = 0;

    char16_t dir[DXF_DIR_CHARS];
    copy_field(dir, params->message_dir, ZARO_DIR_CHARS);
    // Nothing needs ending when this fails: active is still false, and no error number is set
    // because there would be no text for it.
    if (msg_load_file(dir, kMessageFile) != 1) return ZARO_IN_START_FAILED;
    // From here on each failure must be followed by dxf_end_import, since another start is refused
    // while this flag is set.
    dxf.active = true;

    copy_field(dxf.plugin_dir, params->plugin_dir, ZARO_DIR_CHARS);
    // No call to fail here, as dxf_read_config has already recorded which error it met.
    if (!dxf_read_config()) return ZARO_IN_START_FAILED;
    zarotoll.chord_error = dxf.cfg.max_chord_error;
    zarotoll.angle_error = dxf.cfg.max_angle_error;

    info->ready = 1;
    // Paths that do not fit the code page's 255 bytes are refused, never cut.
    char16_t report[ZARO_REPORT_CHARS + 1];
    copy_field(report, info->report, ZARO_REPORT_CHARS);
    if (!params->drawing || !unicode_to_ascii(dxf.drawing_path, params->drawing, DXF_PATH_BYTES)) {
        dxf.drawing_path[0] = 0;
        return fail(DXF_MSG_OPEN_FAILED);
    }
    if (!unicode_to_ascii(dxf.report_path, report, DXF_PATH_BYTES)) {
        dxf.report_path[0] = 0;
        return fail(DXF_MSG_OPEN_FAILED);
    }

    if (!init_lists()) return fail(DXF_MSG_OPEN_FAILED);
    for (V_MATRIX* m : {&dxf.insert_matrix, &dxf.translation_matrix, &dxf.scale_matrix, &dxf.rotation_matrix,
                        &dxf.base_matrix})
        mat_identity(m);
    // Has to agree with the insert matrix, which was just made the identity.
    dxf.insert_identity = true;
    if (!alloc_buffers()) return fail(DXF_MSG_OPEN_FAILED);

    char data_path[DXF_PATH_BYTES];
    if (!toolkit_data_path(data_path)) return fail(DXF_MSG_OPEN_FAILED);
    if (!ad_initialize(kToolkitDrawings, kToolkitBuffer1, kToolkitBuffer2, kToolkitBuffer3, kToolkitBuffer4,
                       &dxf.open_drawings, data_path, 0))
        return fail(DXF_MSG_OPEN_FAILED);
    // Set only after success, as it decides whether dxf_end_import shuts the toolkit down.
    dxf.toolkit_ready = true;
    ad_setup_entities();
    ad_setup_tables();

    dxf.dwg = ad_open(dxf.drawing_path, kOpenForReading);
    if (!dxf.dwg) return fail(DXF_MSG_OPEN_FAILED);

    // The audit text goes to a private temporary file, never one of a fixed
    // name in the current directory; without one the audit runs all the same.
    dxf.audit_lines = 0;
    dxf.audit_file = dxf_temp_file();
    ad_audit(dxf.dwg, kAuditRepair, kAuditReport, dxf_audit_line);
    if (dxf.audit_file) std::fflush(dxf.audit_file);

    // A drawing without a readable header is still imported: its units count as other, and the
    // report says that the header is missing.
    if (!ad_read_header(dxf.dwg, &dxf.header)) dxf.missing_header = 1;
    read_units(info);
    dxf_read_layers();

    // The count given to the host below covers model space alone, although delivery goes on into
    // paper space.
    const AdHandle model = ad_model_space(dxf.dwg);
    dxf.list = ad_block_list(dxf.dwg, model);
    ad_start_list(dxf.list);
    dxf.first_list = 1;
    // The 32-bit count: the 16-bit one saturates.
    info->count = ad_entity_count32(dxf.dwg, model);

    copy_field(dxf.symbol_dir, params->symbol_dir, ZARO_DIR_CHARS);
    // Blocks are written as symbol files only when both symbols and groups are asked for, the same
    // pair of settings that makes an insertion answer ZARO_IN_SYMBOL later.
    if (dxf.cfg.create_symbol && dxf.cfg.create_group && !write_blocks_as_symbols()) {
        dxf_set_error(DXF_MSG_SYMBOLS_FAILED);
        return ZARO_IN_SYMBOLS_FAILED;
    }

    // Delivery converts what the buffers already hold, so the first entity must be read before the
    // import counts as running.
    if (!dxf_first_entity()) return fail(DXF_MSG_NO_ENTITY);
    // Types noted up to this point are dropped, so the report lists only those met during
    // delivery.
    dxf.unknown_types[0] = 0;
    dxf.running = true;
    return ZARO_IN_STARTED;
}
