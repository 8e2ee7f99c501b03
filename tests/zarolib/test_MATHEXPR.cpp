/*
 * Checks the expression evaluator and the variable store it can read from. Tables of cases go
 * through one helper that compares the returned code and then either the value or the untouched
 * output. Tests of the bare language pass a null store, while the fixture allocates a small store
 * with three slots each of doubles (#), shorts (%) and texts ($) and fills it with values the
 * later expectations rely on. The store's sizes must be set before expvars_alloc, and what it
 * allocates is released with expvars_free. The remaining tests cover names, values, the flat image
 * of a store and the classification of texts.
 */
#include "zarolib/MATHEXPR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Case {
    const char16_t* text;
    short code;
    double value;  // checked only for code 0
};

void run(const Case* cases, size_t n, EXPRESSION_VARS* store)
{
    for (size_t i = 0; i < n; ++i) {
        // A value that no case expects, so a write on a failed evaluation is noticed.
        double v = -12345.0;
        short code = expvars_evaluate(store, cases[i].text, &v);
        std::u16string t(cases[i].text);
        // Each UTF-16 unit is cut down to a char. That is enough for the ASCII cases and serves
        // only the failure messages.
        std::string narrow(t.begin(), t.end());
        EXPECT_EQ(code, cases[i].code) << narrow;
        if (cases[i].code == 0) EXPECT_NEAR(v, cases[i].value, 1e-9) << narrow;
        else EXPECT_EQ(v, -12345.0) << narrow;  // nothing written on failure
    }
}

TEST(Evaluate, Language)
{
    // Some rules the rows fix: powers group from the left, so 2^3^2 is 8^2 = 64; a leading minus
    // applies after the power, so -2^2 is -4; a sign directly after an operator is refused. Angles
    // are in degrees, function names ignore case and need no parentheses, and INT rounds down.
    // Equality has a tolerance: 1 equals 1.00005 but not 1.0002.
    const Case cases[] = {
        {u"2+3*4", 0, 14},        {u"(2+3)*4", 0, 20},      {u"2^3^2", 0, 64},
        {u"-2^2", 0, -4},         {u"2*-3", 1, 0},          {u"", 0, 0},
        {u"  7 - 2 ", 0, 5},      {u"SIN30", 0, 0.5},       {u"SIN(30)", 0, 0.5},
        {u"sin30", 0, 0.5},       {u"ATAN1", 0, 45},        {u"ATN1", 0, 45},
        {u"DEG(RAD(90))", 0, 90}, {u"SQRT16+SQR(9)", 0, 7}, {u"ABS(-3)", 0, 3},
        {u"SGN(-3)", 0, -1},      {u"SGN0", 0, 0},          {u"INT(-2.5)", 0, -3},
        {u"ASIN1", 0, 90},        {u"ACOS1", 0, 0},         {u"EXP0", 0, 1},
        {u"LOGT100", 0, 2},       {u"LOG(EXP(2))", 0, 2},   {u"COS60", 0, 0.5},
        {u"TAN45", 0, 1},         {u"1.2.3", 0, 1.5},       {u".5+1", 0, 1.5},
        {u"(-2)^3", 0, -8},       {u"(-2)^2", 0, 4},        {u"(-2)^1", 0, 2},
        {u"0^5", 0, 0},           {u"10/4", 0, 2.5},        {u"8-2-1", 0, 5},
        {u"1<=2", 0, 1},          {u"2>=1", 0, 1},          {u"1=<0", 0, 0},
        {u"2=>3", 0, 0},          {u"1==1.00005", 0, 1},    {u"1!=1.0002", 0, 1},
        {u"1=!1", 0, 0},          {u"1<2", 0, 1},           {u"3>4", 0, 0},
        {u"1+1<3", 0, 1},         {u"((((1))))", 0, 1},
        // Errors.
        {u"1=2", 1, 0},           {u"1!2", 1, 0},           {u"1/0", 8, 0},
        {u"SQRT(-4)", 4, 0},      {u"LOG0", 5, 0},          {u"LOGT(-1)", 5, 0},
        {u"ASIN2", 5, 0},         {u"TAN90", 3, 0},         {u"FOO", 6, 0},
        {u"1+2&", 6, 0},          {u"(1+2", 7, 0},          {u"1+2)", 7, 0},
        {u"#0", 9, 0},            {u"%1", 9, 0},            {u"$0", 6, 0},
        // The last failure's code is the result.
        {u"SQRT(-1)+1/0+1", 8, 0},
    };
    run(cases, sizeof cases / sizeof cases[0], nullptr);
}

