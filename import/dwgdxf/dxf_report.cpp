/*
 * Prints an import's results as a text report, then tears down what the import holds. The closing
 * call writes the report first, because the report takes its wording from the message catalogue
 * and its facts from the shared dxf state, and both are released or cleared afterwards. Counts and
 * warnings are printed by walking tables that pair a message number with a counter or a mark, so
 * the order of the rows is the order on the page. Files, lists, buffers and the toolkit are tested
 * before release, so a start that stopped partway can be ended too.
 */
#include "import/dwgdxf/dxf_report.h"

#include <cstdio>
#include <cstring>

#include "dwgkit/adkit.h"
#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_messages.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_state.h"
#include "msg/MSG.h"
#include "platform/plugin/files.h"
#include "platform/plugin/wformat.h"
#include "zarolib/VLIST.h"
#include "zarolib/valloc.h"
#include "zarolib/wstring.h"

namespace {

constexpr const char* kDashes = "-------------------------------------------------------";
// Audit lines are read back in pieces of at most 253 characters.
constexpr int kAuditBuffer = 254;
// Three 16-bit numbers take at most 6 characters apiece, so with two separators and the terminator
// a date needs no more than 21 of these.
constexpr int kDateChars = 32;

struct Release {
    const char* acadver;
    const char* name;
};
const Release kReleases[] = {
    {"AC1006", "R10"},
    {"AC1009", "R11 or R12"},
    {"AC1012", "R13"},
};
constexpr const char* kUnknownRelease = "-----------";

// Counts in the report's order, with their messages.
struct CountLine {
    int16_t message;
    DxfCounter counter;
};
const CountLine kCounts[] = {
    {DXF_MSG_COUNT_ALL, DXF_COUNT_ALL},
    {DXF_MSG_COUNT_POINTS, DXF_COUNT_POINTS},
    {DXF_MSG_COUNT_LINES, DXF_COUNT_LINES},
    {DXF_MSG_COUNT_CIRCLES, DXF_COUNT_CIRCLES},
    {DXF_MSG_COUNT_ARCS, DXF_COUNT_ARCS},
    {DXF_MSG_COUNT_POLYLINES, DXF_COUNT_POLYLINES},
    {DXF_MSG_COUNT_SOLIDS, DXF_COUNT_SOLIDS},
    {DXF_MSG_COUNT_TRACES, DXF_COUNT_TRACES},
    {DXF_MSG_COUNT_FACES, DXF_COUNT_FACES},
    {DXF_MSG_COUNT_TEXTS, DXF_COUNT_TEXTS},
    {DXF_MSG_COUNT_SPLINES, DXF_COUNT_SPLINES},
    {DXF_MSG_COUNT_DIMENSIONS, DXF_COUNT_DIMENSIONS},
    {DXF_MSG_COUNT_INSERTS, DXF_COUNT_INSERTS},
};

// Warnings in the report's order.
struct WarningLine {
    int16_t message;
    DxfWarning mark;
};
const WarningLine kWarnings[] = {
    {DXF_MSG_DEGENERATE_DIM, DXF_WARN_DEGENERATE_DIM},
    {DXF_MSG_LAYERS_OFF, DXF_WARN_LAYERS_OFF},
    {DXF_MSG_POLYLINE_POINTS, DXF_WARN_POLYLINE_POINTS},
    {DXF_MSG_UNKNOWN_LAYER, DXF_WARN_UNKNOWN_LAYER},
    {DXF_MSG_UNKNOWN_STYLE, DXF_WARN_UNKNOWN_STYLE},
    {DXF_MSG_NESTING, DXF_WARN_NESTING},
    {DXF_MSG_EXPANSION_CAP, DXF_WARN_EXPANSION},
};

// A header date as "day\month\year".
void date_text(double julian, char* out)
{
    int16_t day = 0, month = 0, year = 0;
    ad_date(julian, &day, &month, &year);
    std::snprintf(out, kDateChars, "%d\\%d\\%d", day, month, year);
}

// Compares the whole version string with the table: "AC1009" gives "R11 or R12", and a version
// without a row gives the dashes, so the report line still has a value.
const char* release_name(const char* acadver)
{
    for (const Release& r : kReleases)
        if (!std::strcmp(r.acadver, acadver)) return r.name;
    return kUnknownRelease;
}

void write_audit(FILE* out)
{
    zp_fprintf(out, "\n\n");
    zp_fprintf(out, "%S\n", dxf_message(DXF_MSG_AUDIT));
    // The audit left the file position at the end of what it wrote, so reading has to begin again
    // at the first line.
    std::rewind(dxf.audit_file);
    char line[kAuditBuffer];
    while (std::fgets(line, sizeof line, dxf.audit_file)) zp_fprintf(out, "%s\n", line);
}

void close_file(FILE** f)
{
    if (*f) std::fclose(*f);
    *f = nullptr;
}

// A next_free of 0 marks a list without storage, which is how the lists stand at load; a start
// that failed before init_lists leaves such lists behind.
void free_list(VLST* l)
{
    if (l->next_free) VLST_free(l);
}

template <class T>
void free_buffer(T** b, const char* tag)
{
    if (*b) v_free(*b, tag);
    *b = nullptr;
}

}  // namespace

