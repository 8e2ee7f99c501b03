// Expression evaluator: arithmetic on 16-bit text (numbers, + - * / ^,
// comparisons, parentheses, functions in degrees) with an optional store of
// numbered and named variables (#n doubles, %n 16-bit values, $n texts).
// One evaluation at a time: the working state is process-global.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/VLIST.h"

// Result codes.
constexpr short EXPR_OK = 0;
constexpr short EXPR_ERR_SYNTAX = 1;       // also more pending values than a level holds
constexpr short EXPR_ERR_TAN = 3;
constexpr short EXPR_ERR_SQRT = 4;
constexpr short EXPR_ERR_DOMAIN = 5;       // LOG, LOGT, ASIN, ACOS
constexpr short EXPR_ERR_UNKNOWN = 6;
constexpr short EXPR_ERR_PARENTHESES = 7;
constexpr short EXPR_ERR_DIVISION = 8;
constexpr short EXPR_ERR_VARIABLE = 9;
constexpr short EXPR_ERR_TOO_LONG = 10;
constexpr short EXPR_ERR_NAME = 11;
constexpr short EXPR_ERR_ALLOC = 12;
constexpr short EXPR_ERR_NO_SLOT = 13;
constexpr short EXPR_ERR_NO_NAME = 14;
constexpr short EXPR_ERR_KIND = 15;

// Kinds of variables and of the result area.
constexpr short EXPVARS_KIND_NONE = 0;
constexpr short EXPVARS_KIND_DOUBLE = '#';  // 35
constexpr short EXPVARS_KIND_TEXT = '$';    // 36
constexpr short EXPVARS_KIND_SHORT = '%';   // 37

// Longest expression, in characters, before and after substitution.
constexpr int EXPR_MAX_TEXT = 254;
// Characters of the result area's text, terminator included.
constexpr int EXPVARS_RESULT_CHARS = 256;

// Classes of expvars_analyse.
constexpr short EXPR_CLASS_NUMBER = 1;
constexpr short EXPR_CLASS_EXPRESSION = 2;
constexpr short EXPR_CLASS_NAMES = 3;
constexpr short EXPR_CLASS_NONE = 4;

// The host allocates the store and sets n, textlen and namelen before
// expvars_alloc.
struct EXPRESSION_VARS {
    int16_t n;               // 0: variables of each kind
    double* doubles;         // 4: #0 .. #n-1
    int16_t* shorts;         // 8: %0 .. %n-1
    int16_t textlen;         // 12: longest text; below 1 no texts
    char16_t* texts;         // 16: n slots of textlen + 1
    int16_t namelen;         // 20: longest name; below 1 no names
    char16_t* names;         // 24: 3n slots of namelen + 1 (#, then %, then $)
    int16_t kind;            // 28: of the result area
    union {                  // 32: the result area
        double d;
        int16_t s;
        char16_t text[EXPVARS_RESULT_CHARS];
    } result;
};
static_assert(offsetof(EXPRESSION_VARS, n) == 0, "EXPRESSION_VARS layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(EXPRESSION_VARS, doubles) == 4, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, shorts) == 8, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, textlen) == 12, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, texts) == 16, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, namelen) == 20, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, names) == 24, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, kind) == 28, "EXPRESSION_VARS layout");
static_assert(offsetof(EXPRESSION_VARS, result) == 32, "EXPRESSION_VARS layout");
#endif

// Header bytes of a store image.
constexpr int EXPVARS_IMAGE_HEADER = 16;

short expvars_evaluate(EXPRESSION_VARS* store, const char16_t* text, double* value);
short expvars_analyse(EXPRESSION_VARS* store, const char16_t* text, VLST* names);
short expvars_alloc(EXPRESSION_VARS* store);
void expvars_free(EXPRESSION_VARS* store);
short expvars_setname(EXPRESSION_VARS* store, const char16_t* name, short kind, short* index);
short expvars_killname(EXPRESSION_VARS* store, const char16_t* name);
short expvars_existname(EXPRESSION_VARS* store, const char16_t* name);
short expvars_validname(EXPRESSION_VARS* store, const char16_t* name);
short expvars_getnumbyname(EXPRESSION_VARS* store, const char16_t* name, short* index,
                           short* kind);
// out holds namelen + 1 characters.
short expvars_getnamebynum(EXPRESSION_VARS* store, char16_t* out, short kind, short index);
short expvars_setvaluebyname(EXPRESSION_VARS* store, const char16_t* name);
short expvars_setvaluebynum(EXPRESSION_VARS* store, short index);
short expvars_getvaluebyname(EXPRESSION_VARS* store, const char16_t* name);
short expvars_getvaluebynum(EXPRESSION_VARS* store, short index);
char16_t* expvars_imageget(EXPRESSION_VARS* store, int32_t* size);
short expvars_imageput(EXPRESSION_VARS* store, const char16_t* image);
void expvars_imagefree(char16_t* image);
