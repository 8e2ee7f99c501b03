/*
 * Plays a host's export against a plug-in, driven by a text script, and reports what the plug-in
 * answers. host_export() reads the options, loads the plug-in and gathers its entry points; Run
 * then starts the export, makes one call per script line that is neither blank nor a comment, and
 * ends and frees it. LineReader hands out lines inside its buffer, tokenise() cuts them up in
 * place, and Run::call() chooses by the first word. Words, keys and values therefore point into
 * that buffer and hold only until the next line is fetched. The plug-in must outlive Run, whose
 * element is deleted through the plug-in's element library.
 */
#include "host/host_export.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host_params.h"
#include "host/host_plugin.h"
#include "host/host_print.h"
#include "platform/plugin/codepage.h"
#include "zarolib/List.h"

// Printed by usage() after the reason. The grammar described here is carried out by Run::call(),
// Run::element(), attribute() and TextFields::take(); nothing is generated from their tables, so a
// new word or key has to be written in both places.
const char* const HOST_EXPORT_USAGE =
    "zarohost export PLUGIN OUTPUT SCRIPT [options]\n"
    "  Loads PLUGIN, checks that it exports every zaro_ex_ operation and the\n"
    "  element library, starts an export to OUTPUT, makes one protocol call per\n"
    "  line of SCRIPT, then ends and frees the export. One line per call on\n"
    "  stdout (\"<call> <answer>\"), the last error after each 9, then the count\n"
    "  of each answer per call.\n"
    "  Script lines (numbers are host units, metres and radians; '#' starts a\n"
    "  comment line; a text in double quotes takes \\\", \\\\ and \\uXXXX):\n"
    "    layer NAME                       zaro_ex_send_layer\n"
    "    workplane O X Y Z [\"NAME\"]       zaro_ex_send_workplane (origin and\n"
    "                                     axes, three numbers each)\n"
    "    view                             zaro_ex_send_view\n"
    "    palette INDEX R G B              zaro_ex_send_palette_def\n"
    "    ELEMENT                          zaro_ex_send_element\n"
    "    aggregate KIND                   zaro_ex_start_aggregate\n"
    "    member ELEMENT                   zaro_ex_send_aggregate\n"
    "    end-aggregate                    zaro_ex_end_aggregate\n"
    "    dimension KIND [ATTR] [FIELD]    zaro_ex_send_dim_header\n"
    "  ELEMENT is a type, attributes and its numbers:\n"
    "    point P | segment P Q | line P DIR | circle C R N | arc C R N START END\n"
    "    ellipse C MAJOR MINOR A B | ellarc C MAJOR MINOR A B START END\n"
    "    text P NORMAL DIR HEIGHT WIDTH \"TEXT\"  (angle= angle2= oblique=\n"
    "         halign= valign= textstyle=)\n"
    "    polyline P P ... (closed=1; the word unset leaves a position unset)\n"
    "    spline P P ... order=K knots=k,k,... [weights=w,w,...] [flags=F]\n"
    "    userdef\n"
    "  ATTR, in any element or dimension line: kind=K (default: the type's\n"
    "  kind, 15 for dimensions), layers=a,b,... (host layer indices), colour=C,\n"
    "  style=S, arrows=FIRST,SECOND.\n"
    "  FIELD of a dimension: text=P value=V tol=T1,T2 (default 1e255) a=P b=P\n"
    "  c=P d=P e=P factor=F plane=O,X,Y,Z (default: origin, the world axes).\n"
    "  --units NAME     units name of ZARO_EXPORT_INFO (default MILLIMETERS)\n"
    "  --text1 T, --text2 T   its two texts (default empty)\n"
    "  --plugin-dir D, --msg-dir D, --symbols D, --tol LIN,ANG   as for import\n"
    "  --quiet          print only the counts\n"
    "  Exit: 0 the export ended with 0; 1 bad arguments, a bad script line or\n"
    "  plug-in not loadable; 2 the start failed; 3 a missing export; 4 the end\n"
    "  answered something else than 0.\n";