void dxf_write_report()
{
    char created[kDateChars], updated[kDateChars];
    date_text(dxf.header.tdcreate, created);
    date_text(dxf.header.tdupdate, updated);
    // The path is empty when the start failed before accepting one or the host gave none; no
    // report is written then.
    if (!dxf.report_path[0]) return;
    FILE* out = zp_fopen(dxf.report_path, "w");
    if (!out) return;

    zp_fprintf(out, "%S\n", dxf_message(DXF_MSG_REPORT_TITLE));
    zp_fprintf(out, "%s\n", kDashes);
    zp_fprintf(out, "%S  %s\n", dxf_message(DXF_MSG_INPUT_FILE), dxf.drawing_path);
    if (dxf.missing_header) {
        zp_fprintf(out, "%S\n", dxf_message(DXF_MSG_NO_HEADER));
    } else {
        zp_fprintf(out, "%S  %s\n", dxf_message(DXF_MSG_RELEASE), release_name(dxf.header.acadver));
        zp_fprintf(out, "%S  %s\n", dxf_message(DXF_MSG_CREATED), created);
        zp_fprintf(out, "%S  %s\n", dxf_message(DXF_MSG_UPDATED), updated);
    }
    for (const CountLine& c : kCounts)
        zp_fprintf(out, "%S  %d\n", dxf_message(c.message), static_cast<int>(dxf.counters[c.counter]));
    zp_fprintf(out, "%s\n", kDashes);
    // While an import runs, dxf_get_element clears the error on entry, so what is printed here
    // comes from the start or from the last delivery call.
    if (dxf.error != DXF_NO_ERROR) zp_fprintf(out, "ERROR  %S:\n", dxf_message(dxf.error));
    for (const WarningLine& w : kWarnings) {
        if (!dxf.warnings[w.mark]) continue;
        zp_fprintf(out, "WARNING:\n");
        zp_fprintf(out, "%S\n", dxf_message(w.message));
        // The mark is cleared once printed, so a second report would not repeat the warning.
        dxf.warnings[w.mark] = 0;
    }
    if (dxf.unknown_types[0]) {
        zp_fprintf(out, "WARNING:\n");
        zp_fprintf(out, "%S   %s\n", dxf_message(DXF_MSG_UNKNOWN_TYPES), dxf.unknown_types);
        dxf.unknown_types[0] = 0;
    }
    if (dxf.audit_lines && dxf.audit_file) write_audit(out);
    std::fclose(out);
}

void dxf_end_import()
{
    // Only a start that loaded its messages sets this flag, and the last statement below clears
    // it, so a repeated call does nothing.
    if (!dxf.active) return;
    dxf_write_report();
    // The audit text and the aggregates' files are temporary: closing removes them.
    close_file(&dxf.audit_file);
    dxf_records_release(&dxf.dim_file);
    dxf_records_release(&dxf.insert_file);
    // Texts of those files that were never delivered.
    dxf_pending_free_all();
    dxf_attr_reset();
    free_list(&dxf.layers);
    free_list(&dxf.edges);
    free_list(&dxf.vertices);
    free_list(&dxf.symbols);
    // The error's text outlives the catalogue.
    dxf.kept_error[0] = 0;
    if (dxf.error != DXF_NO_ERROR)
        wstrcpy_n(dxf.kept_error, dxf_message(dxf.error), sizeof dxf.kept_error / sizeof dxf.kept_error[0]);
    msg_free();
    // A start can fail before ad_initialize succeeds, and then there is no toolkit to shut down.
    if (dxf.toolkit_ready) ad_shutdown();
    dxf.toolkit_ready = false;
    dxf.dwg = 0;
    dxf.list = nullptr;
    free_buffer(&dxf.ent_header, "entity header");
    free_buffer(&dxf.ent_data, "entity data");
    free_buffer(&dxf.table_entry, "table entry");
    dxf.running = false;
    dxf.active = false;
}
