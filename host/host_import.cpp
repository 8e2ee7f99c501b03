/*
 * Drives a loaded plug-in through one import in a fixed order and prints a transcript line per
 * protocol call. host_import reads the words of the command, opens the plug-in, resolves its
 * exports and fills one start record, then lets a Run object make the calls. Run goes from the
 * start through layers, views and palette to elements, and the element count answered by the start
 * sets the call cap of the last stage. A breach stops the sequence by returning false with its
 * reason in breach_, and the end call is still made. The plug-in must stay open as long as the
 * function pointers taken from it are in use.
 */
#include "host/host_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "host/host_params.h"
#include "host/host_plugin.h"
#include "host/host_print.h"

const char* const HOST_IMPORT_USAGE =
    "zarohost import PLUGIN DRAWING [options]\n"
    "  Loads PLUGIN, checks that it exports every zaro_in_ operation and the\n"
    "  element library, and imports DRAWING: start; layers (given host indices\n"
    "  1, 2, ...); views and palette until 8; elements until 8, with the\n"
    "  dimension header after 3, the symbol header after 12 and the last error\n"
    "  after each 9; end; then the last error once more. One line per call on\n"
    "  stdout, then the count of each element answer and of each element type.\n"
    "  PLUGIN: a path (it holds a '/') or a name: NAME.so beside zarohost\n"
    "  (zarohost import drawimp ... loads drawimp.so).\n"
    "  --report F       path of the import report (none by default)\n"
    "  --plugin-dir D   plug-in directory (default: the plug-in's own)\n"
    "  --msg-dir D      message directory (default: the plug-in's own)\n"
    "  --symbols D      symbol directory (default: the plug-in's own)\n"
    "  --tol LIN,ANG    linear (metres) and angular (radians) tolerance\n"
    "                   (default 1e-6,1e-6)\n"
    "  --twice          run the import twice in one loading of the plug-in\n"
    "  --quiet          print only the counts\n"
    "  Directories take at most 255 characters, the report path 260.\n"
    "  Exit: 0 done; 1 bad arguments or plug-in not loadable; 2 the start failed\n"
    "  (its error text on stderr); 3 protocol breach (a missing export, 6 or 7\n"
    "  with no aggregate open, no 7 after 12, an unknown answer, or a call cap:\n"
    "  32767 layers, 256 views or palette entries, 1,000,000 + 1,000 x the\n"
    "  expected count element calls without 8).\n";

namespace {

// Calls the host makes before it calls a plug-in stuck.
constexpr int kMaxLayers = 32767;
constexpr int kMaxViews = 256;
constexpr int kMaxPalette = 256;
constexpr long long kMaxElementCallsBase = 1000000;
// The two element constants are long long because the product with a 32-bit count can pass 32
// bits: a count of 2147483647 gives about 2.1e12.
constexpr long long kMaxElementCallsPerEntity = 1000;
// What the host writes into its records before a call, so that a transcript
// shows what the plug-in wrote.
constexpr uint32_t kHostFlagBits = 0x50000000u;
constexpr char16_t kHostText[] = u"host";

// The defaults stand for options that are not given. The three directories are the exception:
// host_import fills them from the plug-in's own directory once it is open.
struct Options {
    std::string plugin, drawing, report;
    std::string plugin_dir, msg_dir, sym_dir;
    double linear = HOST_DEFAULT_LINEAR, angular = HOST_DEFAULT_ANGULAR;
    bool twice = false, quiet = false;
};

// Returns the exit code, so that a caller can print the reason and leave in one statement. It
// doesn't close the plug-in: once that is open, the caller closes it first.
int usage(const std::string& why)
{
    std::fprintf(stderr, "zarohost: %s\n%s", why.c_str(), HOST_IMPORT_USAGE);
    return HOST_EXIT_USAGE;
}

// The state of a single import: the counts and the breach reason start empty, so a second import
// needs a new object.
class Run {
public:
    Run(const HostImportOps& ops, const HostElementLib& lib, bool quiet) : ops_(ops), lib_(lib), quiet_(quiet) {}

