// A fresh model database for each test.
#pragma once
#include <gtest/gtest.h>

#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/units.h"

// Sets the unit factor to 1.0 and initialises the global tables before a test, then frees them
// afterwards, so row numbers and counts do not carry over between tests.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit_factor = 1.0;
        db_Init_Tables();
    }
    void TearDown() override { db_Free_Tables(); }

    static const ElementHeader* hdr(int16_t type, int32_t row) { return db_Get_Header(type, row); }
    // The cast is unchecked: Rec has to be the record type stored in that table.
    template <typename Rec>
    static Rec* rec(int16_t type, int32_t row) { return static_cast<Rec*>(db_row(type, row)); }
    static int32_t confirmed(int16_t type) { return db_types[type].confirmed; }
    static int32_t rows(int16_t type) { return db_types[type].row_count; }
    // A confirmed point.
    static int32_t point(double x, double y, double z)
    {
        int32_t r = db_Create_Point_Tmp(x, y, z, nullptr);
        db_Confirm_All_Tmp();
        return r;
    }
};
