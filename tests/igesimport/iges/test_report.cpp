/*
 * Checks the report that an import writes: its file name, the global data, the entity statistics,
 * the element counts, the unit names and the list of what the input file lacked. No IGES file is
 * read. The tests fill the shared counters, the model tables or igs_read_completeness by hand,
 * call report_write and search the written text for the expected pieces. The two ReportName tests
 * call plain functions and do without the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "igesimport/iges/igs_report.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/mesfile.h"

namespace {

// A missing file gives an empty string, on which a check that something is absent would pass. That
// is why the tests first assert that report_write returned 1.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The counters and the completeness record are global and would carry over from one test to the
// next, so they are cleared before each.
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing message file
        // shows up as just that and not as a string of wrong texts.
        ASSERT_EQ(load_mess((std::string(ZARO_RUNTIME_DIR) + "/interfac.mes").c_str()), MES_LOAD_OK);
        report_reset_statistics();
        report_reset_unconverted();
        igs_completeness_reset();
    }
    void TearDown() override
    {
        // The tests write to this record directly, so it is cleared again for whatever runs next
        // in the process.
        igs_completeness_reset();
        mes_release();
    }
};

}  // namespace

// The last extension is replaced by .doc, or .doc is added where there is none. Both kinds of
// slash end the directory part, and a name that is nothing but an extension, .wkf, becomes .doc.
// An output already ending in .doc, in either case, gets a second one, as the report would
// otherwise overwrite the model.
TEST(ReportName, OnlyTheFileNamesExtensionChanges)
{
    struct Case {
        const char* output;
        const char* report;
    } const cases[] = {
        {"/data/out.old/model", "/data/out.old/model.doc"},   // a point in the directory only
        {"C:\\out.old\\model", "C:\\out.old\\model.doc"},
        {"/data/model.wkf", "/data/model.doc"},
        {"m.x.wkf", "m.x.doc"},                               // the last extension only
        {"model", "model.doc"},
        {"/a.b/.wkf", "/a.b/.doc"},
        {"out/model.DOC", "out/model.DOC.doc"},               // never the model file itself
    };
    for (const Case& c : cases) EXPECT_EQ(report_file_name(c.output), c.report) << c.output;
}

// Several flags share a version, such as 4 and 5 for 3.0. Flag 0 means no version, while flags
// past the end of the table and negative ones give 5.1.
TEST(ReportName, IgesVersionNumbers)
{
    const struct {
        int flag;
        double version;
    } cases[] = {{0, 0.0}, {1, 1.0}, {2, 1.0}, {3, 2.0}, {4, 3.0}, {5, 3.0},
                 {6, 4.0}, {7, 4.0}, {8, 5.1}, {11, 5.1}, {-3, 5.1}};
    for (const auto& c : cases) EXPECT_EQ(report_iges_version(c.flag), c.version) << c.flag;
}

TEST_F(Report, StatisticsRowsAndFormTables)
{
    // Forms 11 to 13 share one row, so these two calls give a count of 2 under 11-13, and form 63
    // brings the total of type 106 to 3.
    igs_statistics_count(106, 12);
    igs_statistics_count(106, 12);
    igs_statistics_count(106, 63);
    // Types 5001 and 6000 fall in the same range and are added up in a single row, 5001-9999.
    igs_statistics_count(5001, 0);
    igs_statistics_count(6000, 0);
    igs_statistics_count(402, 7);
    igs_statistics_count(101, 0);   // a type without a label
    // Everything not set below is null or 0; the empty "File name: " line shows that a null string
    // is printed as nothing.
    IgesGlobal g{};
    g.param_delim = ',';
    g.record_delim = ';';
    // The trailing blanks and the line end are expected to be gone in the report. The cast is
    // sound only as long as the report just reads the text, since a literal must not be written
    // to.
    g.start_text = const_cast<char*>("Start text  \r\n");
    g.iges_version = 7;
    const std::string path = ::testing::TempDir() + "/report_stats.doc";
    ASSERT_EQ(report_write(path.c_str(), &g), 1);
    const std::string doc = read_file(path);
    // Laid out by hand: 10-column fields, forms in 15-column count fields.
    const char* expected[] = {
        "                                IGES import report\n"
        "                               -------------------\n\n",
        "Start section: Start text\n",
        "Parameter delimiter: ,\n",
        "File name: \n",
        "IGES version: VER 4.0\n",
        "Type      Form      Count     Name\n"
        "101                 1         Other entity\n"
        "106                 3         Copious data\n"
        "          11-13     2              Linear path\n"
        "          63        1              Simple closed planar curve\n",
        "402                 1         Associativity instance\n"
        "          7         1              Group without back pointers\n",
        "5001-9999           2         Implementor-defined entity\n",
    };
    // Each block is looked up by itself, so neither the order of the blocks nor the text between
    // them is fixed here.
    for (const char* e : expected) EXPECT_NE(doc.find(e), std::string::npos) << e << "\n" << doc;
    EXPECT_EQ(doc.find("\n5001 "), std::string::npos);
    // Without any unconverted entity the whole section is left out, heading included.
    EXPECT_EQ(doc.find("Entities left unconverted"), std::string::npos);
}

TEST_F(Report, ElementCountsAndSizes)
{
    db_Init_Tables();
    const int32_t a = db_Create_Point(0, 0, 0, nullptr);
    const int32_t b = db_Create_Point(1, 0, 0, nullptr);
    db_Create_Point(2, 0, 0, nullptr);
    // State 0 makes the second point count as not kept. With the third left out as dependent, that
    // gives 2 in total, 1 kept and 1 not.
    hdr_set_state(db_Get_Header(DB_POINT, b), 0);
    db_Get_Header(DB_POINT, 2)->flags |= HDR_DEPENDENT;   // not counted
    int32_t total, kept, not_kept;
    report_count_elements(DB_POINT, &total, &kept, &not_kept);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(not_kept, 1);
    (void)a;
    // The array is indexed by the type number less 100, so type 126 is at index 26.
    report_unconverted[126 - 100] = 4;
    const std::string path = ::testing::TempDir() + "/report_elements.doc";
    // A null global section is accepted. The report has to be written before db_Free_Tables(),
    // because the element counts come from the tables.
    ASSERT_EQ(report_write(path.c_str(), nullptr), 1);
    db_Free_Tables();
    // Only the labels are checked, not the sizes, so the report can stand in for the two measured
    // files as well.
    ASSERT_EQ(report_append_sizes(path.c_str(), path.c_str(), path.c_str()), 1);
    const std::string doc = read_file(path);
    EXPECT_NE(doc.find("Name                Kept      Not kept  Count\n"
                       "Points              1         1         2\n\n\n"),
              std::string::npos)
        << doc;
    EXPECT_EQ(doc.find("Lines   "), std::string::npos);   // no Segment, no line
    EXPECT_NE(doc.find("126                 4         Rational B-spline curve\n"),
              std::string::npos);
    EXPECT_NE(doc.find("Size of the IGES file in bytes: "), std::string::npos);
    EXPECT_NE(doc.find("Size of the model file in bytes: "), std::string::npos);
    // A path that can't be created is reported by 0.
    EXPECT_EQ(report_write((::testing::TempDir() + "/no/such/dir/r.doc").c_str(), nullptr), 0);
}

TEST_F(Report, UnitsNamedAsTheGlobalSectionGivesThem)
{
    // The G15 name is quoted only for flag 3. The other flags go by their number alone: flag 12
    // stays unknown in spite of its XX. Flag 0 is a case of its own and differs from an unknown
    // flag.
    struct Case {
        int32_t flag;
        const char* g15;
        const char* name;
    } const cases[] = {
        {1, "INCH", "inches"},       {2, "MM", "millimetres"},
        {6, "M", "metres"},          {10, "CM", "centimetres"},
        {3, "FT", "named by the file: FT"},
        {3, nullptr, "named by the file, name not given"},
        {0, nullptr, "units not given"},
        {12, "XX", "units of an unknown flag"},
        {-1, nullptr, "units of an unknown flag"},
    };
    for (const Case& c : cases) {
        IgesGlobal g{};
        g.param_delim = ',';
        g.record_delim = ';';
        g.units_flag = c.flag;
        g.units_name = const_cast<char*>(c.g15);
        EXPECT_EQ(report_unit_name(&g), c.name) << c.flag;
        const std::string path = ::testing::TempDir() + "/report_units.doc";
        ASSERT_EQ(report_write(path.c_str(), &g), 1);
        const std::string line = "Units flag: " + std::to_string(c.flag) + " (" + c.name + ")\n";
        EXPECT_NE(read_file(path).find(line), std::string::npos) << line;
    }
}

TEST_F(Report, WhatTheFileLackedIsListedByDENumber)
{
    // A reference to the global record, so filling it here stands in for a read that ended badly.
    IgsReadCompleteness& c = igs_read_completeness;
    c.opened = c.any_record = true;
    c.terminated = false;
    c.last_letter = 'P';
    c.last_seq = 57;
    c.orphan_records = 2;
    c.after_terminate = 4;
    // Deliberately not in DE order: 19, 7, 11, 31, 3 has to come out as 3, 7, 11, 19, 31. DE 31
    // has two flags but gets one row, and the cut directory entry is the reason named.
    c.damaged = {{19, 126, IGS_DAMAGE_NO_PARAMS},
                 {7, 110, IGS_DAMAGE_CUT_PARAMS},
                 {11, 116, IGS_DAMAGE_MATRIX},
                 {31, 100, IGS_DAMAGE_DIRECTORY | IGS_DAMAGE_NO_PARAMS},
                 {3, 402, IGS_DAMAGE_BAD_COUNT}};
    const std::string path = ::testing::TempDir() + "/report_damaged.doc";
    ASSERT_EQ(report_write(path.c_str(), nullptr), 1);
    const std::string doc = read_file(path);
    EXPECT_NE(doc.find("                   Incomplete or damaged IGES file\n"
                       "                   -------------------------------\n\n"
                       "the file ends after record P 57, with no terminate section\n"
                       "damaged entities, not converted: 5\n"
                       "parameter records naming no directory entry, ignored: 2\n"
                       "records after the terminate section, ignored: 4\n\n"
                       "DE        Type      Reason\n"
                       "3         402       a count in its data is impossible\n"
                       "7         110       parameter data cut off\n"
                       "11        116       placed by a damaged or missing matrix\n"
                       "19        126       parameter data missing\n"
                       "31        100       directory entry cut off\n"),
              std::string::npos)
        << doc;

    // A list beyond the cap ends with a count of the rest.
    c.damaged.assign(REPORT_DAMAGED_LIST_CAP + 2, {1, 110, IGS_DAMAGE_NO_PARAMS});
    // Two entries over the cap: the list stops at REPORT_DAMAGED_LIST_CAP rows and the rest are
    // given as a number.
    ASSERT_EQ(report_write(path.c_str(), nullptr), 1);
    EXPECT_NE(read_file(path).find("1         110       parameter data missing\nand 2 more\n\n"),
              std::string::npos);

    // A whole file says nothing of the kind; one cut inside a record says so.
    c.ends_in_record = true;
    c.damaged.clear();
    c.orphan_records = c.after_terminate = 0;
    // P 57 is the last whole record, so the text speaks of the record after it. With the list and
    // both counters empty, this is the only line left.
    EXPECT_EQ(report_damage_lines(),
              std::vector<std::string>{"the file ends inside the record after P 57, with no terminate section"});
    // ends_in_record is still set at this point, but with a terminate section present it no longer
    // counts.
    c.terminated = true;
    EXPECT_TRUE(report_damage_lines().empty());
    ASSERT_EQ(report_write(path.c_str(), nullptr), 1);
    // Without damage lines the heading goes too.
    EXPECT_EQ(read_file(path).find("Incomplete"), std::string::npos);
}