    // The import once; its exit code.
    int import(const ZARO_PARAMS& params, const Options& o)
    {
        line(std::string("get_version ") + host_narrow(ops_.get_version(), 64));
        ZARO_IMPORT_INFO info;
        // Must come before the report path is written, because prefill clears the whole record.
        prefill(&info);
        // The result can be ignored because host_import has already refused a report path that is
        // longer than the field.
        if (!o.report.empty()) host_put_field(info.report, ZARO_REPORT_CHARS, o.report);
        const int16_t r = ops_.start_import(&params, &info);
        line("start_import " + std::to_string(r) + " ready=" + std::to_string(info.ready) +
             " units=" + host_wide(info.units, ZARO_UNITS_CHARS) + " factor=" + host_num(info.factor) +
             " count=" + std::to_string(info.count) + " text1=" + host_wide(info.text1, ZARO_INFO_TEXT_CHARS) +
             " text2=" + host_wide(info.text2, ZARO_INFO_TEXT_CHARS));
        // A failed start still gets its end call, and the error text is read after it. The text is
        // kept in a string because it goes both to the transcript and to stderr.
        if (r != ZARO_IN_STARTED) {
            end();
            const std::string text = last_error();
            std::fprintf(stderr, "zarohost: the start failed (%d): %s\n", r, text.c_str());
            return HOST_EXIT_START;
        }
        // The order is the protocol's, and || stops at the first stage that fails, so elements are
        // not requested after a breach in the layers. A breach also skips the counts that summary
        // prints.
        if (!layers() || !views() || !elements(info.count)) {
            line("breach " + breach_);
            end();
            std::fprintf(stderr, "zarohost: protocol breach: %s\n", breach_.c_str());
            return HOST_EXIT_BREACH;
        }
        end();
        last_error();
        summary();
        return HOST_EXIT_OK;
    }

private:
    void line(const std::string& s)
    {
        if (!quiet_) std::printf("%s\n", s.c_str());
    }

    // Values such as -1 and '?' stay visible in the transcript when the plug-in leaves a field
    // alone. The memset comes first, so the report is empty and units holds "?" followed by zeros.
    static void prefill(ZARO_IMPORT_INFO* info)
    {
        std::memset(info, 0, sizeof *info);
        info->units[0] = u'?';
        info->factor = -1.0;
        info->count = -1;
        std::memcpy(info->text1, kHostText, sizeof kHostText);
        std::memcpy(info->text2, kHostText, sizeof kHostText);
        info->ready = -1;
    }

    void end()
    {
        ops_.end_import();
        line("end_import");
    }

    std::string last_error()
    {
        const std::string t = host_wide(ops_.get_last_error(), 65536);
        line("get_last_error " + t);
        return t;
    }

    // False on a breach, its reason in breach_.
    bool breach(const std::string& why)
    {
        breach_ = why;
        return false;
    }

    // Asks for layers until 8 and hands back the host's index after each one, starting at 1. The
    // set_layer_index answer is printed but not judged.
    bool layers()
    {
        for (int index = 1;; ++index) {
            // Checked before the call, so get_layer is called at most 32767 times, the call that
            // answers 8 included. The limit is also the largest int16_t, which keeps the cast of
            // index below from changing its value.
            if (index > kMaxLayers) return breach("no 8 from get_layer after " + std::to_string(kMaxLayers) + " layers");
            // Name and flag are set afresh for each layer, so a value left from the layer before
            // can't appear in this one's line.
            char16_t name[ZARO_LAYER_NAME_CHARS] = {};
            int16_t on = -1;
            const int16_t r = ops_.get_layer(name, &on);
            if (r == ZARO_IN_END) {
                line("get_layer 8");
                return true;
            }
            if (r != 0 && r != ZARO_IN_LAYER) return breach("get_layer answered " + std::to_string(r));
            line("get_layer " + std::to_string(r) + " name=" + host_wide(name, ZARO_LAYER_NAME_CHARS) +
                 " on=" + std::to_string(on));
            const int16_t s = ops_.set_layer_index(static_cast<int16_t>(index));
            line("set_layer_index " + std::to_string(index) + " " + std::to_string(s));
        }
    }