namespace {

// A view record the plug-ins are given (they read none of it).
constexpr size_t kViewBytes = 1024;
// attribute() accepts indices below this and sets one bit for each, so the layers field of
// ZARO_ELEMENT_ATTR must hold at least this many bits.
constexpr int kMaxAttrLayers = ZARO_HOST_LAYERS;
// LineReader also measures its growth by this: it doubles the buffer once less than half of this
// size is free for reading.
constexpr size_t kScriptBuffer = 1 << 20;  // bytes read at a time

// The parts of the plug-in's library that fill a spline's lists in its own
// allocator (Itanium names, as for the element library).
constexpr const char* kSplineInitDb = "_ZN6Spline7init_dbEssmmm";
// The parameter letters behind such a name must agree with the pointer type in CurveLib: j is
// unsigned int, s short, m unsigned long. A changed signature in the library gives another name,
// and the lookup then reports it as missing.
constexpr const char* kVlstPut = "_Z9_VLST_putP4VLSTjPKvPKcs";

// init_db is a member function of Spline called through a plain function pointer, with the object
// as its first argument. Both pointers stay null until host_export() has looked them up, and a
// missing one ends the program before Run is made.
struct CurveLib {
    void (*init_db)(Spline*, short, short, unsigned long, unsigned long, unsigned long) = nullptr;
    short (*vlst_put)(VLST*, uint32_t, const void*, const char*, short) = nullptr;
};

// decltype takes each signature from the protocol's header without needing a definition to link
// with, so a changed declaration changes the pointer type too. The members have no initial value:
// they may be used only after export_ops() has returned an empty text.
struct ExportOps {
    decltype(&zaro_ex_get_version) get_version;
    decltype(&zaro_ex_start_export) start_export;
    decltype(&zaro_ex_send_layer) send_layer;
    decltype(&zaro_ex_send_view) send_view;
    decltype(&zaro_ex_send_workplane) send_workplane;
    decltype(&zaro_ex_send_palette_def) send_palette_def;
    decltype(&zaro_ex_send_element) send_element;
    decltype(&zaro_ex_start_aggregate) start_aggregate;
    decltype(&zaro_ex_send_aggregate) send_aggregate;
    decltype(&zaro_ex_end_aggregate) end_aggregate;
    decltype(&zaro_ex_send_dim_header) send_dim_header;
    decltype(&zaro_ex_end_export) end_export;
    decltype(&zaro_ex_free_export) free_export;
    decltype(&zaro_ex_get_last_error) get_last_error;
};

// Looks up every operation even when an early one is missing, so one run names all the gaps. An
// empty result means that the table is complete. A new operation needs its member in ExportOps and
// its line here.
std::string export_ops(const HostPlugin& p, ExportOps* o)
{
    std::string m;
    host_take(p, "zaro_ex_get_version", &o->get_version, &m);
    host_take(p, "zaro_ex_start_export", &o->start_export, &m);
    host_take(p, "zaro_ex_send_layer", &o->send_layer, &m);
    host_take(p, "zaro_ex_send_view", &o->send_view, &m);
    host_take(p, "zaro_ex_send_workplane", &o->send_workplane, &m);
    host_take(p, "zaro_ex_send_palette_def", &o->send_palette_def, &m);
    host_take(p, "zaro_ex_send_element", &o->send_element, &m);
    host_take(p, "zaro_ex_start_aggregate", &o->start_aggregate, &m);
    host_take(p, "zaro_ex_send_aggregate", &o->send_aggregate, &m);
    host_take(p, "zaro_ex_end_aggregate", &o->end_aggregate, &m);
    host_take(p, "zaro_ex_send_dim_header", &o->send_dim_header, &m);
    host_take(p, "zaro_ex_end_export", &o->end_export, &m);
    host_take(p, "zaro_ex_free_export", &o->free_export, &m);
    host_take(p, "zaro_ex_get_last_error", &o->get_last_error, &m);
    return m;
}

// The three directories have no default here, because it is the plug-in's own directory and that
// is known only once the plug-in has been opened.
struct Options {
    std::string plugin, output, script;
    std::string plugin_dir, msg_dir, sym_dir;
    std::string units = "MILLIMETERS", text1, text2;
    double linear = HOST_DEFAULT_LINEAR, angular = HOST_DEFAULT_ANGULAR;
    bool quiet = false;
};

// Returns the exit code so that a refusal can be written as one return statement. It closes
// nothing: a caller that already holds the script or the plug-in has to release them first.
int usage(const std::string& why)
{
    std::fprintf(stderr, "zarohost: %s\n%s", why.c_str(), HOST_EXPORT_USAGE);
    return HOST_EXIT_USAGE;
}

// ---- script lines ---------------------------------------------------------------

struct Token {
    // For a quoted text these are the bytes as written, escapes included; the decoded characters
    // are in wide. Callers that need the content of a quoted text must therefore read wide.
    char* text;      // terminated in the line buffer
    // Bytes before the NUL, kept so that the number parsers need no strlen.
    size_t len;
    bool quoted;     // text is the unescaped content of "..."
    std::u16string wide;  // quoted text as 16-bit characters
};

// Blanks between words: space, tab and the line's end.
struct Blanks {
    bool is[256] = {};
    Blanks()
    {
        for (unsigned char c : {' ', '\t', '\r', '\n'}) is[c] = true;
    }
};
const Blanks kBlanks;

bool blank(char c)
{
    // The cast keeps bytes of 128 and above from becoming negative indices where char is signed.
    return kBlanks.is[static_cast<unsigned char>(c)];
}

// The ends of a word: a blank or the line's terminating NUL.
struct WordEnds {
    // NUL belongs in this table but not in Blanks: the loop over a word has to stop at the line's
    // end, while the loop that skips blanks must not run past it.
    bool is[256] = {};
    WordEnds()
    {
        for (unsigned char c : {' ', '\t', '\r', '\n', '\0'}) is[c] = true;
    }
};
const WordEnds kWordEnds;

// Splits a line into words and quoted texts; false with the reason.
bool tokenise(char* line, std::vector<Token>* out, size_t* used, std::string* why)
{
    *used = 0;
    // Works in place: the character after each word is overwritten with a NUL, so the line can be
    // split only once.
    char* p = line;
    for (;;) {
        while (blank(*p)) ++p;
        if (!*p) return true;
        // The vector never shrinks; *used says how many entries belong to this line, and those
        // behind it are left over from longer lines. Reusing entries keeps the memory of their
        // wide strings.
        if (*used == out->size()) out->emplace_back();
        Token& t = (*out)[(*used)++];
        // Only a quote at the start of a word opens a text. Inside a bare word, as in a"b, it is
        // an ordinary character.
        t.quoted = *p == '"';
        t.wide.clear();
        if (!t.quoted) {
            t.text = p;
            while (!kWordEnds.is[static_cast<unsigned char>(*p)]) ++p;
            t.len = static_cast<size_t>(p - t.text);
            // The blank turns into the word's NUL and is stepped over. At the end of the line p
            // has to stay on the NUL, since the outer loop finishes by seeing it.
            if (*p) *p++ = '\0';
            continue;
        }
        t.text = ++p;
        for (;;) {
            // Tested before anything else on each round, so an unclosed text stops at the end of
            // its own line and never runs into the next one in the buffer.
            if (!*p) {
                *why = "a text without its closing '\"'";
                return false;
            }
            if (*p == '"') break;
            if (*p == '\\') {
                const char c = p[1];
                if (c == '"' || c == '\\') {
                    t.wide += static_cast<char16_t>(c);
                    p += 2;
                    continue;
                }
                if (c == 'u') {
                    char hex[5] = {};
                    for (int i = 0; i < 4; ++i) {
                        // Each digit is tested as soon as it is read. The line's NUL is no
                        // hexadecimal digit, so an escape cut short by the line's end fails here
                        // before a byte beyond it is touched.
                        hex[i] = p[2 + i];
                        if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) {
                            *why = "\\u needs four hexadecimal digits";
                            return false;
                        }
                    }
                    // One escape gives one 16-bit unit: 00e9 becomes the single unit 0xE9. A
                    // character above U+FFFF has to be written as two escapes, one for each
                    // surrogate.
                    t.wide += static_cast<char16_t>(std::strtoul(hex, nullptr, 16));
                    p += 6;
                    continue;
                }
                *why = "an unknown escape in a text";
                return false;
            }
            t.wide += cp1252_to_wide(static_cast<unsigned char>(*p++));
        }
        // The closing quote becomes the NUL. No blank is required behind it, so a second text may
        // follow at once.
        t.len = static_cast<size_t>(p - t.text);
        *p++ = '\0';
    }
}