TEST(Evaluate, BoundedStacksAndTexts)
{
    // The second row runs through all precedence levels: SIN30 is 0.5, 4^0.5 is 2, 3*2 is 6, 2+6
    // is 8, and 1<8 gives 1. Parentheses open a new level, which is why SIN(SQRT(4)) fits where
    // SINSINSIN0 does not.
    const Case cases[] = {
        // Five pending values on one level fit, a sixth is refused.
        {u"1+2*3^SIN(SQRT(4))", 0, 1 + 2 * std::pow(3.0, std::sin(2.0 * 3.141592653589793 / 180.0))},
        {u"1<2+3*4^SIN30", 0, 1},
        {u"SINSINSINSINSINSIN0", 1, 0},
        {u"1+2*3^SINSINSIN0", 1, 0},
    };
    run(cases, sizeof cases / sizeof cases[0], nullptr);
    // Deep parentheses are fine: each level has its own stacks.
    std::u16string deep(100, u'(');
    deep += u"1";
    deep += std::u16string(100, u')');
    double v = 0;
    EXPECT_EQ(expvars_evaluate(nullptr, deep.c_str(), &v), 0);
    EXPECT_EQ(v, 1.0);
    // Exactly the longest text accepted: a digit padded with blanks. Blanks count towards the
    // length, so one more is an error although the expression is still just 3.
    std::u16string longest(EXPR_MAX_TEXT, u' ');
    longest[0] = u'3';
    EXPECT_EQ(expvars_evaluate(nullptr, longest.c_str(), &v), 0);
    EXPECT_EQ(v, 3.0);
    longest += u' ';
    EXPECT_EQ(expvars_evaluate(nullptr, longest.c_str(), &v), EXPR_ERR_TOO_LONG);
}

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives every member a defined value before the sizes are set. TearDown also runs when an
        // ASSERT ends SetUp early, and it passes the struct to expvars_free.
        std::memset(&s, 0, sizeof s);
        s.n = 3;
        s.textlen = 8;
        // Lengths exclude the terminator: a text occupies 9 characters and a name 7.
        s.namelen = 6;
        ASSERT_EQ(expvars_alloc(&s), 0);
        s.doubles[0] = 1.5;
        s.shorts[1] = 7;
        short idx = -1;
        // Each kind numbers its slots separately and a new name takes the first one free. So len
        // and cnt both get 0 and wid gets 1, which ties len to the 1.5 and wid to the 7 set above.
        ASSERT_EQ(expvars_setname(&s, u"len", '#', &idx), 0);
        EXPECT_EQ(idx, 0);
        ASSERT_EQ(expvars_setname(&s, u"cnt", '%', &idx), 0);
        EXPECT_EQ(idx, 0);
        ASSERT_EQ(expvars_setname(&s, u"wid", '%', &idx), 0);
        EXPECT_EQ(idx, 1);
        ASSERT_EQ(expvars_setname(&s, u"expr", '$', &idx), 0);
        std::u16string t = u"#0*2";
        // Copies the terminator as well, at two bytes per character.
        std::memcpy(s.texts, t.c_str(), (t.size() + 1) * 2);
    }
    void TearDown() override { expvars_free(&s); }
    EXPRESSION_VARS s;
};

TEST_F(Store, VariablesAndNames)
{
    // With len = 1.5, wid = 7 and text 0 holding #0*2, $0+1 is 3+1 = 4 and expr+wid is 3+7 = 10.
    // Unlike function names, variable names are case-sensitive, and len is not recognised inside
    // len2. An index from 3 on is out of range.
    const Case cases[] = {
        {u"#0+%1", 0, 8.5},   {u"#3", 9, 0},       {u"#2.7", 0, 0},
        {u"len*2", 0, 3},     {u"wid+len", 0, 8.5}, {u"LEN", 6, 0},     {u"len2", 6, 0},
        {u"$0+1", 0, 4},      {u"expr+wid", 0, 10}, {u"$7", 9, 0},      {u"$", 6, 0},
    };
    run(cases, sizeof cases / sizeof cases[0], &s);
    double v;
    EXPECT_EQ(expvars_evaluate(&s, u"len+1", &v), 0);
    // The result is also left in the store, with kind telling which member of it is valid; a
    // failed evaluation resets kind.
    EXPECT_EQ(s.kind, EXPVARS_KIND_DOUBLE);
    EXPECT_EQ(s.result.d, 2.5);
    EXPECT_EQ(expvars_evaluate(&s, u"1/0", &v), 8);
    EXPECT_EQ(s.kind, EXPVARS_KIND_NONE);
}