    // Two loops, since the palette is read only after the views have ended with 8. Other answers
    // are printed and the loop goes on; only the cap makes a breach here. With a cap of 256, the 8
    // has to come by the 256th call.
    bool views()
    {
        for (int n = 0;; ++n) {
            if (n >= kMaxViews) return breach("no 8 from get_view after " + std::to_string(kMaxViews) + " calls");
            const int16_t r = ops_.get_view();
            line("get_view " + std::to_string(r));
            if (r == ZARO_IN_END) break;
        }
        for (int n = 0;; ++n) {
            if (n >= kMaxPalette)
                return breach("no 8 from get_palette_def after " + std::to_string(kMaxPalette) + " calls");
            int16_t index = -1;
            uint8_t red = 0, green = 0, blue = 0;
            const int16_t r = ops_.get_palette_def(&index, &red, &green, &blue);
            if (r == ZARO_IN_END) {
                line("get_palette_def 8");
                return true;
            }
            // std::to_string turns the colour bytes into numbers; put into the string as
            // characters they would be unreadable.
            line("get_palette_def " + std::to_string(r) + " index=" + std::to_string(index) + " rgb=" +
                 std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue));
        }
    }

    // Requests elements until 8 and checks that the answers fit together. Each round makes a new
    // element, lets the plug-in fill it, prints and destroys it, and only then acts on a breach or
    // makes the follow-up call.
    bool elements(int32_t expected)
    {
        // An expected count of 250 gives 1,000,000 + 250,000 = 1,250,000 calls. A negative count,
        // such as the -1 from prefill when the plug-in wrote none, counts as 0 and leaves
        // 1,000,000.
        const long long cap = kMaxElementCallsBase + kMaxElementCallsPerEntity * (expected > 0 ? expected : 0);
        // One value rather than a stack: a later opening answer replaces it and a single 7 resets
        // it to 0.
        int16_t open = 0;  // the answer that opened the aggregate, 0 for none
        for (long long calls = 0;; ++calls) {
            if (calls >= cap) return breach("no 8 from get_element after " + std::to_string(cap) + " calls");
            // The record starts from the same values each round, so the transcript shows what this
            // call wrote and nothing from the element before.
            ZARO_ELEMENT_ATTR attr;
            std::memset(&attr, 0, sizeof attr);
            attr.flags = kHostFlagBits;
            attr.number = -1;
            V_ELEMENT* e = host_element_new(lib_);
            if (!e) return breach("out of memory");
            const int16_t r = ops_.get_element(&attr, e);
            ++answers_[r];
            std::string s = quiet_ ? std::string() : "get_element " + std::to_string(r) + " #" + std::to_string(attr.number);
            std::string why;
            // After 12 the one valid answer is 7, so even 8 or 9 is a breach there. This is set
            // before the switch, and the default case keeps it: an unknown answer after 12 is
            // reported as "after 12".
            if (open == ZARO_IN_SYMBOL && r != ZARO_IN_CLOSE) why = "answer " + std::to_string(r) + " after 12";
            switch (r) {
            case ZARO_IN_ELEMENT:
                // delivered has to run before the element is destroyed below, because it reads the
                // element and frees its text.
                s += " " + text_attr(attr) + " | " + delivered(e);
                break;
            case ZARO_IN_OPEN_AGGREGATE:
            case ZARO_IN_OPEN_DIMENSION:
                // The type is printed but not counted: types_ covers only what passes through
                // delivered, that is, elements and members.
                s += " " + text_attr(attr) + " | type=" + std::to_string(e->type);
                open = r;
                break;
            case ZARO_IN_OPEN_AGGREGATE9:
            case ZARO_IN_OPEN_GROUP:
            case ZARO_IN_SYMBOL:
                s += " " + text_attr(attr);
                if (why.empty()) open = r;
                break;
            case ZARO_IN_MEMBER:
                // For a 6 right after 12 this is not reached as a second reason, since open still
                // holds 12 and the earlier one stands.
                if (!open) why = "6 with no aggregate open";
                // Mesh edges come without their attributes.
                s += " " + (open == ZARO_IN_OPEN_AGGREGATE ? std::string() : text_attr(attr) + " | ") + delivered(e);
                break;
            case ZARO_IN_CLOSE:
                if (!open) why = "7 with no aggregate open";
                open = 0;
                break;
            case ZARO_IN_END:
            case ZARO_IN_ERROR:
            case ZARO_IN_AGAIN:
                break;
            default:
                if (why.empty()) why = "get_element answered " + std::to_string(r);
            }
            // Destroyed before the breach test, so that leaving the loop early doesn't leak the
            // element. The line is printed first too, which puts the offending answer into the
            // transcript.
            host_element_delete(lib_, e);
            line(s);
            if (!why.empty()) return breach(why);
            // The follow-up belongs to the answer just received, so it is made before the next
            // get_element. Both headers are zeroed first, and fields the plug-in doesn't write
            // print as they would for zero.
            if (r == ZARO_IN_OPEN_DIMENSION) {
                ZARO_DIM_HEADER h;
                std::memset(&h, 0, sizeof h);
                ops_.get_dim_header(&h);
                line("get_dim_header " + host_dim_header(h));
            } else if (r == ZARO_IN_SYMBOL) {
                ZARO_SYM_HEADER h;
                std::memset(&h, 0, sizeof h);
                ops_.get_sym_header(&h);
                line("get_sym_header " + host_sym_header(h));
            } else if (r == ZARO_IN_ERROR) {
                last_error();
            } else if (r == ZARO_IN_END) {
                return true;
            }
        }
    }