// A plain decimal (an optional '-', digits with at most one '.', no
// exponent) whose digits make an integer below 2^53 and which has at most 22
// decimals: the integer and the power of ten are both exact doubles, so their
// quotient is the correctly rounded value, the one from_chars gives. False
// for anything else, left to from_chars.
inline bool plain_decimal(const char* s, size_t n, double* v)
{
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Up to this bound every integer has an exact double, which the single division below relies
    // on.
    constexpr uint64_t kExact = uint64_t(1) << 53;
    constexpr ptrdiff_t kMaxDecimals = 22;
    // The largest number of 19 digits, 10^19 - 1, still fits into 64 bits, whose limit is about
    // 1.8 * 10^19.
    constexpr ptrdiff_t kMaxDigits = 19;  // no overflow of 64 bits
    const char* p = s;
    const char* const end = s + n;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t m = 0;
    const char* const whole = p;
    // The difference is stored unsigned, so characters below '0' become huge and one comparison
    // with 9 rejects both sides. A very long run of digits may wrap m; that does no harm, because
    // the digit count is tested before m is used.
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') <= 9; ++p) m = m * 10 + d;
    ptrdiff_t digits = p - whole, decimals = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') <= 9; ++p) m = m * 10 + d;
        decimals = p - fraction;
        digits += decimals;
    }
    // "-12.50" arrives with m = 1250, digits = 4 and decimals = 2 and gives -(1250 / 100) = -12.5.
    // "5." and ".5" pass as well; "-" and "." have no digits and are refused, and "1e5" is refused
    // because p stops at the e.
    if (p != end || digits == 0 || digits > kMaxDigits || decimals > kMaxDecimals || m >= kExact) return false;
    const double q = static_cast<double>(m) / kTens[decimals];
    *v = negative ? -q : q;
    // The sign is applied to the quotient and not to m, so "-0" keeps its negative zero.
    return true;
}

// Numbers in the C locale's form; from_chars is fast, strtod takes what it
// does not (a leading '+', hexadecimal).
bool number(const char* s, size_t n, double* v)
{
    if (plain_decimal(s, n, v)) return true;
    // from_chars stops at the first character it cannot use, so success alone is not enough and
    // the end must be reached as well. For "0x10" it reads the 0 and stops at the x; strtod below
    // then gives 16.
    const std::from_chars_result r = std::from_chars(s, s + n, *v);
    if (r.ec == std::errc() && r.ptr == s + n) return true;
    // strtod needs a terminating NUL, and a piece of a comma-separated list ends at its comma.
    const std::string copy(s, n);
    char* stop = nullptr;
    *v = std::strtod(copy.c_str(), &stop);
    // The first test refuses an empty piece, for which strtod does not move stop; the second
    // refuses trailing characters.
    return stop != copy.c_str() && *stop == '\0';
}

// For words and values that end at their NUL.
bool number(const char* s, double* v)
{
    return number(s, std::strlen(s), v);
}

// Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. strtol answers a number too large
// for long with the nearest limit, which the range test then refuses for the narrow ranges used
// here. An empty text fails because end stays at s.
bool integer(const char* s, long lo, long hi, long* v)
{
    char* end = nullptr;
    *v = std::strtol(s, &end, 0);
    return end != s && *end == '\0' && *v >= lo && *v <= hi;
}

// Comma-separated numbers.
bool number_list(const char* s, std::vector<double>* out)
{
    out->clear();
    // An empty piece is no number, so "", "1,,2" and "1," all fail. On failure the list may hold
    // the pieces read so far, and callers use it only after success.
    for (const char* p = s;;) {
        const char* comma = std::strchr(p, ',');
        const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        double v;
        if (!number(p, n, &v)) return false;
        out->push_back(v);
        if (!comma) return true;
        p = comma + 1;
    }
}

// The element types of the script and their numbers and kinds.
struct TypeRow {
    const char* word;
    short type;
    // For a fixed type this must equal the highest index that element() reads from its numbers,
    // plus one: an arc has centre 3, radius 1, normal 3, start 3 and end 3, which makes 13.
    int numbers;  // -1: any multiple of three (points)
    uint8_t kind;
};
const TypeRow kTypes[] = {
    {"point", V_ELEM_POINT, 3, 1},          {"segment", V_ELEM_SEGM, 6, 2},
    {"line", V_ELEM_LINE, 6, 3},            {"circle", V_ELEM_CIRCLE, 7, 4},
    {"arc", V_ELEM_ARC, 13, 5},             {"ellipse", V_ELEM_ELLIPSE, 11, 6},
    {"ellarc", V_ELEM_ELLIPTICALARC, 17, 7}, {"text", V_ELEM_TEXT, 11, 14},
    {"spline", V_ELEM_SPLINE, -1, 19},      {"polyline", V_ELEM_POLYLINE, -1, 20},
    {"userdef", V_ELEM_USERDEF, 0, 21},
};

// Words compared by their first letter first.
bool same(const char* a, const char* b)
{
    return a[0] == b[0] && std::strcmp(a, b) == 0;
}

// The null result is also how call() tells an element line from the other calls.
const TypeRow* type_row(const char* word)
{
    for (const TypeRow& r : kTypes)
        if (same(r.word, word)) return &r;
    return nullptr;
}

// The key of a key=value word, cut off in the line buffer.
struct Key {
    // Points into the script line, so comparing a key copies nothing; text() makes a string for
    // messages.
    const char* s = "";
    bool operator==(const char* t) const { return same(s, t); }
    std::string text() const { return s; }
};

// key=value: the key and a pointer to the value, or false.
bool key_value(char* s, Key* key, const char** value)
{
    // Only the first '=' separates, so a value may contain more of them. A word that starts with
    // '=' has no key and is refused.
    char* eq = std::strchr(s, '=');
    if (!eq || eq == s) return false;
    *eq = '\0';
    key->s = s;
    *value = eq + 1;
    return true;
}

