/*
 * Checks the steps that make raw parameters fit for conversion: padding short lists with zeros to
 * the length a type needs, dropping lists whose own counts cannot be right, and replacing values
 * too large to calculate with. A dropped list is freed and left null, which marks the entity as
 * one to skip. A last test reads single digits from the status number. Each case works on a list
 * of one entity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "igesimport/iges/igs_reader.h"

namespace {

IgesEntity* one(int32_t type, const std::vector<double>& v, bool null_list = false, int32_t form = 0) {
    IgesEntity* head = nullptr;
    IgesEntity* e = igs_entity_new(&head);
    e->type = type;
    e->form = form;
    e->seq = 1;
    if (!null_list) {
        // Adding a value creates the list, and resetting the count then leaves it present but
        // empty. Padding can treat that differently from a null list, so both must be possible.
        if (v.empty()) param_list_add(0.0, &e->params), e->params[0] = 0;
        for (double x : v) param_list_add(x, &e->params);
    }
    return e;
}

int32_t padded(int32_t type, const std::vector<double>& v, bool null_list = false, int32_t form = 0) {
    IgesEntity* e = one(type, v, null_list, form);
    igs_pad_parameters(e);
    // -1 stands for a list that is still null, as opposed to 0 for an empty one. It also keeps the
    // loop below from touching a null pointer.
    int32_t n = e->params ? param_count(e->params) : -1;
    // Every added value is 0; the given ones are kept.
    for (int32_t i = 1; i <= n; ++i)
        EXPECT_EQ(e->params[i], i <= int32_t(v.size()) ? v[size_t(i - 1)] : 0.0) << type;
    igs_free_entities(&e);
    return n;
}

TEST(Pad, CountsEachTypeNeeds) {
    // Needed lengths often depend on values in the list. A 102 with N = 3 needs 1 + 3 = 4. A 106
    // with two points needs 3 + 2 * 2, 2 + 2 * 3 or 2 + 2 * 6 values, depending on its first
    // value. A 126 with 3 and 3 needs 6 + 8 knots + 4 weights + 12 coordinates + 5 = 35. Where
    // such a count is missing altogether, as in a null 102 or 126, nothing is added.
    const struct {
        int32_t type;
        std::vector<double> values;
        bool null_list;
        int32_t want;   // -1: list stays null
    } rows[] = {
        {100, {1, 2}, false, 7},       {100, {}, true, 7},          {104, {}, true, 11},
        {108, {1}, false, 9},          {110, {1, 2, 3}, false, 6},  {116, {}, true, 4},
        {124, {1}, false, 12},         {124, {}, true, 12},         {102, {3, 11}, false, 4},
        {102, {}, true, -1},           {106, {1, 2}, false, 7},     {106, {2, 2}, false, 8},
        {106, {3, 2}, false, 14},      {112, {3, 1, 3, 1}, false, 30},
        {114, {3, 1, 0, 0}, false, 48 + 6}, {118, {1}, false, 4}, {118, {}, true, -1},
        {122, {1, 2}, false, 4},       {126, {3, 3}, false, 35},   {126, {}, true, -1},
        {128, {1, 1, 1, 1}, false, 4 * 4 + 4 + 17},
        {308, {0, 0}, false, 2},       {308, {}, true, 2},          {308, {0, 3, 5}, false, 5},
        {110, {1, 2, 3, 4, 5, 6, 7, 8}, false, 8},                   // longer lists are kept
        {314, {1}, false, 1},          {200007, {5}, false, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(padded(r.type, r.values, r.null_list), r.want) << r.type;
}

TEST(Pad, DamagedCountsSkipTheEntity) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Padding must not trust these counts: some are negative or not finite, and 1e5 by 1e5 poles
    // would need far more values than 32 bits can count. In the second group the members must
    // already be present. A 212 with 2 notes needs 1 + 2 * 11 = 23 values and has 12, so it is
    // dropped, not filled with zeros.
    const struct {
        int32_t type;
        int32_t form;
        std::vector<double> values;
    } rows[] = {
        {114, 0, {3, 1, 1e6, 1e6}},   {114, 0, {3, 1, -1, 2}},  {126, 0, {nan, 3}},
        {126, 0, {inf, 3}},           {102, 0, {2e9}},          {106, 0, {1, -4}},
        {128, 0, {1e5, 1e5, 3, 3}},   {308, 0, {0, 1e9, 5}},    {112, 0, {3, 1, 3, 1e12}},
        // member counts the conversion loops over
        {212, 0, {2, 5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {214, 0, {3, 1, 1, 0, 0, 0, 1, 1}},
        {402, 1, {5, 11, 13}},        {402, 3, {4, 0, 11}},    {402, 9, {1, 3, 11, 13}},
        {404, 0, {2, 11, 0, 0}},      {404, 0, {1, 11, 0, 0, 3, 21}}, {406, 1, {-2, 1}},
        {406, 1, {3, 1, 2}},          {320, 0, {0, 4, 1}},     {212, 0, {-1}},
    };
    for (const auto& r : rows) {
        IgesEntity* e = one(r.type, r.values, false, r.form);
        igs_pad_parameters(e);
        EXPECT_EQ(e->params, nullptr) << r.type << " form " << r.form;
        igs_free_entities(&e);
    }
    // Sound counts of the same types are left alone.
    const struct {
        int32_t type;
        int32_t form;
        std::vector<double> values;
    } good[] = {
        {212, 0, {1, 5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}}, {214, 0, {1, 1, 1, 0, 0, 0, 1, 1}},
        {402, 1, {2, 11, 13}}, {402, 3, {1, 0, 11}}, {402, 9, {1, 1, 11, 13}},
        {404, 1, {1, 11, 0, 0, 1, 21}}, {406, 1, {2, 1, 2}}, {406, 15, {-2}}, {320, 0, {0, 1, 1}},
    };
    for (const auto& r : good) {
        IgesEntity* e = one(r.type, r.values, false, r.form);
        igs_pad_parameters(e);
        EXPECT_EQ(param_count(e->params), int32_t(r.values.size())) << r.type << " form " << r.form;
        igs_free_entities(&e);
    }
}

TEST(Clamp, HugeValuesBecomeLargeFiniteOnes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    IgesEntity* e = one(110, {1, inf, -inf, max, -max, std::nextafter(max, 0.0), std::nan("")});
    // The result is 0 when something was replaced and 1 when nothing was, so the second call below
    // returns 1.
    EXPECT_EQ(igs_clamp_parameters(e), 0);
    EXPECT_EQ(e->params[1], 1);
    EXPECT_EQ(e->params[2], 1.7976931348623156e305);
    EXPECT_EQ(e->params[3], -1.7976931348623156e305);
    EXPECT_EQ(e->params[4], 1.7976931348623156e305);
    EXPECT_EQ(e->params[5], -1.7976931348623156e305);
    // The largest double is replaced, but the one just below it is kept, so the limit is exact.
    EXPECT_EQ(e->params[6], std::nextafter(max, 0.0));
    EXPECT_EQ(e->params[7], 0.0);
    EXPECT_EQ(igs_clamp_parameters(e), 1);
    igs_free_entities(&e);
    // An entity of type 0 is passed over, and its infinity stays.
    IgesEntity* zero = one(0, {inf});
    EXPECT_EQ(igs_clamp_parameters(zero), 1);
    EXPECT_EQ(zero->params[1], inf);
    igs_free_entities(&zero);
    IgesEntity* none = one(110, {}, true);
    EXPECT_EQ(igs_clamp_parameters(none), 1);
    igs_free_entities(&none);
}

TEST(StatusDigit, DigitsFromTheLeft) {
    // The status is read as eight digits with leading zeros, so 10501 is 00010501: digit 4 is 1
    // and digit 6 is 5. The sign and any digits beyond eight are ignored, so 912345678 starts with
    // 1. A position outside 1 to 8 gives 0.
    const struct {
        int32_t status;
        int k;
        int digit;
    } rows[] = {{10501, 4, 1}, {10501, 6, 5}, {10501, 8, 1}, {10501, 2, 0}, {1000000, 2, 1},
                {12345678, 1, 1}, {12345678, 8, 8}, {0, 5, 0}, {10501, 0, 0}, {10501, 9, 0},
                {-10501, 6, 5}, {912345678, 1, 1}};
    for (const auto& r : rows) EXPECT_EQ(igs_status_digit(r.status, r.k), r.digit) << r.status << " " << r.k;
}

}  // namespace
