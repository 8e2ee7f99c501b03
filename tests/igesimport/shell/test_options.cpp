/*
 * Writes small parameter files into the temporary directory, loads them with par_load_options and
 * checks the options or the failure code. A value line holds its value before a semicolon; ten
 * switches come first, in a fixed order, and the scale is last. Lines that begin with an
 * apostrophe or hold no semicolon are skipped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "igesimport/shell/igs_options.h"

namespace {

// Binary mode keeps the line ends exactly as given, so a CR LF reaches the loader. The stream
// closes at the end of its statement, before the path is handed out.
std::string write_par(const std::string& name, const std::string& text)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

TEST(ParameterFile, ReadsElevenValuesAroundCommentsAndBlankLines)
{
    // The switches are 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 once the skipped lines are gone. The 5 after
    // the apostrophe must not count, or each later value would move by one.
    const std::string path = write_par("full.par",
        "' header comment; with a semicolon\n"
        "\n"
        "1 ; unvisible\n"
        "0;dimensions\n"
        "no semicolon here is skipped\n"
        "   1   ; restrictions (leading blanks)\n"
        "'5; an apostrophe line is skipped even with a value\n"
        "1;layers\r\n"
        "0;colors\n1;surfaces\n0;non surfacic\n1;drawing\n0;duplicate\n1;parametric\n"
        "2.5 ; scale\n"
        "7 ; further lines are not read\n");
    ImportOptions o{};
    ASSERT_EQ(par_load_options(path.c_str(), &o), 0);
    EXPECT_EQ(o.unvisible_entities, 1);
    EXPECT_EQ(o.dimensions, 0);
    EXPECT_EQ(o.restrictions, 1);
    EXPECT_EQ(o.layers, 1);
    EXPECT_EQ(o.colors, 0);
    EXPECT_EQ(o.surfaces, 1);
    EXPECT_EQ(o.non_surfacic_entities, 0);
    EXPECT_EQ(o.drawing_mode, 1);
    EXPECT_EQ(o.duplicate_restrictions, 0);
    EXPECT_EQ(o.parametric_restrictions, 1);
    // The eleventh value ends the reading, so the 7 after it has no effect.
    EXPECT_DOUBLE_EQ(o.scale_factor, 2.5);
}

TEST(ParameterFile, Failures)
{
    // Ten valid switches without a scale; rows that add one more line therefore test that scale
    // alone.
    const std::string ten = "1;\n1;\n1;\n1;\n1;\n1;\n1;\n0;\n0;\n0;\n";
    struct Case {
        const char* name;
        std::string text;
        int result;
        double scale;
    } const cases[] = {
        {"ten.par", ten, PAR_FATAL_BAD, 0},                         // the scale is missing
        {"letter.par", "1;\nx;\n" + ten, PAR_FATAL_BAD, 0},        // a switch is a letter
        {"empty_scale.par", ten + "  ;\n", PAR_FATAL_BAD, 0},      // an empty scale
        {"letter_scale.par", ten + "abc;\n", 0, 0.0},              // no number reads 0.0
        {"nan_scale.par", ten + "nan;\n", 0, 0.0},                 // not finite: 0.0
        {"huge_switch.par", "70000;\n" + ten, PAR_FATAL_BAD, 0},   // beyond 16 bits
    };
    for (const Case& c : cases) {
        ImportOptions o{};
        // A value that no row yields, so that a failed load can be told from one that stored 0.0.
        o.scale_factor = -1.0;
        const std::string path = write_par(c.name, c.text);
        EXPECT_EQ(par_load_options(path.c_str(), &o), c.result) << c.name;
        // A failure leaves the options unchanged.
        EXPECT_EQ(o.scale_factor, c.result == 0 ? c.scale : -1.0) << c.name;
    }
    ImportOptions o{};
    // A file that cannot be opened has its own code, apart from the one for bad contents.
    EXPECT_EQ(par_load_options((::testing::TempDir() + "/none.par").c_str(), &o), PAR_FATAL_OPEN);
}

TEST(ParameterFile, LongLinesAreReadWhole)
{
    // A comment longer than any line buffer must not turn its tail into a
    // value line of its own.
    std::string text = "1;" + std::string(600, 'c') + "; 9;\n";
    // Nine more switches make ten with the long line. Had its tail counted as a line, the values
    // would have shifted and the scale would not be 3.0.
    for (int k = 0; k < 9; ++k) text += "0;\n";
    text += "3.0;\n";
    const std::string path = write_par("long.par", text);
    ImportOptions o{};
    ASSERT_EQ(par_load_options(path.c_str(), &o), 0);
    EXPECT_EQ(o.unvisible_entities, 1);
    EXPECT_EQ(o.parametric_restrictions, 0);
    EXPECT_DOUBLE_EQ(o.scale_factor, 3.0);
}

TEST(ParameterFile, ShippedDefaults)
{
    ImportOptions o{};
    // The file delivered beside the program, so a change of its defaults must be made here too.
    const std::string path = std::string(ZARO_RUNTIME_DIR) + "/igs_zaro.par";
    ASSERT_EQ(par_load_options(path.c_str(), &o), 0);
    EXPECT_EQ(o.drawing_mode, 0);
    EXPECT_EQ(o.surfaces, 1);
    EXPECT_EQ(o.restrictions, 1);
    EXPECT_DOUBLE_EQ(o.scale_factor, 1.0);
}