    // The transcript's text of the attributes; none is made when nothing is printed.
    std::string text_attr(const ZARO_ELEMENT_ATTR& attr) const { return quiet_ ? std::string() : host_attr(attr); }

    // The element's text, counted by type; a text handed over is released.
    std::string delivered(V_ELEMENT* e)
    {
        ++types_[e->type];
        std::string s = quiet_ ? std::string() : host_element(*e);
        if (e->type == V_ELEM_TEXT && e->text.text) {
            std::free(e->text.text);
            e->text.text = nullptr;
        }
        return s;
    }

    // Prints directly instead of through line, because the counts are what --quiet leaves. The
    // maps keep their keys sorted, so the order doesn't depend on which answer came first.
    void summary()
    {
        std::string a = "answers", t = "types";
        for (const auto& kv : answers_) a += " " + std::to_string(kv.first) + "=" + std::to_string(kv.second);
        for (const auto& kv : types_) t += " " + std::to_string(kv.first) + "=" + std::to_string(kv.second);
        std::printf("%s\n%s\n", a.c_str(), t.c_str());
    }

    // References, not copies: the caller's two tables must outlive this object.
    const HostImportOps& ops_;
    const HostElementLib& lib_;
    bool quiet_;
    std::map<int, long long> answers_;
    std::map<int, long long> types_;
    std::string breach_;
};

}  // namespace