// One attribute; false when the key is not one of them (why stays empty) or
// its value is bad (why says so).
bool attribute(const Key& key, const char* value, ZARO_ELEMENT_ATTR* a, std::vector<double>* scratch,
               std::string* why)
{
    // An unknown key and a bad value both return false, and callers tell them apart by why alone.
    // It must therefore be empty on entry, which holds because the first message set ends the run.
    long v;
    if (key == "kind") {
        if (!integer(value, 0, 255, &v)) return *why = "kind= takes 0 to 255", false;
        // The old bits are cleared first, so kind= replaces the default of the element type and a
        // repeated key replaces the earlier one instead of mixing with it.
        a->flags = (a->flags & ~ZARO_ATTR_KIND_MASK) | static_cast<uint32_t>(v);
    } else if (key == "colour") {
        if (!integer(value, 0, 255, &v)) return *why = "colour= takes 0 to 255", false;
        a->colour = static_cast<uint8_t>(v);
    } else if (key == "style") {
        if (!integer(value, 0, 255, &v)) return *why = "style= takes 0 to 255", false;
        a->flags = (a->flags & ~ZARO_ATTR_STYLE_MASK) | (static_cast<uint32_t>(v) << ZARO_ATTR_STYLE_SHIFT);
    } else if (key == "arrows") {
        std::vector<double>& n = *scratch;
        if (!number_list(value, &n) || n.size() != 2 || n[0] < 0 || n[0] > 15 || n[1] < 0 || n[1] > 15)
            return *why = "arrows= takes two codes of 0 to 15", false;
        // The codes were parsed as doubles, and the cast drops a fraction: 2.7 is sent as 2. Both
        // arrow fields are cleared and set together.
        a->flags = (a->flags & ~(ZARO_ATTR_ARROW1_MASK | ZARO_ATTR_ARROW2_MASK)) |
                   (static_cast<uint32_t>(n[0]) << ZARO_ATTR_ARROW1_SHIFT) |
                   (static_cast<uint32_t>(n[1]) << ZARO_ATTR_ARROW2_SHIFT);
    } else if (key == "layers") {
        // A list replaces an earlier one on the same line. A lone "-" stops here and leaves no
        // layer set.
        std::memset(a->layers, 0, sizeof a->layers);
        if (std::strcmp(value, "-") != 0) {
            for (const char* p = value;;) {
                int i = 0;
                const std::from_chars_result r = std::from_chars(p, p + std::strlen(p), i);
                if (r.ptr == p || r.ec != std::errc() || (*r.ptr != ',' && *r.ptr != '\0'))
                    return *why = "layers= takes layer indices", false;
                if (i < 0 || i >= kMaxAttrLayers) return *why = "layers= takes indices of 0 to 255", false;
                // Layer 10 sets bit 2 of byte 1, which is the value 4. Naming a layer twice
                // changes nothing, since the bit is only or-ed in.
                a->layers[i / 8] = static_cast<uint8_t>(a->layers[i / 8] | (1u << (i % 8)));
                if (*r.ptr == '\0') break;
                p = r.ptr + 1;
            }
        }
    } else {
        return false;
    }
    return true;
}

// The script's lines, read in large pieces and handed out in place: each
// line ends at its '\n', made a NUL (a line feed is a blank to the
// tokeniser); the last line may lack it. No copy of a line is made.
class LineReader {
public:
    // The file stays the caller's: it is read here but not closed.
    explicit LineReader(FILE* f) : f_(f), buf_(kScriptBuffer + 1) {}

    // The next line, or null at the end of the file (or a read error).
    char* next()
    {
        // Each round either hands out a complete line already in the buffer, or hands out the rest
        // at the end of the file, or reads more and tries again. A returned line may be written
        // to, but it is lost with the next call, which can move or reallocate the buffer.
        for (;;) {
            if (at_ < end_) {
                char* const line = buf_.data() + at_;
                if (char* nl = static_cast<char*>(std::memchr(line, '\n', end_ - at_))) {
                    *nl = '\0';
                    at_ = static_cast<size_t>(nl - buf_.data()) + 1;
                    return line;
                }
            }
            if (eof_) {
                // A file that ends with a line feed has nothing left here, so no extra empty line
                // is reported.
                if (at_ >= end_) return nullptr;
                char* const line = buf_.data() + at_;
                // end_ can reach the last place that fread may fill; the one extra byte of buf_ is
                // what makes this write legal.
                buf_[end_] = '\0';
                at_ = end_;
                return line;
            }
            // The part line to the front; room for a line longer than the buffer.
            std::memmove(buf_.data(), buf_.data() + at_, end_ - at_);
            end_ -= at_;
            at_ = 0;
            // A part line of up to half a piece leaves enough room and the buffer keeps its size.
            // Only a longer one doubles it, so fread is never asked for 0 bytes, which would look
            // like the end of the file.
            if (buf_.size() - 1 - end_ < kScriptBuffer / 2) buf_.resize(buf_.size() * 2);
            const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - 1 - end_, f_);
            end_ += got;
            // The end is taken from an empty read and not from a short one, so a short read just
            // leads to another round.
            if (got == 0) eof_ = true;
        }
    }

private:
    FILE* f_;
    std::vector<char> buf_;  // one byte beyond the data for the last line's NUL
    size_t at_ = 0, end_ = 0;
    bool eof_ = false;
};

// Makes the calls of one export and keeps what lasts from line to line: the reused element, the
// scratch vectors and the answer counts. It only refers to the three function tables, which the
// caller has to keep alive.
class Run {
public:
    Run(const ExportOps& ops, const HostElementLib& lib, const CurveLib& curves, bool quiet)
        : ops_(ops), lib_(lib), curves_(curves), quiet_(quiet)
    {
    }

    // free_export is called on all three ways out: after a failed start, after a bad script line
    // and after the end. A bad line skips end_export and the summary, so the counts appear only
    // for a script that was read to its end.
    int run(const ZARO_PARAMS& params, const Options& o, FILE* script)
    {
        line(std::string("get_version ") + host_narrow(ops_.get_version(), 64));
        ZARO_EXPORT_INFO info;
        // Cleared first, so whatever the three texts do not fill goes to the plug-in as zeros.
        std::memset(&info, 0, sizeof info);
        host_put_field(info.units_name, ZARO_EXPORT_UNITS_CHARS, o.units);
        host_put_field(info.text1, ZARO_INFO_TEXT_CHARS, o.text1);
        host_put_field(info.text2, ZARO_INFO_TEXT_CHARS, o.text2);
        const int16_t r = ops_.start_export(&params, &info);
        line("start_export " + std::to_string(r) + " text1=" + host_wide(info.text1, ZARO_INFO_TEXT_CHARS) +
             " text2=" + host_wide(info.text2, ZARO_INFO_TEXT_CHARS));
        if (r != ZARO_EX_DONE) {
            // Fetched before free_export, while the export that failed still exists.
            const std::string text = last_error();
            free_export();
            std::fprintf(stderr, "zarohost: the start failed (%d): %s\n", r, text.c_str());
            return HOST_EXIT_START;
        }
        LineReader lines(script);
        long number = 0;
        std::string why;
        while (char* text = lines.next()) {
            // Blank lines and comments are counted too, so the number in a message is the line's
            // position in the file.
            ++number;
            if (!call(text, &why)) {
                free_export();
                std::fprintf(stderr, "zarohost: %s:%ld: %s\n", o.script.c_str(), number, why.c_str());
                return HOST_EXIT_USAGE;
            }
        }
        const int16_t e = ops_.end_export();
        answer("end_export", e);
        free_export();
        summary();
        return e == ZARO_EX_DONE ? HOST_EXIT_OK : HOST_EXIT_END;
    }