TEST_F(Store, SubstitutionBeyondTheLimitIsAnError)
{
    // Each "$0" grows by the text's length; the bound holds, no overrun.
    std::u16string t = u"12345678";
    // The text fills all 8 characters allowed. The input below has 80*3+1 = 241 characters and
    // grows to at least 80*9+1 = 721 when each $0 is replaced.
    std::memcpy(s.texts, t.c_str(), (t.size() + 1) * 2);
    std::u16string many;
    for (int i = 0; i < 80; ++i) many += u"$0+";
    many += u"1";
    double v;
    EXPECT_EQ(expvars_evaluate(&s, many.c_str(), &v), EXPR_ERR_TOO_LONG);
    // A name whose replacement holds it again ends.
    short idx;
    // The name 0 gets double slot 1 because len holds slot 0. It then takes precedence over the
    // digit, so 0+1 is 4+1 = 5.
    EXPECT_EQ(expvars_setname(&s, u"0", '#', &idx), 0);
    EXPECT_EQ(idx, 1);
    s.doubles[1] = 4.0;
    EXPECT_EQ(expvars_evaluate(&s, u"0+1", &v), 0);
    EXPECT_EQ(v, 5.0);
}

TEST_F(Store, NameOperations)
{
    short idx = -1, kind = 0;
    EXPECT_EQ(expvars_setname(&s, u"len", '#', &idx), EXPR_ERR_NAME);    // exists
    // Refused in turn: an operator inside the name, a function's name, 7 characters where 6 are
    // allowed, and an unknown kind.
    EXPECT_EQ(expvars_setname(&s, u"a+b", '#', &idx), EXPR_ERR_NAME);
    EXPECT_EQ(expvars_setname(&s, u"SIN", '#', &idx), EXPR_ERR_NAME);
    EXPECT_EQ(expvars_setname(&s, u"toolong", '#', &idx), EXPR_ERR_NAME);
    EXPECT_EQ(expvars_setname(&s, u"ok", 'x', &idx), EXPR_ERR_NAME);
    // cnt and wid hold slots 0 and 1, so k3 takes the last short slot and k4 finds none.
    EXPECT_EQ(expvars_setname(&s, u"k3", '%', &idx), 0);
    EXPECT_EQ(expvars_setname(&s, u"k4", '%', &idx), EXPR_ERR_NO_SLOT);
    EXPECT_EQ(expvars_validname(&s, u""), 0);
    EXPECT_EQ(expvars_validname(&s, u"x\u00F3"), 0);
    EXPECT_EQ(expvars_validname(&s, u"abc"), 1);
    EXPECT_EQ(expvars_existname(&s, u"wid"), 1);
    EXPECT_EQ(expvars_getnumbyname(&s, u"wid", &idx, &kind), 0);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(kind, '%');
    EXPECT_EQ(expvars_getnumbyname(&s, u"nope", &idx, &kind), EXPR_ERR_NO_NAME);
    EXPECT_EQ(expvars_getnumbyname(&s, u"", &idx, &kind), EXPR_ERR_NAME);
    char16_t out[7];
    EXPECT_EQ(expvars_getnamebynum(&s, out, '$', 0), 0);
    EXPECT_EQ(std::u16string(out), u"expr");
    // Index 3 is past the last slot; the output is set to an empty string, so the earlier name
    // does not remain in it.
    EXPECT_EQ(expvars_getnamebynum(&s, out, '$', 3), EXPR_ERR_VARIABLE);
    EXPECT_EQ(std::u16string(out), u"");
    EXPECT_EQ(expvars_getnamebynum(&s, out, 'q', 0), EXPR_ERR_KIND);
    EXPECT_EQ(expvars_killname(&s, u"wid"), 0);
    EXPECT_EQ(expvars_existname(&s, u"wid"), 0);
    EXPECT_EQ(expvars_killname(&s, u"wid"), EXPR_ERR_NO_NAME);
}

