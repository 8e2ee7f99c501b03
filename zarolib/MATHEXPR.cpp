/*
 * Evaluates arithmetic text and keeps the numbered variables it may use: doubles as #k, 16-bit
 * values as %k and texts as $k, with optional names. Evaluation copies the text into one shared
 * buffer, replaces names and texts in place, strips and upper-cases it, and runs a recursive
 * parser with a small operator stack per parenthesis level. Buffer, position and error code are
 * shared, so one evaluation must end before the next begins. The remaining entry points look up
 * names, move values between the tables and the result field, or pack the tables into one block;
 * expvars_alloc sets the tables up first.
 */
#include "zarolib/MATHEXPR.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zarolib/valloc.h"
#include "zarolib/wstring.h"

namespace {

constexpr double EXPR_PI = 3.141592653589793;
constexpr double EXPR_SMALL = 1e-10;        // divisor, cosine of TAN, SGN, base of ^
constexpr double EXPR_EQUAL_EPS = 0.0001;   // == and !=
// Just enough for one pending operator of each of the four binary priorities plus one prefix:
// 1<2+3*4^#0 fills the stack, while 1<2+3*4^ABS#0 needs a sixth entry and ends as a syntax error.
// Parentheses open a level with a stack of its own.
constexpr int EXPR_STACK = 5;               // pending entries per parenthesis level
// A higher number binds tighter. Comparisons are applied last, so 1+2<4 compares 3 with 4 and
// gives 1.
constexpr int PRIO_BASE = -1;
constexpr int PRIO_COMPARE = 0;
constexpr int PRIO_ADD = 1;
constexpr int PRIO_MUL = 2;
constexpr int PRIO_POW = 3;
constexpr int PRIO_PREFIX = 5;

// expvars_alloc and expvars_free pass the same tag for the same block, so both have to go on using
// these constants.
const char* const TAG_DOUBLES = "EXP_VARS doubles";
const char* const TAG_SHORTS = "EXP_VARS shorts";
const char* const TAG_TEXTS = "EXP_VARS $vars";
const char* const TAG_NAMES = "EXP_VARS Named $ vars";

// The order matters: reduce takes everything from OP_VAR_D on as a prefix operator with one
// operand and everything before it as a binary one with two. A new operator has to go on the right
// side of that border.
enum Op {
    OP_NONE,
    OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE,
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_POW,
    OP_VAR_D, OP_VAR_S,
    // Functions, in lookup order.
    OP_SIN, OP_COS, OP_TAN, OP_ATAN, OP_ATN, OP_SQRT, OP_SQR, OP_DEG, OP_RAD,
    OP_ABS, OP_SGN, OP_INT, OP_ASIN, OP_ACOS, OP_EXP, OP_LOGT, OP_LOG,
};

struct Function {
    const char16_t* name;
    Op op;
};
// The first name that matches wins: ATAN before ATN, SQRT before SQR, LOGT before LOG.
const Function FUNCTIONS[] = {
    {u"SIN", OP_SIN},   {u"COS", OP_COS},   {u"TAN", OP_TAN},   {u"ATAN", OP_ATAN},
    {u"ATN", OP_ATN},   {u"SQRT", OP_SQRT}, {u"SQR", OP_SQR},   {u"DEG", OP_DEG},
    {u"RAD", OP_RAD},   {u"ABS", OP_ABS},   {u"SGN", OP_SGN},   {u"INT", OP_INT},
    {u"ASIN", OP_ASIN}, {u"ACOS", OP_ACOS}, {u"EXP", OP_EXP},   {u"LOGT", OP_LOGT},
    {u"LOG", OP_LOG},
};

// Characters that may follow a name for it to be replaced.
const char16_t NAME_END[] = u" +-*/^)<>=\u00F3\u00F2!";
// Characters a name may not hold.
const char16_t NAME_FORBIDDEN[] = u" +-*/^#%$=()\\<>\u00F3\u00F2!";

// Working state of the evaluation in progress.
char16_t g_text[EXPR_MAX_TEXT + 2];
int g_pos;
short g_error;
// Up by one at "(" and down by one at ")"; parse_text accepts the text only if it is back at 0 at
// the end.
int g_depth;
// The tables belong to the caller and are set by parse_text for each run; null means there are no
// variables of that kind.
const double* g_doubles;
const int16_t* g_shorts;
int g_count;

// Entry 0 of each array is the base, and the top entry sits at the index held in the counter. The
// number being read stays outside the operand stack until reduce pushes it.
struct Level {
    double operand[EXPR_STACK + 1];
    int operands;  // entries above the base
    Op op[EXPR_STACK + 1];
    int prio[EXPR_STACK + 1];
    int ops;       // entries above the base
    double number;
    double place;  // value of the next decimal place, 0 before a "."
};

// Parsing goes on after an error, so a later failure overwrites an earlier code. Whoever uses a
// result has to look at g_error first.
void fail(short code) { g_error = code; }

double deg2rad(double x) { return x / 180.0 * EXPR_PI; }
double rad2deg(double x) { return x * 180.0 / EXPR_PI; }

bool pop_operand(Level& L, double& v)
{
    if (L.operands == 0) {
        fail(EXPR_ERR_SYNTAX);
        return false;
    }
    v = L.operand[L.operands--];
    return true;
}

void push_operand(Level& L, double v)
{
    if (L.operands == EXPR_STACK) {
        fail(EXPR_ERR_SYNTAX);
        return;
    }
    L.operand[++L.operands] = v;
}

// a ^ b through e^(b ln|a|); the sign of a is kept for an odd integer part
// of b when b > 1.
double power(double a, double b)
{
    // A base this close to zero gives 0 for every exponent, which keeps the logarithm below away
    // from 0.
    if (std::fabs(a) <= EXPR_SMALL) return 0.0;
    double r = std::exp(b * std::log(std::fabs(a)));
    // fmod of the integer part: a cast would overflow for huge exponents.
    const bool odd = std::fmod(std::trunc(b), 2.0) != 0.0;
    // (-2)^3 is computed as e^(3 ln 2) = 8 and then negated to -8; for (-2)^2 the integer part is
    // even and 4 stays positive.
    if (odd && b > 1.0 && a < 0.0) r = -r;
    return r;
}

// The tolerance applies to == and != alone: 1.00005==1 gives 1, yet 1.00005<=1 gives 0.
double binary(Op op, double a, double b)
{
    switch (op) {
    case OP_LT: return a < b ? 1.0 : 0.0;
    case OP_GT: return a > b ? 1.0 : 0.0;
    case OP_LE: return a <= b ? 1.0 : 0.0;
    case OP_GE: return a >= b ? 1.0 : 0.0;
    case OP_EQ: return std::fabs(a - b) < EXPR_EQUAL_EPS ? 1.0 : 0.0;
    case OP_NE: return std::fabs(a - b) >= EXPR_EQUAL_EPS ? 1.0 : 0.0;
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    case OP_DIV:
        if (std::fabs(b) < EXPR_SMALL) {
            fail(EXPR_ERR_DIVISION);
            return a;
        }
        return a / b;
    case OP_POW: return power(a, b);
    default: return a;
    }
}

// A failed domain check gives the operand unchanged.
double prefix(Op op, double x)
{
    switch (op) {
    case OP_VAR_D:
    case OP_VAR_S: {
        // The index is an ordinary operand and may be computed: #(1+1) reads double 2, and #1.9 is
        // cut to 1.
        double k = std::trunc(x);
        const bool have = op == OP_VAR_D ? g_doubles != nullptr : g_shorts != nullptr;
        // The range test is written in the negated form so that a NaN index fails it too; the cast
        // below is then reached only with a value from 0 to g_count - 1.
        if (!have || !(k >= 0.0 && k < g_count)) {
            fail(EXPR_ERR_VARIABLE);
            return x;
        }
        int i = static_cast<int>(k);
        return op == OP_VAR_D ? g_doubles[i] : static_cast<double>(g_shorts[i]);
    }
    // Angles are in degrees for the trigonometric functions and their inverses: SIN30 gives 0.5
    // and ATAN1 gives 45.
    case OP_SIN: return std::sin(deg2rad(x));
    case OP_COS: return std::cos(deg2rad(x));
    case OP_TAN: {
        double c = std::cos(deg2rad(x));
        if (std::fabs(c) < EXPR_SMALL) {
            fail(EXPR_ERR_TAN);
            return x;
        }
        return std::sin(deg2rad(x)) / c;
    }
    case OP_ATAN:
    case OP_ATN: return rad2deg(std::atan(x));
    case OP_SQRT:
    case OP_SQR:
        if (x < 0.0) {
            fail(EXPR_ERR_SQRT);
            return x;
        }
        return std::sqrt(x);
    case OP_DEG: return rad2deg(x);
    case OP_RAD: return deg2rad(x);
    case OP_ABS: return std::fabs(x);
    case OP_SGN: return std::fabs(x) < EXPR_SMALL ? 0.0 : std::fabs(x) / x;
    // Rounds towards minus infinity, so INT of -1.5 is -2.
    case OP_INT: return std::floor(x);
    case OP_ASIN:
    case OP_ACOS:
        if (x < -1.0 || x > 1.0) {
            fail(EXPR_ERR_DOMAIN);
            return x;
        }
        return rad2deg(op == OP_ASIN ? std::asin(x) : std::acos(x));
    case OP_EXP: return std::exp(x);
    case OP_LOGT:
    case OP_LOG:
        if (x <= 0.0) {
            fail(EXPR_ERR_DOMAIN);
            return x;
        }
        return op == OP_LOGT ? std::log10(x) : std::log(x);
    default: return x;
    }
}

// Pushes the current number, then applies every pending operator of at
// least priority p.
void reduce(Level& L, int p)
{
    // For 1+2*3^2 the operators +, * and ^ all stay pending, since each new one binds tighter than
    // the last. The final call pushes 2 and works back through 9 and 18 to 19.
    push_operand(L, L.number);
    L.number = 0.0;
    L.place = 0.0;
    // Operators of equal priority are applied too, which groups them from left to right: 8-3-2 is
    // 3, and 2^3^2 is 8^2 = 64.
    while (L.ops > 0 && L.prio[L.ops] >= p) {
        Op op = L.op[L.ops--];
        if (op >= OP_VAR_D) {
            double x;
            if (!pop_operand(L, x)) return;
            push_operand(L, prefix(op, x));
        } else {
            double b, a;
            // The right operand lies on top, so it is popped first.
            if (!pop_operand(L, b) || !pop_operand(L, a)) return;
            push_operand(L, binary(op, a, b));
        }
    }
}

// Binary operators are pushed after reduce has cleared those that bind at least as tightly. Prefix
// operators are pushed without it, because their operand is still to come.
void push_operator(Level& L, Op op, int p)
{
    if (L.ops == EXPR_STACK) {
        fail(EXPR_ERR_SYNTAX);
        return;
    }
    ++L.ops;
    L.op[L.ops] = op;
    L.prio[L.ops] = p;
}

// Recognises a binary operator at g_pos (two-character forms included) and
// moves past it; OP_NONE for none, with g_error set for a lone "=" or "!".
Op binary_operator(int& p)
{
    char16_t c = g_text[g_pos];
    // At the last character this reads the terminating 0, which matches none of the second
    // characters below.
    char16_t d = g_text[g_pos + 1];
    auto two = [&](Op op) {
        g_pos += 2;
        p = PRIO_COMPARE;
        return op;
    };
    auto one = [&](Op op, int prio) {
        g_pos += 1;
        p = prio;
        return op;
    };
    switch (c) {
    case u'+': return one(OP_ADD, PRIO_ADD);
    case u'-': return one(OP_SUB, PRIO_ADD);
    case u'*': return one(OP_MUL, PRIO_MUL);
    case u'/': return one(OP_DIV, PRIO_MUL);
    case u'^': return one(OP_POW, PRIO_POW);
    case u'<': return d == u'=' ? two(OP_LE) : one(OP_LT, PRIO_COMPARE);
    case u'>': return d == u'=' ? two(OP_GE) : one(OP_GT, PRIO_COMPARE);
    case u'=':
        // Both orders of the two characters are accepted: =< means the same as <=, => the same as
        // >=, and =! the same as !=.
        if (d == u'<') return two(OP_LE);
        if (d == u'>') return two(OP_GE);
        if (d == u'=') return two(OP_EQ);
        if (d == u'!') return two(OP_NE);
        break;
    case u'!':
        if (d == u'=') return two(OP_NE);
        break;
    default: return OP_NONE;
    }
    fail(EXPR_ERR_SYNTAX);
    // Stepping over the bad character keeps the loop in parse_level moving; without it the same
    // character would be met again forever.
    g_pos += 1;
    return OP_NONE;
}

// Must list the same characters as the switch in binary_operator. One that is here but not there
// would return OP_NONE without moving g_pos, and parse_level would never end.
bool is_binary_start(char16_t c)
{
    return c == u'+' || c == u'-' || c == u'*' || c == u'/' || c == u'^' || c == u'<' ||
           c == u'>' || c == u'=' || c == u'!';
}

// One parenthesis level, up to its ")" or the end of the text.
double parse_level()
{
    Level L;
    L.operands = 0;
    L.ops = 0;
    L.op[0] = OP_NONE;
    L.prio[0] = PRIO_BASE;
    L.operand[0] = 0.0;
    L.number = 0.0;
    L.place = 0.0;
    // In -2^2 the minus pushes the initial 0 as its left operand and waits while ^ is applied, so
    // the result is 0 - 4 = -4.
    bool operand_read = true;  // a leading sign acts on 0
    for (;;) {
        char16_t c = g_text[g_pos];
        if (c == 0) break;
        if (c >= u'0' && c <= u'9') {
            double digit = c - u'0';
            // For 1.25 the number goes 1, then 1 + 2 * 0.1 = 1.2, then 1.2 + 5 * 0.01 = 1.25.
            if (L.place == 0.0) {
                L.number = L.number * 10.0 + digit;
            } else {
                L.number += digit * L.place;
                L.place /= 10.0;
            }
            operand_read = true;
            ++g_pos;
        } else if (c == u'.') {
            L.place = 0.1;  // every "." starts the decimal places anew
            ++g_pos;
        } else if (is_binary_start(c)) {
            int p = 0;
            Op op = binary_operator(p);
            // The error is already recorded and g_pos already moved.
            if (op == OP_NONE) continue;
            // Two binary operators in a row are refused: 2*-3 is a syntax error, while 2*(-3)
            // works because the parenthesis starts a level with a leading sign.
            if (!operand_read) fail(EXPR_ERR_SYNTAX);
            operand_read = false;
            reduce(L, p);
            push_operator(L, op, p);
        } else if (c == u'#' || c == u'%') {
            // The variable is not read here. The digits that follow become the current number, and
            // the next reduce swaps that number for the value in the table.
            push_operator(L, c == u'#' ? OP_VAR_D : OP_VAR_S, PRIO_PREFIX);
            ++g_pos;
        } else if (c >= u'A' && c <= u'Z') {
            Op found = OP_NONE;
            for (const Function& f : FUNCTIONS) {
                size_t len = 0;
                while (f.name[len] && g_text[g_pos + len] == f.name[len]) ++len;
                if (f.name[len] == 0) {
                    found = f.op;
                    g_pos += static_cast<int>(len);
                    break;
                }
            }
            if (found == OP_NONE) {
                fail(EXPR_ERR_UNKNOWN);
                ++g_pos;
            } else {
                // Functions need no parentheses and bind tighter than ^, so SIN30^2 is 0.5^2 =
                // 0.25.
                push_operator(L, found, PRIO_PREFIX);
            }
        } else if (c == u'(') {
            ++g_depth;
            ++g_pos;
            // The inner level moves g_pos past its ")" and its result takes the place of a typed
            // number, so a function or operator waiting at this level applies to it as a whole.
            L.number = parse_level();
            L.place = 0.0;
            operand_read = true;
        } else if (c == u')') {
            --g_depth;
            ++g_pos;
            break;
        } else {
            fail(EXPR_ERR_UNKNOWN);
            ++g_pos;
        }
    }
    // An error from this level or a nested one makes the stacks meaningless, so they are not
    // evaluated.
    if (g_error != EXPR_OK) return 0.0;
    // PRIO_COMPARE is the lowest priority pushed, so this applies everything still pending. Empty
    // text passes here too: the initial 0 is pushed and becomes the result.
    reduce(L, PRIO_COMPARE);
    if (g_error != EXPR_OK) return 0.0;
    if (L.operands != 1) {
        fail(EXPR_ERR_SYNTAX);
        return 0.0;
    }
    return L.operand[1];
}

// Parses g_text (already stripped and upper-cased); the error code.
short parse_text(double* value, const double* doubles, const int16_t* shorts, int count)
{
    // All parser state is set afresh, so nothing is left over from an earlier run that failed. On
    // an error value is not written.
    g_doubles = doubles;
    g_shorts = shorts;
    g_count = count;
    g_pos = 0;
    g_depth = 0;
    g_error = EXPR_OK;
    double v = parse_level();
    // A ")" at the outer level ends the parse with depth -1.
    if (g_error == EXPR_OK && g_depth != 0) g_error = EXPR_ERR_PARENTHESES;
    if (g_error == EXPR_OK) *value = v;
    return g_error;
}

// Null counts as empty text.
size_t text_length(const char16_t* s)
{
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

bool in_set(char16_t c, const char16_t* set)
{
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

// Replaces len characters at pos of g_text by repl; false (text unchanged)
// when the result would exceed EXPR_MAX_TEXT.
bool replace_text(size_t pos, size_t len, const char16_t* repl, size_t rlen)
{
    size_t total = text_length(g_text);
    if (total - len + rlen > static_cast<size_t>(EXPR_MAX_TEXT)) return false;
    // The tail moves together with its terminator, hence the + 1. The move comes before the copy
    // because a longer replacement would overwrite the start of the tail.
    std::memmove(g_text + pos + rlen, g_text + pos + len, (total - pos - len + 1) * 2);
    std::memcpy(g_text + pos, repl, rlen * 2);
    return true;
}

// The prefix and the number in decimal.
size_t reference(char16_t prefix_char, int number, char16_t* out)
{
    // Writes no terminator; the caller uses the returned length. Number 12 with prefix # gives the
    // three characters #12.
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", number);
    out[0] = prefix_char;
    for (int i = 0; i < n; ++i) out[1 + i] = static_cast<char16_t>(digits[i]);
    return static_cast<size_t>(n) + 1;
}

const char16_t* find_text(const char16_t* hay, const char16_t* needle)
{
    size_t nl = text_length(needle);
    // An empty needle would match everywhere and keep the replacement loops from ending.
    if (nl == 0) return nullptr;
    for (const char16_t* h = hay; *h; ++h) {
        size_t i = 0;
        while (i < nl && h[i] == needle[i]) ++i;
        if (i == nl) return h;
    }
    return nullptr;
}

// Name region of a kind: 0 doubles, 1 16-bit values, 2 texts; -1 for none.
int region_of(short kind)
{
    if (kind == EXPVARS_KIND_DOUBLE) return 0;
    if (kind == EXPVARS_KIND_SHORT) return 1;
    if (kind == EXPVARS_KIND_TEXT) return 2;
    return -1;
}

// The names lie in three regions of n slots: doubles, 16-bit values, texts. With n = 10, the name
// of 16-bit value 2 is in slot 12. Each slot has one character more than namelen for the
// terminator.
char16_t* name_slot(EXPRESSION_VARS* s, int slot) { return s->names + slot * (s->namelen + 1); }
char16_t* text_slot(EXPRESSION_VARS* s, int i) { return s->texts + i * (s->textlen + 1); }
// Guards for the slot functions, which do not check the tables or lengths themselves.
bool have_names(const EXPRESSION_VARS* s) { return s && s->names && s->namelen >= 1 && s->n >= 1; }
bool have_texts(const EXPRESSION_VARS* s) { return s && s->texts && s->textlen >= 1 && s->n >= 1; }

// Replaces the names of region (0 doubles, 1 shorts, 2 texts) by the prefix
// and their number. The search for a name goes on behind each replacement
// (a name may occur in its own replacement) and stops at the first
// occurrence that is followed by a character that cannot end a name.
bool substitute_names(EXPRESSION_VARS* s, int region, char16_t prefix_char)
{
    for (int i = 0; i < s->n; ++i) {
        const char16_t* name = name_slot(s, region * s->n + i);
        if (name[0] == 0) continue;
        size_t nl = text_length(name);
        size_t from = 0;
        for (;;) {
            const char16_t* at = find_text(g_text + from, name);
            if (!at) break;
            // at + nl is at most the terminator of g_text, and a name at the very end of the text
            // counts as ended.
            char16_t next = at[nl];
            if (next != 0 && !in_set(next, NAME_END)) break;
            char16_t repl[16];
            size_t rl = reference(prefix_char, i, repl);
            size_t pos = static_cast<size_t>(at - g_text);
            if (!replace_text(pos, nl, repl, rl)) return false;
            from = pos + rl;
        }
    }
    return true;
}

// Replaces "$k" by the text of $k; 0 or the error code.
short substitute_texts(EXPRESSION_VARS* s)
{
    size_t pos = 0;
    while (g_text[pos]) {
        if (g_text[pos] != u'$' || !(g_text[pos + 1] >= u'0' && g_text[pos + 1] <= u'9')) {
            ++pos;
            continue;
        }
        size_t end = pos + 1;
        long k = 0;
        while (g_text[end] >= u'0' && g_text[end] <= u'9') {
            // Stops accumulating once k is beyond n, so a long run of digits cannot overflow. With
            // n = 10, $123 stops at 12 and is then refused as out of range.
            if (k <= s->n) k = k * 10 + (g_text[end] - u'0');
            ++end;
        }
        if (k >= s->n) return EXPR_ERR_VARIABLE;
        const char16_t* t = text_slot(s, static_cast<int>(k));
        size_t tl = text_length(t);
        // Inserts at most textlen characters, the most a slot is meant to hold.
        if (tl > static_cast<size_t>(s->textlen)) tl = s->textlen;
        if (!replace_text(pos, end - pos, t, tl)) return EXPR_ERR_TOO_LONG;
        pos += tl;  // the inserted text is not searched again
    }
    return EXPR_OK;
}

// Leaves g_text untouched when the text is too long; null gives an empty text.
bool copy_in(const char16_t* text)
{
    size_t n = text_length(text);
    if (n > static_cast<size_t>(EXPR_MAX_TEXT)) return false;
    if (n) std::memcpy(g_text, text, n * 2);
    g_text[n] = 0;
    return true;
}

// The kind and number of a name, by the order of its slot; false when absent.
bool lookup_name(EXPRESSION_VARS* s, const char16_t* name, short* kind, short* index)
{
    if (!have_names(s) || !name || !name[0]) return false;
    for (int slot = 0; slot < 3 * s->n; ++slot) {
        const char16_t* n = name_slot(s, slot);
        size_t i = 0;
        while (n[i] && n[i] == name[i] && i < static_cast<size_t>(s->namelen)) ++i;
        // Both names have to end at the same place, so neither may be just the beginning of the
        // other. Free slots are skipped.
        if (n[i] != 0 || name[i] != 0 || n[0] == 0) continue;
        // With n = 10, slot 12 gives region 1 and number 2, the reverse of the layout in
        // name_slot.
        int region = slot / s->n;
        *index = static_cast<short>(slot % s->n);
        *kind = region == 0 ? EXPVARS_KIND_DOUBLE
                            : (region == 1 ? EXPVARS_KIND_SHORT : EXPVARS_KIND_TEXT);
        return true;
    }
    return false;
}

// 0 for a name that is null, empty or longer than a slot.
bool name_shape_ok(EXPRESSION_VARS* s, const char16_t* name)
{
    if (!s || !name || !name[0]) return false;
    return text_length(name) <= static_cast<size_t>(s->namelen);
}

// Copies from the result member that belongs to kind, without conversion between kinds. The caller
// must have filled that member beforehand.
short store_value(EXPRESSION_VARS* s, short kind, short index)
{
    if (index < 0 || index >= s->n) return EXPR_ERR_VARIABLE;
    switch (kind) {
    case EXPVARS_KIND_DOUBLE:
        if (!s->doubles) return EXPR_ERR_VARIABLE;
        s->doubles[index] = s->result.d;
        return EXPR_OK;
    case EXPVARS_KIND_SHORT:
        if (!s->shorts) return EXPR_ERR_VARIABLE;
        s->shorts[index] = s->result.s;
        return EXPR_OK;
    case EXPVARS_KIND_TEXT: {
        if (!have_texts(s)) return EXPR_ERR_VARIABLE;
        // The result text may fill its array without a terminator, so the count is bounded by the
        // array size.
        size_t n = 0;
        while (n < static_cast<size_t>(EXPVARS_RESULT_CHARS) && s->result.text[n]) ++n;
        if (n > static_cast<size_t>(s->textlen)) return EXPR_ERR_TOO_LONG;
        char16_t* slot = text_slot(s, index);
        std::memcpy(slot, s->result.text, n * 2);
        slot[n] = 0;
        return EXPR_OK;
    }
    default: return EXPR_ERR_KIND;
    }
}

// The reverse of store_value. On an error neither the result nor its kind changes.
short load_value(EXPRESSION_VARS* s, short kind, short index)
{
    if (index < 0 || index >= s->n) return EXPR_ERR_VARIABLE;
    switch (kind) {
    case EXPVARS_KIND_DOUBLE:
        if (!s->doubles) return EXPR_ERR_VARIABLE;
        s->result.d = s->doubles[index];
        break;
    case EXPVARS_KIND_SHORT:
        if (!s->shorts) return EXPR_ERR_VARIABLE;
        s->result.s = s->shorts[index];
        break;
    case EXPVARS_KIND_TEXT: {
        if (!have_texts(s)) return EXPR_ERR_VARIABLE;
        const char16_t* slot = text_slot(s, index);
        size_t n = text_length(slot);
        if (n > static_cast<size_t>(s->textlen)) n = s->textlen;
        // A length equal to the array size is refused as well, because the terminator needs a
        // place.
        if (n >= static_cast<size_t>(EXPVARS_RESULT_CHARS)) return EXPR_ERR_TOO_LONG;
        std::memcpy(s->result.text, slot, n * 2);
        s->result.text[n] = 0;
        break;
    }
    default: return EXPR_ERR_KIND;
    }
    s->kind = kind;
    return EXPR_OK;
}

// The order doubles, 16-bit values, texts, names is the order of the blocks in an image. For n =
// 10, textlen = 20 and namelen = 8 the sizes are 80, 20, 420 and 540 bytes.
size_t block_sizes(int n, int textlen, int namelen, size_t sizes[4])
{
    sizes[0] = sizeof(double) * n;
    sizes[1] = sizeof(int16_t) * n;
    sizes[2] = textlen >= 1 ? 2u * n * (textlen + 1) : 0;
    sizes[3] = namelen >= 1 ? 2u * 3 * n * (namelen + 1) : 0;
    return sizes[0] + sizes[1] + sizes[2] + sizes[3];
}

}  // namespace

short expvars_evaluate(EXPRESSION_VARS* store, const char16_t* text, double* value)
{
    // Cleared first, so that a failed evaluation does not leave an older result marked as current.
    if (store) store->kind = EXPVARS_KIND_NONE;
    if (!copy_in(text)) return EXPR_ERR_TOO_LONG;
    short err = EXPR_OK;
    // Text names go first because an inserted text may itself contain names of numbers. If F names
    // text 0, "A*2", and A names double 1 with value 5, then F+1 becomes $0+1, A*2+1, #1*2+1 and
    // finally 11.
    if (have_names(store) && !substitute_names(store, 2, u'$'))
        return EXPR_ERR_TOO_LONG;
    if (have_texts(store)) err = substitute_texts(store);
    if (err != EXPR_OK) return err;
    if (have_names(store) &&
        (!substitute_names(store, 0, u'#') || !substitute_names(store, 1, u'%')))
        return EXPR_ERR_TOO_LONG;
    // Spaces go only after the names are replaced, since a space is one of the characters that end
    // a name.
    strstripch(g_text, u' ');
    struprzaro(g_text);
    double v = 0.0;
    // Without a store there are no tables, and every # or % in the text ends with
    // EXPR_ERR_VARIABLE.
    err = store ? parse_text(&v, store->doubles, store->shorts, store->n)
                : parse_text(&v, nullptr, nullptr, 0);
    if (err == EXPR_OK) {
        *value = v;
        if (store) {
            store->kind = EXPVARS_KIND_DOUBLE;
            store->result.d = v;
        }
    }
    return err;
}

// Sorts a text into number, expression or text with known names, trying them in that order. The
// store's result and kind stay as they are.
short expvars_analyse(EXPRESSION_VARS* store, const char16_t* text, VLST* names)
{
    if (!text) return EXPR_CLASS_NONE;
    const char16_t* p = text;
    while (*p == u' ') ++p;
    if (*p == u'+' || *p == u'-') ++p;
    int dots = 0;
    bool plain = true;
    for (const char16_t* q = p; *q; ++q) {
        if (*q == u'.') {
            if (++dots > 1) plain = false;
        } else if (!(*q >= u'0' && *q <= u'9')) {
            plain = false;
        }
        if (!plain) break;
    }
    // Empty text or a sign alone counts as a number too, since nothing in it speaks against one. A
    // trailing space does not pass, so "12 " is classed as an expression.
    if (plain) return EXPR_CLASS_NUMBER;
    if (copy_in(text)) {
        strstripch(g_text, u' ');
        struprzaro(g_text);
        double v;
        // This is a real evaluation with the present values, so 1/#0 counts as an expression only
        // while double 0 is not close to zero. Names are not replaced, which makes a text that
        // relies on them fail here and go on to the search below.
        short err = store ? parse_text(&v, store->doubles, store->shorts, store->n)
                          : parse_text(&v, nullptr, nullptr, 0);
        if (err == EXPR_OK) return EXPR_CLASS_EXPRESSION;
    }
    // The text is copied again because the trial above removed the spaces that can mark the end of
    // a name.
    if (!have_names(store) || !copy_in(text)) return EXPR_CLASS_NONE;
    struprzaro(g_text);
    uint32_t found = 0;
    // Covers the regions of doubles and 16-bit values; names of texts are not reported.
    for (int slot = 0; slot < 2 * store->n; ++slot) {
        const char16_t* name = name_slot(store, slot);
        if (name[0] == 0) continue;
        size_t nl = text_length(name);
        // Goes on past an occurrence that is only the start of a longer word. The first proper one
        // ends the search, so a slot is reported at most once.
        for (const char16_t* at = find_text(g_text, name); at; at = find_text(at + 1, name)) {
            if (at[nl] == 0 || in_set(at[nl], NAME_END)) {
                if (names) VLST_put(names, found + 1, name);
                ++found;
                break;
            }
        }
    }
    return found ? EXPR_CLASS_NAMES : EXPR_CLASS_NONE;
}

// The caller sets n, textlen and namelen first. The table pointers are overwritten without being
// freed, so a store that still owns tables has to go through expvars_free before.
short expvars_alloc(EXPRESSION_VARS* s)
{
    s->doubles = nullptr;
    s->shorts = nullptr;
    s->texts = nullptr;
    s->names = nullptr;
    if (s->n < 1) return EXPR_ERR_ALLOC;
    // Unsigned because the largest name table, 3 * 32767 * 32768 or about 3.2e9 characters,
    // exceeds a signed 32-bit int.
    const unsigned n = static_cast<unsigned>(s->n);
    double* d = static_cast<double*>(v_calloc(n, sizeof(double), TAG_DOUBLES));
    int16_t* sh = static_cast<int16_t*>(v_calloc(n, sizeof(int16_t), TAG_SHORTS));
    char16_t* t = nullptr;
    char16_t* nm = nullptr;
    bool ok = d && sh;
    if (ok && s->textlen >= 1) {
        t = static_cast<char16_t*>(v_calloc(n * (s->textlen + 1u), 2, TAG_TEXTS));
        ok = t != nullptr;
    }
    if (ok && s->namelen >= 1) {
        nm = static_cast<char16_t*>(v_calloc(3 * n * (s->namelen + 1u), 2, TAG_NAMES));
        ok = nm != nullptr;
    }
    // All or nothing: whatever was obtained is given back, and the store keeps the null pointers
    // set at the start.
    if (!ok) {
        if (d) v_free(d, TAG_DOUBLES);
        if (sh) v_free(sh, TAG_SHORTS);
        if (t) v_free(t, TAG_TEXTS);
        if (nm) v_free(nm, TAG_NAMES);
        return EXPR_ERR_ALLOC;
    }
    s->doubles = d;
    s->shorts = sh;
    s->texts = t;
    s->names = nm;
    _v_mem_check();
    return EXPR_OK;
}

// Frees the tables but not the store itself. The pointers are cleared, so a second call does
// nothing.
void expvars_free(EXPRESSION_VARS* s)
{
    if (!s) return;
    if (s->doubles) v_free(s->doubles, TAG_DOUBLES);
    if (s->shorts) v_free(s->shorts, TAG_SHORTS);
    if (s->texts) v_free(s->texts, TAG_TEXTS);
    if (s->names) v_free(s->names, TAG_NAMES);
    s->doubles = nullptr;
    s->shorts = nullptr;
    s->texts = nullptr;
    s->names = nullptr;
}

// Refuses a name that equals a function, while SINE is allowed beside SIN. The forbidden
// characters include all those that may end a name, so the end of a name in a text is unambiguous.
short expvars_validname(EXPRESSION_VARS* s, const char16_t* name)
{
    if (!name_shape_ok(s, name)) return 0;
    for (const Function& f : FUNCTIONS) {
        size_t i = 0;
        while (f.name[i] && f.name[i] == name[i]) ++i;
        if (f.name[i] == 0 && name[i] == 0) return 0;
    }
    for (const char16_t* c = name; *c; ++c)
        if (in_set(*c, NAME_FORBIDDEN)) return 0;
    return 1;
}

short expvars_existname(EXPRESSION_VARS* s, const char16_t* name)
{
    short kind, index;
    return lookup_name(s, name, &kind, &index) ? 1 : 0;
}

// A name must be unique across all three kinds, not just within its own. It gets the lowest number
// without a name in its region; the value already stored under that number is left as it is.
short expvars_setname(EXPRESSION_VARS* s, const char16_t* name, short kind, short* index)
{
    if (!expvars_validname(s, name) || expvars_existname(s, name)) return EXPR_ERR_NAME;
    int region = region_of(kind);
    if (region < 0) return EXPR_ERR_NAME;
    if (!have_names(s)) return EXPR_ERR_NO_SLOT;
    for (int i = 0; i < s->n; ++i) {
        char16_t* slot = name_slot(s, region * s->n + i);
        if (slot[0] != 0) continue;
        size_t n = text_length(name);
        std::memcpy(slot, name, n * 2);
        slot[n] = 0;
        if (index) *index = static_cast<short>(i);
        return EXPR_OK;
    }
    return EXPR_ERR_NO_SLOT;
}

short expvars_killname(EXPRESSION_VARS* s, const char16_t* name)
{
    if (!name_shape_ok(s, name)) return EXPR_ERR_NAME;
    short kind, index;
    if (!lookup_name(s, name, &kind, &index)) return EXPR_ERR_NO_NAME;
    int region = region_of(kind);
    // Clears the name alone. The value stays reachable by its number, and the next expvars_setname
    // of this kind may reuse the slot.
    std::memset(name_slot(s, region * s->n + index), 0, 2u * (s->namelen + 1));
    return EXPR_OK;
}

short expvars_getnumbyname(EXPRESSION_VARS* s, const char16_t* name, short* index, short* kind)
{
    if (!name_shape_ok(s, name)) return EXPR_ERR_NAME;
    short k, i;
    if (!lookup_name(s, name, &k, &i)) return EXPR_ERR_NO_NAME;
    if (index) *index = i;
    if (kind) *kind = k;
    return EXPR_OK;
}

// out needs room for namelen + 1 characters, because the whole slot is copied. A number without a
// name, or a store without names, gives an empty string and EXPR_OK.
short expvars_getnamebynum(EXPRESSION_VARS* s, char16_t* out, short kind, short index)
{
    if (out) out[0] = 0;
    if (!s || index < 0 || index >= s->n) return EXPR_ERR_VARIABLE;
    int region = region_of(kind);
    if (region < 0) return EXPR_ERR_KIND;
    if (!have_names(s) || !out) return EXPR_OK;
    std::memcpy(out, name_slot(s, region * s->n + index), 2u * (s->namelen + 1));
    out[s->namelen] = 0;
    return EXPR_OK;
}

// The kind of the name, not the store's current kind, decides which result member is read.
short expvars_setvaluebyname(EXPRESSION_VARS* s, const char16_t* name)
{
    if (!name_shape_ok(s, name)) return EXPR_ERR_NAME;
    short kind, index;
    if (!lookup_name(s, name, &kind, &index)) return EXPR_ERR_NO_NAME;
    return store_value(s, kind, index);
}

// Here the store's current kind chooses the table. After a successful expvars_evaluate it is the
// double kind, so the result can be stored directly.
short expvars_setvaluebynum(EXPRESSION_VARS* s, short index)
{
    return s ? store_value(s, s->kind, index) : EXPR_ERR_VARIABLE;
}

// Has no separate check of the name's shape: null, empty or overlong names are simply not found.
short expvars_getvaluebyname(EXPRESSION_VARS* s, const char16_t* name)
{
    short kind, index;
    if (!lookup_name(s, name, &kind, &index)) return EXPR_ERR_NO_NAME;
    return load_value(s, kind, index);
}

// The caller selects the table by setting the store's kind before the call.
short expvars_getvaluebynum(EXPRESSION_VARS* s, short index)
{
    return s ? load_value(s, s->kind, index) : EXPR_ERR_VARIABLE;
}

// Packs the store into one zeroed block: a header with n, textlen and namelen at bytes 4, 8 and
// 12, then the tables. The size is in bytes despite the character pointer, and the caller releases
// the block with expvars_imagefree.
char16_t* expvars_imageget(EXPRESSION_VARS* s, int32_t* size)
{
    if (size) *size = 0;
    if (!s || s->n < 1) return nullptr;
    size_t sizes[4];
    size_t total = EXPVARS_IMAGE_HEADER + block_sizes(s->n, s->textlen, s->namelen, sizes);
    unsigned char* image = static_cast<unsigned char*>(std::calloc(1, total));
    if (!image) return nullptr;
    int16_t header[3] = {s->n, s->textlen, s->namelen};
    std::memcpy(image + 4, &header[0], 2);
    std::memcpy(image + 8, &header[1], 2);
    std::memcpy(image + 12, &header[2], 2);
    const void* blocks[4] = {s->doubles, s->shorts, s->texts, s->names};
    size_t at = EXPVARS_IMAGE_HEADER;
    for (int b = 0; b < 4; ++b) {
        if (!sizes[b]) continue;
        // A missing table still takes up its space, filled with zeros, so the offsets follow from
        // the three header values alone.
        if (blocks[b]) std::memcpy(image + at, blocks[b], sizes[b]);
        at += sizes[b];
    }
    if (size) *size = static_cast<int32_t>(total);
    return reinterpret_cast<char16_t*>(image);
}

// Expects a complete image as built by expvars_imageget, since the table sizes come from its
// header and no length is passed.
short expvars_imageput(EXPRESSION_VARS* s, const char16_t* image)
{
    if (!s || !image) return EXPR_ERR_ALLOC;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(image);
    int16_t n, textlen, namelen;
    std::memcpy(&n, in + 4, 2);
    std::memcpy(&textlen, in + 8, 2);
    std::memcpy(&namelen, in + 12, 2);
    // Works on a copy so that a failed allocation leaves the store as it was. The copy also
    // carries over the fields that are not in the image.
    EXPRESSION_VARS fresh = *s;
    fresh.n = n;
    fresh.textlen = textlen;
    fresh.namelen = namelen;
    short err = expvars_alloc(&fresh);
    if (err != EXPR_OK) return err;
    size_t sizes[4];
    block_sizes(n, textlen, namelen, sizes);
    void* blocks[4] = {fresh.doubles, fresh.shorts, fresh.texts, fresh.names};
    size_t at = EXPVARS_IMAGE_HEADER;
    for (int b = 0; b < 4; ++b) {
        // A size of zero goes with a table that expvars_alloc does not create, so blocks[b] is not
        // null where the copy is made.
        if (!sizes[b]) continue;
        std::memcpy(blocks[b], in + at, sizes[b]);
        at += sizes[b];
    }
    *s = fresh;
    return EXPR_OK;
}

// Matches the calloc in expvars_imageget; images do not come from the tagged allocator, so v_free
// is not for them.
void expvars_imagefree(char16_t* image) { std::free(image); }