    ~Run()
    {
        // The element came from the plug-in's element library and goes back through it, so this
        // must run while the plug-in is still loaded.
        if (element_) host_element_delete(lib_, element_);
    }

private:
    void line(const std::string& s)
    {
        // With --quiet only the output is dropped; the protocol calls behind these lines are still
        // made.
        if (!quiet_) {
            std::fputs(s.c_str(), stdout);
            std::fputc('\n', stdout);
        }
    }

    std::string last_error()
    {
        const std::string t = host_wide(ops_.get_last_error(), 65536);
        line("get_last_error " + t);
        return t;
    }

    void answer(const char* call, int16_t r)
    {
        // The calls are the literals of this file: the last one is found again
        // by its address, a new one by its text.
        if (call != last_call_) {
            last_call_ = call;
            // References to the values of a std::map stay valid when other entries are added, so
            // the pointer can be kept across calls. A run of equal calls then costs one pointer
            // comparison each instead of a lookup by text.
            last_counts_ = &answers_[call];
        }
        // A first answer of its kind creates its counter at 0.
        ++(*last_counts_)[r];
        if (!quiet_) std::printf("%s %d\n", call, r);
        // Asked for under --quiet as well, so the plug-in sees the same sequence of calls either
        // way.
        if (r == ZARO_EX_FAILED) last_error();
    }

    void free_export()
    {
        ops_.free_export();
        line("free_export");
    }

    void summary()
    {
        // Prints regardless of --quiet, in the order of the map: three answers of 0 and one of 9
        // to send_layer give "answers send_layer 0=3 9=1". start_export is missing here because it
        // does not go through answer().
        for (const auto& c : answers_) {
            std::string s = "answers " + c.first;
            for (const auto& kv : c.second) s += " " + std::to_string(kv.first) + "=" + std::to_string(kv.second);
            std::printf("%s\n", s.c_str());
        }
    }