TEST_F(Store, Values)
{
    s.kind = '$';
    std::u16string t = u"abc";
    std::memcpy(s.result.text, t.c_str(), 8);
    EXPECT_EQ(expvars_setvaluebynum(&s, 2), 0);
    // Texts lie at a fixed stride of textlen + 1 = 9 characters, so text 2 starts at 18.
    EXPECT_EQ(std::u16string(s.texts + 2 * 9), u"abc");
    std::u16string longer = u"123456789";
    // Nine characters plus terminator make 20 bytes, one character more than a slot takes.
    std::memcpy(s.result.text, longer.c_str(), 20);
    EXPECT_EQ(expvars_setvaluebynum(&s, 1), EXPR_ERR_TOO_LONG);
    EXPECT_EQ(s.texts[9], 0);  // unchanged
    EXPECT_EQ(expvars_setvaluebynum(&s, 3), EXPR_ERR_VARIABLE);
    s.kind = 'z';
    EXPECT_EQ(expvars_setvaluebynum(&s, 0), EXPR_ERR_KIND);
    s.result.s = 42;
    // By name, the kind comes from the name itself, so the invalid 'z' left in the store does not
    // matter here. Access by number relies on the kind already set.
    EXPECT_EQ(expvars_setvaluebyname(&s, u"cnt"), 0);
    EXPECT_EQ(s.shorts[0], 42);
    EXPECT_EQ(expvars_getvaluebyname(&s, u"len"), 0);
    EXPECT_EQ(s.kind, '#');
    EXPECT_EQ(s.result.d, 1.5);
    EXPECT_EQ(expvars_getvaluebynum(&s, 1), 0);  // kind stays '#'
    EXPECT_EQ(s.result.d, 0.0);
    EXPECT_EQ(expvars_getvaluebyname(&s, u"zz"), EXPR_ERR_NO_NAME);
}

TEST_F(Store, ImageRoundTrip)
{
    int32_t size = 0;
    // The size is in bytes with two per character: the texts take 3*9*2 = 54 and the names 9*7*2 =
    // 126, 226 in total with the header and numbers.
    char16_t* image = expvars_imageget(&s, &size);
    ASSERT_NE(image, nullptr);
    // Header, 3 doubles, 3 shorts, 3 texts of 9, 9 names of 7 characters.
    EXPECT_EQ(size, 16 + 24 + 6 + 54 + 126);
    EXPRESSION_VARS t;
    std::memset(&t, 0, sizeof t);
    ASSERT_EQ(expvars_imageput(&t, image), 0);
    // Released before t is examined, so t must hold its own copies; it also needs its own
    // expvars_free.
    expvars_imagefree(image);
    EXPECT_EQ(t.n, 3);
    EXPECT_EQ(t.doubles[0], 1.5);
    EXPECT_EQ(t.shorts[1], 7);
    EXPECT_EQ(std::u16string(t.texts), u"#0*2");
    EXPECT_EQ(expvars_existname(&t, u"expr"), 1);
    double v;
    EXPECT_EQ(expvars_evaluate(&t, u"expr+wid", &v), 0);
    EXPECT_EQ(v, 10.0);
    expvars_free(&t);
}

TEST(Alloc, Failures)
{
    EXPRESSION_VARS s;
    std::memset(&s, 0, sizeof s);
    s.n = 0;
    EXPECT_EQ(expvars_alloc(&s), EXPR_ERR_ALLOC);
    EXPECT_EQ(s.doubles, nullptr);
}

TEST_F(Store, Analyse)
{
    VLST names;
    // One element holds a whole name with its terminator, 2*(6+1) = 14 bytes.
    VLST_init(&names, 2 * (s.namelen + 1), 4);
    EXPECT_EQ(expvars_analyse(&s, u"   -12.5", &names), EXPR_CLASS_NUMBER);
    EXPECT_EQ(expvars_analyse(&s, u"", &names), EXPR_CLASS_NUMBER);
    // This text can be evaluated, but it is not a single number, so it counts as an expression.
    EXPECT_EQ(expvars_analyse(&s, u"1.2.3", &names), EXPR_CLASS_EXPRESSION);
    EXPECT_EQ(expvars_analyse(&s, u"2*3", &names), EXPR_CLASS_EXPRESSION);
    EXPECT_EQ(expvars_analyse(&s, u"2*&", &names), EXPR_CLASS_NONE);
    short idx;
    ASSERT_EQ(expvars_setname(&s, u"LEN2", '#', &idx), 0);
    // The text cannot be evaluated, but it contains a known name. The search ignores case, unlike
    // evaluation, and the list receives the name as stored, LEN2.
    EXPECT_EQ(expvars_analyse(&s, u"len2 & 1", &names), EXPR_CLASS_NAMES);
    char16_t found[7];
    ASSERT_EQ(VLST_get(&names, 1, found), 1);
    EXPECT_EQ(std::u16string(found), u"LEN2");
    VLST_free(&names);
}

}  // namespace