int host_import(int argc, char** argv, const std::string& host_dir)
{
    Options o;
    std::string positional[2];
    int npos = 0;
    // Separate flags tell an option that was not given from one given as an empty text, which is
    // kept and not replaced by the plug-in's directory.
    bool have_plugin_dir = false, have_msg_dir = false, have_sym_dir = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--twice") {
            o.twice = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--report" || a == "--plugin-dir" || a == "--msg-dir" || a == "--symbols" || a == "--tol") {
            if (!has_value) return usage(a + " needs a value");
            // The next word is taken as it is, even when it looks like an option: "--report
            // --quiet" makes "--quiet" the report path.
            const std::string v = argv[++i];
            if (a == "--report") o.report = v;
            if (a == "--plugin-dir") o.plugin_dir = v, have_plugin_dir = true;
            if (a == "--msg-dir") o.msg_dir = v, have_msg_dir = true;
            if (a == "--symbols") o.sym_dir = v, have_sym_dir = true;
            if (a == "--tol" && !host_parse_tol(v.c_str(), &o.linear, &o.angular))
                return usage("--tol takes LIN,ANG: two numbers of at least 0");
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return usage("unknown option " + a);
        } else if (npos < 2) {
            positional[npos++] = a;
        } else {
            return usage("one plug-in and one drawing");
        }
    }
    if (npos < 2) return usage("a plug-in and a drawing are needed");
    o.plugin = positional[0];
    o.drawing = positional[1];

    HostPlugin plugin;
    std::string why = host_open_plugin(host_plugin_path(o.plugin, host_dir), &plugin);
    if (!why.empty()) {
        std::fprintf(stderr, "zarohost: %s\n", why.c_str());
        return HOST_EXIT_USAGE;
    }
    if (!have_plugin_dir) o.plugin_dir = plugin.dir;
    if (!have_msg_dir) o.msg_dir = plugin.dir;
    if (!have_sym_dir) o.sym_dir = plugin.dir;

    HostImportOps ops;
    HostElementLib lib;
    // Both tables are looked up before anything is reported, so one message lists all missing
    // names. No call is made through either table until the list is known to be empty, as a
    // missing export leaves a null pointer.
    std::string missing = host_import_ops(plugin, &ops);
    const std::string missing_lib = host_element_lib(plugin, &lib);
    if (!missing_lib.empty()) missing += (missing.empty() ? "" : ", ") + missing_lib;
    if (!missing.empty()) {
        std::printf("breach missing exports: %s\n", missing.c_str());
        std::fprintf(stderr, "zarohost: protocol breach: %s does not export %s\n", plugin.path.c_str(),
                     missing.c_str());
        host_close_plugin(&plugin);
        return HOST_EXIT_BREACH;
    }

    // Exactly 260 characters still fit, without a terminator.
    if (host_widen(o.report).size() > static_cast<size_t>(ZARO_REPORT_CHARS)) {
        host_close_plugin(&plugin);
        return usage("a report path longer than 260 characters");
    }
    // params keeps a pointer into this string, so it must stay unchanged until the last run is
    // over.
    const std::u16string drawing = host_widen(o.drawing);
    ZARO_PARAMS params;
    if (!host_fill_params(&params, o.plugin_dir, o.msg_dir, o.sym_dir, drawing, o.linear, o.angular)) {
        host_close_plugin(&plugin);
        return usage("a directory longer than 255 characters");
    }

    int code = HOST_EXIT_OK;
    const int runs = o.twice ? 2 : 1;
    for (int n = 1; n <= runs; ++n) {
        if (o.twice && !o.quiet) std::printf("run %d\n", n);
        // Both runs share the start record and the loaded plug-in, but each has its own counts.
        // State the plug-in keeps from the first run is therefore still there in the second.
        Run run(ops, lib, o.quiet);
        const int c = run.import(params, o);
        // Keeps the highest code of the runs. A failed first run doesn't stop the second: a failed
        // start (2) followed by a good run (0) exits with 2.
        if (c > code) code = c;
    }
    // The transcript is written out before unloading, which can run the plug-in's own exit code.
    std::fflush(stdout);
    host_close_plugin(&plugin);
    return code;
}