    // One script line; false with the reason for a bad one.
    bool call(char* text, std::string* why)
    {
        size_t n;
        // False from here or from any branch below ends the whole run, so a script line is either
        // carried out or is the last one read.
        if (!tokenise(text, &tokens_, &n, why)) return false;
        if (n == 0 || tokens_[0].text[0] == '#') return true;
        const char* word = tokens_[0].text;
        if (type_row(word)) return element(0, n, false, why);  // the common line first
        if (same(word, "layer")) {
            if (n != 2) return *why = "layer takes one name", false;
            // A bare name cannot contain blanks and is widened by host_widen; a quoted one was
            // already decoded by tokenise().
            const std::u16string name = tokens_[1].quoted ? tokens_[1].wide : host_widen(tokens_[1].text);
            answer("send_layer", ops_.send_layer(name.c_str()));
        } else if (same(word, "workplane")) {
            return workplane(n, why);
        } else if (same(word, "view")) {
            static const unsigned char view[kViewBytes] = {};
            answer("send_view", ops_.send_view(view));
        } else if (same(word, "palette")) {
            // The first value is the signed 16-bit index, the other three are bytes. The ranges
            // tested in the loop make the casts in the call lossless.
            long v[4];
            if (n != 5) return *why = "palette takes an index and three values", false;
            for (int i = 0; i < 4; ++i)
                if (!integer(tokens_[1 + i].text, i ? 0 : -32768, i ? 255 : 32767, &v[i]))
                    return *why = "palette takes an index and three values of 0 to 255", false;
            answer("send_palette_def", ops_.send_palette_def(static_cast<int16_t>(v[0]), static_cast<uint8_t>(v[1]),
                                                             static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3])));
        } else if (same(word, "aggregate")) {
            long kind;
            if (n != 2 || !integer(tokens_[1].text, -32768, 32767, &kind)) return *why = "aggregate takes a kind", false;
            answer("start_aggregate", ops_.start_aggregate(static_cast<int16_t>(kind)));
        } else if (same(word, "end-aggregate")) {
            if (n != 1) return *why = "end-aggregate takes nothing", false;
            answer("end_aggregate", ops_.end_aggregate());
        } else if (same(word, "dimension")) {
            return dimension(n, why);
        } else if (same(word, "member")) {
            return element(1, n, true, why);
        } else {
            return *why = std::string("no call \"") + word + "\"", false;
        }
        return true;
    }

    bool workplane(size_t n, std::string* why)
    {
        // The count includes the word itself: 13 tokens without a name, 14 with one. The name must
        // be quoted, since only then does wide hold its characters.
        if (n != 13 && !(n == 14 && tokens_[13].quoted)) return *why = "workplane takes twelve numbers and a name", false;
        double v[12];
        for (int i = 0; i < 12; ++i)
            if (!number(tokens_[1 + static_cast<size_t>(i)].text, &v[i])) return *why = "workplane takes numbers", false;
        V_WORKPLANE w{};
        w.origin = V_POINT{v[0], v[1], v[2]};
        w.xaxis = V_VECTOR{v[3], v[4], v[5]};
        w.yaxis = V_VECTOR{v[6], v[7], v[8]};
        w.zaxis = V_VECTOR{v[9], v[10], v[11]};
        if (n == 14) {
            const std::u16string& name = tokens_[13].wide;
            if (name.size() > static_cast<size_t>(V_WORKPLANE_NAME_LEN)) return *why = "a workplane name of at most 16", false;
            // Copies the characters without a terminator; behind a shorter name the zeros from the
            // initialisation remain. The test above keeps the copy within the name field.
            std::memcpy(w.name, name.data(), name.size() * sizeof(char16_t));
        }
        answer("send_workplane", ops_.send_workplane(&w));
        return true;
    }

    bool dimension(size_t n, std::string* why)
    {
        long kind;
        if (n < 2 || !integer(tokens_[1].text, -32768, 32767, &kind)) return *why = "dimension takes a kind", false;
        ZARO_ELEMENT_ATTR attr;
        std::memset(&attr, 0, sizeof attr);
        // The default kind; a kind= on the line replaces it through attribute().
        attr.flags = ZARO_KIND_DIMENSION;
        ZARO_DIM_HEADER h;
        std::memset(&h, 0, sizeof h);
        h.kind = static_cast<int16_t>(kind);
        h.plane.xaxis = V_VECTOR{1, 0, 0};
        h.plane.yaxis = V_VECTOR{0, 1, 0};
        h.plane.zaxis = V_VECTOR{0, 0, 1};
        // Marks both tolerances as not given; tol= sets the two together.
        h.tolerance1 = h.tolerance2 = V_UNDEFINED;
        for (size_t i = 2; i < n; ++i) {
            Key key;
            const char* value;
            if (!key_value(tokens_[i].text, &key, &value)) return *why = "dimension fields are key=value", false;
            // The shared attributes are tried first. Only when the key is unknown to them, with
            // why still empty, does the word count as a field of the dimension.
            if (attribute(key, value, &attr, &list_, why)) continue;
            if (!why->empty()) return false;
            // attribute() uses the same vector as scratch, but it has returned by now, so the two
            // uses cannot overlap.
            std::vector<double>& v = list_;
            bool ok = number_list(value, &v);
            // These five fields are all V_POINT and share one branch. c has its own below because
            // point_c is a V_VECTOR.
            V_POINT* point = key == "text" ? &h.text_position : key == "a" ? &h.point_a : key == "b" ? &h.point_b
                           : key == "d" ? &h.point_d : key == "e" ? &h.point_e : nullptr;
            if (point) {
                ok = ok && v.size() == 3;
                if (ok) *point = V_POINT{v[0], v[1], v[2]};
            } else if (key == "c") {
                ok = ok && v.size() == 3;
                if (ok) h.point_c = V_VECTOR{v[0], v[1], v[2]};
            } else if (key == "value" || key == "factor") {
                ok = ok && v.size() == 1;
                if (ok) (key == "value" ? h.value : h.factor) = v[0];
            } else if (key == "tol") {
                ok = ok && v.size() == 2;
                if (ok) h.tolerance1 = v[0], h.tolerance2 = v[1];
            } else if (key == "plane") {
                ok = ok && v.size() == 12;
                if (ok) {
                    h.plane.origin = V_POINT{v[0], v[1], v[2]};
                    h.plane.xaxis = V_VECTOR{v[3], v[4], v[5]};
                    h.plane.yaxis = V_VECTOR{v[6], v[7], v[8]};
                    h.plane.zaxis = V_VECTOR{v[9], v[10], v[11]};
                }
            } else {
                return *why = "no dimension field " + key.text(), false;
            }
            // Tested after the key has been recognised, so an unknown key is reported as such even
            // when its value is no number either.
            if (!ok) return *why = "bad value of " + key.text(), false;
        }
        answer("send_dim_header", ops_.send_dim_header(&attr, h));
        return true;
    }

    // A fresh element; the one of the last call is reused unless it held a curve.
    V_ELEMENT* fresh_element()
    {
        // Elements of these three types are deleted and not just cleared: the zeroing below would
        // wipe the pointers to their lists and the memory could no longer be released. The other
        // types are overwritten in place, which saves an allocation per script line.
        if (element_ && (element_->type == V_ELEM_SPLINE || element_->type == V_ELEM_POLYLINE ||
                         element_->type == V_ELEM_USERDEF)) {
            host_element_delete(lib_, element_);
            element_ = nullptr;
        }
        if (!element_) element_ = host_element_new(lib_);
        if (element_) {
            // No field of the last element may show through in the next one. The type stays
            // V_ELEM_NONE until the line has been parsed, so a line refused halfway leaves an
            // element without contents.
            std::memset(element_->value, 0, sizeof element_->value);
            element_->type = V_ELEM_NONE;
        }
        return element_;
    }

    bool element(size_t first, size_t n, bool member, std::string* why)
    {
        // Reached only by "member" standing alone; for a plain element line first is 0 and n at
        // least 1.
        if (first >= n) return *why = "member takes an element", false;
        const TypeRow* row = type_row(tokens_[first].text);
        if (!row) return *why = std::string("no element type \"") + tokens_[first].text + "\"", false;
        ZARO_ELEMENT_ATTR attr;
        std::memset(&attr, 0, sizeof attr);
        attr.flags = row->kind;
        V_ELEMENT* e = fresh_element();
        if (!e) return *why = "out of memory", false;
        // Numbers may stand anywhere among the key=value words; only their own order matters, and
        // the type is applied to them after the loop.
        numbers_.clear();
        unset_.clear();
        std::u16string text;
        bool have_text = false;
        TextFields tf;
        long closed = 0, order = 0, flags = 0;
        std::vector<double> knots, weights;
        bool rational = false;
        for (size_t i = first + 1; i < n; ++i) {
            Token& t = tokens_[i];
            if (t.quoted) {
                if (row->type != V_ELEM_TEXT || have_text) return *why = "a quoted text where none belongs", false;
                text = t.wide;
                have_text = true;
                continue;
            }
            double v;
            const char c = t.text[0];
            // Looking at the first character keeps words such as "nan" and "inf" from being taken
            // as coordinates, though strtod would accept them.
            const bool numeric = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
            if (numeric && (plain_decimal(t.text, t.len, &v) || number(t.text, t.len, &v))) {
                numbers_.push_back(v);
                continue;
            }
            if (row->type == V_ELEM_POLYLINE && !std::strcmp(t.text, "unset")) {
                // The position that is left out must fall between whole points, or the zeros added
                // below would complete a half-written one.
                if (numbers_.size() % 3 != 0) return *why = "unset between the numbers of a point", false;
                unset_.push_back(numbers_.size() / 3);
                // The zeros hold the place, so the numbers stay three per position. "0 0 0 unset 1
                // 0 0" gives nine numbers and unset_ = {1}: positions 1 and 3 are filled and 2 is
                // left out.
                numbers_.insert(numbers_.end(), {0.0, 0.0, 0.0});
                continue;
            }
            Key key;
            const char* value;
            if (!key_value(t.text, &key, &value)) return *why = std::string("not a number: ") + t.text, false;
            if (attribute(key, value, &attr, &list_, why)) continue;
            if (!why->empty()) return false;
            bool ok = true;
            // The branch is empty because take() has already stored the value and set ok.
            if (row->type == V_ELEM_TEXT && tf.take(key, value, &ok)) {
            } else if (row->type == V_ELEM_POLYLINE && key == "closed") {
                ok = integer(value, 0, 1, &closed);
            } else if (row->type == V_ELEM_SPLINE && key == "order") {
                ok = integer(value, 1, 32767, &order);
            } else if (row->type == V_ELEM_SPLINE && key == "flags") {
                ok = integer(value, 0, 65535, &flags);
            } else if (row->type == V_ELEM_SPLINE && key == "knots") {
                ok = number_list(value, &knots);
            } else if (row->type == V_ELEM_SPLINE && key == "weights") {
                ok = number_list(value, &weights);
                // Set by the key alone, so the weights can be checked against the points below,
                // once all of the points are known.
                rational = true;
            } else {
                return *why = "no field " + key.text() + " for " + row->word, false;
            }
            if (!ok) return *why = "bad value of " + key.text(), false;
        }
        const double* v = numbers_.data();
        const size_t count = numbers_.size();
        // The switch below indexes v without further tests and relies on this one. With no numbers
        // v may be null; the types that allow this then have no point to read.
        if (row->numbers >= 0 ? count != static_cast<size_t>(row->numbers) : count % 3 != 0)
            return *why = std::string(row->word) + " takes " +
                          (row->numbers >= 0 ? std::to_string(row->numbers) + " numbers" : "points"), false;
        if (row->type == V_ELEM_TEXT && !have_text) return *why = "text takes its text in double quotes", false;
        e->type = row->type;
        switch (row->type) {
        case V_ELEM_POINT: e->point = V_POINT{v[0], v[1], v[2]}; break;
        case V_ELEM_SEGM: e->segm = V_SEGM{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}}; break;
        case V_ELEM_LINE: e->line = V_LINE{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}}; break;
        case V_ELEM_CIRCLE: e->circle = V_CIRCLE{{v[0], v[1], v[2]}, v[3], {v[4], v[5], v[6]}}; break;
        case V_ELEM_ARC:
            e->arc = V_ARC{{v[0], v[1], v[2]}, v[3], {v[4], v[5], v[6]}, {v[7], v[8], v[9]}, {v[10], v[11], v[12]}};
            break;
        case V_ELEM_ELLIPSE:
            e->ellipse = V_ELLIPSE{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, v[9], v[10]};
            break;
        case V_ELEM_ELLIPTICALARC:
            e->ellarc = V_ELLIPTICALARC{{v[0], v[1], v[2]},    {v[3], v[4], v[5]},     {v[6], v[7], v[8]}, v[9],
                                        v[10],                 {v[11], v[12], v[13]}, {v[14], v[15], v[16]}};
            break;
        case V_ELEM_TEXT:
            e->text.point = V_POINT{v[0], v[1], v[2]};
            e->text.normal = V_VECTOR{v[3], v[4], v[5]};
            e->text.dir = V_VECTOR{v[6], v[7], v[8]};
            e->text.height = v[9];
            e->text.width = v[10];
            tf.apply(&e->text);
            // Kept in the object, so the pointer stored in the element stays valid during the
            // call. An empty text still gives a pointer to its terminating NUL.
            text_ = text;
            e->text.text = &text_[0];
            break;
        case V_ELEM_POLYLINE: {
            // Positions from 1; "unset" leaves one out.
            const size_t points = count / 3;
            // A polyline without points still gets a list, sized for 1 instead of 0.
            List<V_POINT>* l = new (std::nothrow) List<V_POINT>(static_cast<uint32_t>(points ? points : 1));
            if (!l) return *why = "out of memory", false;
            size_t next_unset = 0;
            for (size_t i = 0; i < points; ++i) {
                // unset_ was filled in rising order, so one cursor running along with i is enough.
                if (next_unset < unset_.size() && unset_[next_unset] == i) {
                    ++next_unset;
                    continue;
                }
                l->put(static_cast<uint32_t>(i + 1), V_POINT{v[3 * i], v[3 * i + 1], v[3 * i + 2]});
            }
            // From here the list belongs to the element, which fresh_element() or ~Run passes to
            // host_element_delete().
            e->polyline.points = l;
            e->polyline.closed = static_cast<short>(closed);
            break;
        }
        case V_ELEM_SPLINE: {
            const size_t points = count / 3;
            // Four control points need exactly four weights. Without weights= the curve is not
            // rational and no weight is written.
            if (rational && weights.size() != points) return *why = "one weight per control point", false;
            if (rational) flags |= BSP_RATIONAL;
            // Must come before the vlst_put calls: it sets up the lists that they fill, for the
            // given numbers of points and knots. Positions in the lists count from 1, hence the i
            // + 1 below.
            curves_.init_db(&e->spline, static_cast<short>(order), static_cast<short>(flags), points, knots.size(),
                            rational ? 1 : 0);
            for (size_t i = 0; i < points; ++i) {
                const V_POINT p{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
                curves_.vlst_put(&e->spline.cpts, static_cast<uint32_t>(i + 1), &p, __FILE__, __LINE__);
            }
            for (size_t i = 0; i < knots.size(); ++i)
                curves_.vlst_put(&e->spline.knots, static_cast<uint32_t>(i + 1), &knots[i], __FILE__, __LINE__);
            for (size_t i = 0; rational && i < weights.size(); ++i)
                curves_.vlst_put(&e->spline.weights, static_cast<uint32_t>(i + 1), &weights[i], __FILE__, __LINE__);
            break;
        }
        default: break;
        }
        const int16_t r = member ? ops_.send_aggregate(&attr, e) : ops_.send_element(&attr, e);
        // The characters belong to text_ and not to the plug-in's library, so the pointer is taken
        // back before the element can be reused or deleted.
        if (e->type == V_ELEM_TEXT) e->text.text = nullptr;
        answer(member ? "send_aggregate" : "send_element", r);
        return true;
    }

    // Collects the optional keys of a text while the line is read; what is not named stays 0.
    struct TextFields {
        double angle = 0, angle2 = 0, oblique = 0;
        long halign = 0, valign = 0, style = 0;
        // The result says whether the key belongs to a text, *ok whether its value was good. An
        // unknown key leaves *ok alone, and the caller goes on to report the key.
        bool take(const Key& key, const char* value, bool* ok)
        {
            if (key == "angle") *ok = number(value, &angle);
            else if (key == "angle2") *ok = number(value, &angle2);
            else if (key == "oblique") *ok = number(value, &oblique);
            else if (key == "halign") *ok = integer(value, -32768, 32767, &halign);
            else if (key == "valign") *ok = integer(value, -32768, 32767, &valign);
            else if (key == "textstyle") *ok = integer(value, -32768, 32767, &style);
            else return false;
            return true;
        }
        void apply(V_TEXT* t) const
        {
            t->angle = angle;
            t->angle2 = angle2;
            t->oblique = oblique;
            t->halign = static_cast<int16_t>(halign);
            t->valign = static_cast<int16_t>(valign);
            // textstyle= goes here. It needs a word of its own because style= is an attribute of
            // every element.
            t->reserved72 = static_cast<int16_t>(style);
        }
    };

    const ExportOps& ops_;
    const HostElementLib& lib_;
    const CurveLib& curves_;
    bool quiet_;
    // Null until the first element line; created and deleted only through lib_.
    V_ELEMENT* element_ = nullptr;
    std::vector<Token> tokens_;
    std::vector<double> numbers_;
    std::vector<size_t> unset_;  // polyline positions written "unset"
    std::vector<double> list_;   // the numbers of one key=a,b,... value
    std::u16string text_;
    // Call name, then answer, then how often; ordered maps make the summary come out the same from
    // run to run.
    std::map<std::string, std::map<int, long long>> answers_;
    const char* last_call_ = nullptr;
    std::map<int, long long>* last_counts_ = nullptr;
};

}  // namespace

int host_export(int argc, char** argv, const std::string& host_dir)
{
    Options o;
    std::string positional[3];
    int npos = 0;
    // Flags rather than a test for empty texts, so a directory given as "" counts as given and is
    // not replaced by the default.
    bool have_plugin_dir = false, have_msg_dir = false, have_sym_dir = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--plugin-dir" || a == "--msg-dir" || a == "--symbols" || a == "--tol" || a == "--units" ||
                   a == "--text1" || a == "--text2") {
            // The next word is taken as the value whatever it looks like, even when it starts with
            // two dashes.
            if (i + 1 >= argc) return usage(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--plugin-dir") o.plugin_dir = v, have_plugin_dir = true;
            if (a == "--msg-dir") o.msg_dir = v, have_msg_dir = true;
            if (a == "--symbols") o.sym_dir = v, have_sym_dir = true;
            if (a == "--units") o.units = v;
            if (a == "--text1") o.text1 = v;
            if (a == "--text2") o.text2 = v;
            if (a == "--tol" && !host_parse_tol(v.c_str(), &o.linear, &o.angular))
                return usage("--tol takes LIN,ANG: two numbers of at least 0");
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Only two dashes make an option; a word with a single one is taken as one of the
            // three names.
            return usage("unknown option " + a);
        } else if (npos < 3) {
            positional[npos++] = a;
        } else {
            return usage("one plug-in, one output and one script");
        }
    }
    if (npos < 3) return usage("a plug-in, an output and a script are needed");
    o.plugin = positional[0];
    o.output = positional[1];
    o.script = positional[2];
    // Counted after widening, in 16-bit characters, because that is the form in which Run puts
    // them into the fixed fields of ZARO_EXPORT_INFO.
    if (host_widen(o.units).size() > static_cast<size_t>(ZARO_EXPORT_UNITS_CHARS) ||
        host_widen(o.text1).size() > static_cast<size_t>(ZARO_INFO_TEXT_CHARS) ||
        host_widen(o.text2).size() > static_cast<size_t>(ZARO_INFO_TEXT_CHARS))
        return usage("--units takes at most 260 characters, --text1 and --text2 255");

    FILE* script = std::fopen(o.script.c_str(), "rb");
    if (!script) return usage("cannot read the script " + o.script);
    // Scripts of a million lines are read in large pieces (LineReader), not
    // through the stream's own buffer.
    std::setvbuf(script, nullptr, _IONBF, 0);

    HostPlugin plugin;
    // An empty text means success. From here on each way out has to close the script, and once the
    // plug-in is open, the plug-in too.
    const std::string why = host_open_plugin(host_plugin_path(o.plugin, host_dir), &plugin);
    if (!why.empty()) {
        std::fclose(script);
        std::fprintf(stderr, "zarohost: %s\n", why.c_str());
        return HOST_EXIT_USAGE;
    }
    if (!have_plugin_dir) o.plugin_dir = plugin.dir;
    if (!have_msg_dir) o.msg_dir = plugin.dir;
    if (!have_sym_dir) o.sym_dir = plugin.dir;

    ExportOps ops;
    HostElementLib lib;
    CurveLib curves;
    // All three groups of exports are looked up before the result is judged, so one message lists
    // everything that is missing. Run calls through these pointers without testing them.
    std::string missing = export_ops(plugin, &ops);
    const std::string missing_lib = host_element_lib(plugin, &lib);
    if (!missing_lib.empty()) missing += (missing.empty() ? "" : ", ") + missing_lib;
    host_take(plugin, kSplineInitDb, &curves.init_db, &missing);
    host_take(plugin, kVlstPut, &curves.vlst_put, &missing);
    if (!missing.empty()) {
        // Goes to stdout even with --quiet, because the breach is a result of the check and not
        // progress.
        std::printf("breach missing exports: %s\n", missing.c_str());
        std::fprintf(stderr, "zarohost: protocol breach: %s does not export %s\n", plugin.path.c_str(),
                     missing.c_str());
        std::fclose(script);
        host_close_plugin(&plugin);
        return HOST_EXIT_BREACH;
    }

    const std::u16string output = host_widen(o.output);
    ZARO_PARAMS params;
    if (!host_fill_params(&params, o.plugin_dir, o.msg_dir, o.sym_dir, output, o.linear, o.angular)) {
        std::fclose(script);
        host_close_plugin(&plugin);
        return usage("a directory longer than 255 characters");
    }

    int code;
    {
        // The inner block ends the life of run before the plug-in is closed; its destructor still
        // calls into the plug-in's element library.
        Run run(ops, lib, curves, o.quiet);
        code = run.run(params, o, script);
    }
    std::fclose(script);
    // Writes the report out before the plug-in is closed, so that trouble while closing it cannot
    // take buffered lines along.
    std::fflush(stdout);
    host_close_plugin(&plugin);
    return code;
}
