/*
 * Builds small IGES texts, mostly with the fixture helpers, reads them and checks the entity list,
 * the global section and the completeness record that result. The current list sits in head and
 * its global data in g; a test that gets a list and then reads again releases the first one
 * itself, and TearDown releases the last. The reader also leaves process-wide state behind, such
 * as unit_factor, the delimiters, the text tableau and igs_read_completeness, so checks on it
 * belong right after the read concerned. The tests of damage and padding go on from the read by
 * setting igs_entity_head, indexing the entities and padding the parameters, in that order.
 */
#include "igesimport/iges/igs_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "iges_fixture.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/units.h"

using fixture::Ent;

namespace {

// TearDown also runs after tests whose loops have released every list, so release() has to cope
// with a head that was released before.
class Reader : public ::testing::Test {
protected:
    IgesEntity* head = nullptr;
    IgesGlobal* g = nullptr;
    void TearDown() override { fixture::release(&head); }
    // Overwrites head without releasing what it held: a second read in one test needs
    // fixture::release(&head) first, or the earlier list is lost.
    void read(const std::string& text) { head = fixture::read(text, &g); }
};

// Binary mode keeps the line ends as they are in the file. A file that can't be opened gives an
// empty string, not an error, so callers notice it only by what they check afterwards.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An entity takes two directory records, so the line is DE 1 and the point DE 3. Only the point
// has a label, which lets a test see both a set and a blank label field.
const std::vector<Ent> LINE_AND_POINT = {
    {110, "110,1.,2.,3.,4.,5.,6.;"},
    {116, "116,7.,8.,9.;", 0, 0, "PT1"},
};

TEST_F(Reader, LineEndsDoNotMatter) {
    std::string lf = fixture::file(LINE_AND_POINT, "1H,,1H;,4HTEST;", "x", true, "\n");
    std::string crlf = fixture::file(LINE_AND_POINT, "1H,,1H;,4HTEST;", "x", true, "\r\n");
    // With no line ends at all, the records can be told apart only by their fixed length of 80
    // columns.
    std::string none = fixture::file(LINE_AND_POINT, "1H,,1H;,4HTEST;", "x", true, "");
    for (const std::string* text : {&lf, &crlf, &none}) {
        read(*text);
        ASSERT_NE(head, nullptr);
        IgesEntity* line = head;
        IgesEntity* pt = head->next;
        ASSERT_NE(pt, nullptr);
        EXPECT_EQ(pt->next, nullptr);
        EXPECT_EQ(line->type, 110);
        EXPECT_EQ(line->seq, 1);
        EXPECT_EQ(fixture::values(line), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        // Sequence numbers are those of the entity's first directory record, hence 3 and not 2 for
        // the second entity.
        EXPECT_EQ(pt->seq, 3);
        EXPECT_EQ(fixture::values(pt), (std::vector<double>{7, 8, 9}));
        ASSERT_NE(pt->label, nullptr);
        EXPECT_STREQ(pt->label, "PT1");
        // A blank label field gives a null pointer, not an empty string.
        EXPECT_EQ(line->label, nullptr);
        EXPECT_STREQ(g->product_id, "TEST");
        fixture::release(&head);
    }
}

// Directory fields are eight columns wide and nothing separates them, so a field read one place
// off shows up as a neighbour's value. The type stands in both records of the pair.
TEST_F(Reader, DirectoryFieldsByColumn) {
    // Written out by hand: every field its own value.
    std::string text = fixture::rec("", 'S', 1) + "\n" + fixture::rec(",,;", 'G', 1) + "\n" +
                       fixture::rec("     126       1      -3       2     -17       5       7       0"
                                    "00010501", 'D', 1) + "\n" +
                       fixture::rec("     126       4       6       1       3                CURVE1  "
                                    "       0", 'D', 2) + "\n" +
                       fixture::prec("126,1.;", 1, 1) + "\n" +
                       fixture::rec("S      1G      1D      2P      1", 'T', 1) + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->type, 126);
    EXPECT_EQ(head->param_pointer, 1);
    // Negative numbers keep their sign in the structure and level fields; the reader doesn't
    // reduce them to a magnitude or to 0.
    EXPECT_EQ(head->structure, -3);
    EXPECT_EQ(head->line_font, 2);
    EXPECT_EQ(head->level, -17);
    EXPECT_EQ(head->view, 5);
    EXPECT_EQ(head->matrix, 7);
    // The eight status digits are read as one decimal number: 00010501 gives 10501, and the
    // leading zeros don't make it octal.
    EXPECT_EQ(head->status, 10501);
    EXPECT_EQ(head->seq, 1);
    EXPECT_EQ(head->line_weight, 4);
    EXPECT_EQ(head->colour, 6);
    EXPECT_EQ(head->param_line_count, 1);
    EXPECT_EQ(head->form, 3);
    // The field holds CURVE1 and two blanks; the padding is stripped.
    EXPECT_STREQ(head->label, "CURVE1");
    // The type number that opens the parameter data is skipped, so "126,1.;" leaves the single
    // value 1.
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1}));
}

TEST_F(Reader, GlobalSectionFieldsAndDefaults) {
    // Strings carry their length, so the point in part.igs or in the date needs no quoting. The
    // length must match exactly: 15H covers the eight digits of the day, the point and the six
    // digits of the time.
    std::string global =
        "1H,,1H;,6HSENDER,8Hpart.igs,5HSYSID,4HV1.0,32,38,6,308,15,4HRECV,2.5,1,"
        "4HINCH,8,0.5,15H20230416.113327,1.D-7,1000.,6HAUTHOR,3HORG,11,3;";
    read(fixture::file(LINE_AND_POINT, global, "Start line one"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(g->param_delim, ',');
    EXPECT_EQ(g->record_delim, ';');
    EXPECT_STREQ(g->product_id, "SENDER");
    EXPECT_STREQ(g->file_name, "part.igs");
    EXPECT_STREQ(g->system_id, "SYSID");
    EXPECT_STREQ(g->preprocessor_version, "V1.0");
    EXPECT_EQ(g->integer_bits, 32);
    EXPECT_EQ(g->single_magnitude, 38);
    EXPECT_EQ(g->single_significance, 6);
    EXPECT_EQ(g->double_magnitude, 308);
    EXPECT_EQ(g->double_significance, 15);
    EXPECT_STREQ(g->receiving_id, "RECV");
    EXPECT_EQ(g->model_scale, 2.5);
    EXPECT_EQ(g->units_flag, 1);
    EXPECT_STREQ(g->units_name, "INCH");
    EXPECT_EQ(g->line_weight_count, 8);
    EXPECT_EQ(g->line_weight_max, 0.5);
    EXPECT_STREQ(g->date, "20230416.113327");
    // The file writes 1.D-7, with the Fortran exponent letter D, which the C library's number
    // conversion doesn't know.
    EXPECT_EQ(g->min_resolution, 1e-7);
    EXPECT_EQ(g->max_coordinate, 1000.0);
    EXPECT_STREQ(g->author, "AUTHOR");
    EXPECT_STREQ(g->organisation, "ORG");
    EXPECT_EQ(g->iges_version, 11);
    EXPECT_EQ(g->drafting_standard, 3);
    // The padding of the start record is cut and a newline is put in its place.
    EXPECT_STREQ(g->start_text, "Start line one\n");
    // This is the factor for units flag 1 alone. The model scale of 2.5 doesn't enter it, as the
    // same flag gives 0.04 in UnitsFlagSetsUnitFactor, where no scale is given.
    EXPECT_EQ(unit_factor, 0.04);

    // Empty fields keep their defaults; the section may stop anywhere.
    fixture::release(&head);
    // Thirteen commas leave G1 to G13 empty, so the 2 is G14, the units flag. The first two empty
    // fields also mean that the delimiters stay ',' and ';'.
    read(fixture::file(LINE_AND_POINT, ",,,,,,,,,,,,,2;", ""));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(g->product_id, nullptr);
    EXPECT_EQ(g->model_scale, 1.0);
    EXPECT_EQ(g->units_flag, 2);
    EXPECT_EQ(g->units_name, nullptr);
    EXPECT_EQ(g->iges_version, 0);
    EXPECT_EQ(g->start_text, nullptr);
    EXPECT_EQ(unit_factor, 1.0);
}

TEST_F(Reader, UnitsFlagSetsUnitFactor) {
    // Flag 9 and an empty field both give 1.0, and a flag written as a real, "1.", counts as 1.
    const struct {
        const char* flag;
        double factor;
    } rows[] = {{"1", 0.04}, {"2", 1.0}, {"9", 1.0}, {"", 1.0}, {"1.", 0.04}};
    for (const auto& r : rows) {
        // None of the rows expects 123, so a read that leaves unit_factor untouched fails instead
        // of passing on the value of the row before.
        unit_factor = 123.0;
        read(fixture::file(LINE_AND_POINT, std::string(",,,,,,,,,,,,,") + r.flag + ";"));
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(unit_factor, r.factor) << "G14 " << r.flag;
        fixture::release(&head);
    }
}

// G1 and G2 are parsed with the delimiters they define: after "1H;" the next character is already
// the new separator, and after "1H/" a ';' no longer ends the section.
TEST_F(Reader, FileDelimitersTakeEffectAtOnce) {
    // ';' separates parameters, '/' ends a record, from G2 on and in P data.
    std::string global = "1H;;1H/;4HPROD;3HF,N/";
    std::vector<Ent> ents = {{110, "110;1.5;2,5;3.;4.;5.;6./7.;8."}, {116, "116;;3HA/B;2./"}};
    read(fixture::file(ents, global));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(g->param_delim, ';');
    EXPECT_EQ(g->record_delim, '/');
    EXPECT_STREQ(g->product_id, "PROD");
    // The comma is plain text here twice over: it is inside a counted string, and it no longer
    // separates anything.
    EXPECT_STREQ(g->file_name, "F,N");
    // "2,5" is now a single field whose number stops at the comma, giving 2. The 7. and 8. come
    // after the '/' that ends the record and are dropped.
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1.5, 2, 3, 4, 5, 6}));
    IgesEntity* pt = head->next;
    // The empty field gives 0 and the 2. follows it directly: a string that has text goes to the
    // text tableau and takes no place among the values.
    EXPECT_EQ(fixture::values(pt), (std::vector<double>{0, 2}));
    EXPECT_STREQ(igs_text_at(pt->first_text), "A/B");

    // The next file starts again from ',' and ';'.
    fixture::release(&head);
    read(fixture::file({{110, "110,1.,2.,3.,4.,5.,6.;"}}));
    ASSERT_NE(head, nullptr);
    // The delimiters in use are global variables, so each read has to set them back before it
    // parses G1.
    EXPECT_EQ(igs_param_delim, ',');
    EXPECT_EQ(fixture::values(head).size(), 6u);
}

// The 18 characters up to and including "70H" leave columns 19 to 72 for the name: 54 characters
// in the first record and 16 in the second. Global data runs to column 72, while parameter data
// stops at column 64; using the parameter limit here would lose eight characters.
TEST_F(Reader, GlobalStringSpanningRecordsKeepsColumnsUpTo72) {
    std::string name(70, 'n');
    std::string global = "1H,,1H;,4HPROD,70H" + name + ",5HSYSID;";
    read(fixture::file(LINE_AND_POINT, global));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(g->file_name), name);
    EXPECT_STREQ(g->system_id, "SYSID");
}

// Start, global and directory records for a single note at DE 1 whose data begins at P1 and takes
// the given number of records.
std::string note_header(int lines) {
    return fixture::head_records() + fixture::dpair(212, 1, lines, 1);
}

TEST_F(Reader, NoteStringAcrossRecordsKeepsItsBlanks) {
    // 212: NS, then NC, WT, HT, FC, SL, A, M, VH, XS, YS, ZS and the text,
    // whose first record ends in "TEXT" and six blanks.
    std::string prefix = "212,1,29,2.,1.,1,0.,0.,0,0,3.,4.,5.,29H";
    // The prefix is 39 characters long, which leaves 25 of the 64 data columns: 15 dashes, TEXT
    // and six blanks. With MORE from the second record that makes the 29 characters declared. If
    // the reader trimmed the record's trailing blanks, the count would run six characters too far,
    // into ",9.;".
    std::string in_first = std::string(64 - prefix.size() - 10, '-') + "TEXT      ";
    ASSERT_EQ(in_first.size() + 4, 29u);
    std::string text = note_header(2) + fixture::prec(prefix + in_first, 1, 1) + "\n" +
                       fixture::prec("MORE,9.;", 1, 2) + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(igs_text_at(head->first_text)), in_first + "MORE");
    // The closing 9 shows that number parsing resumed right after the string's last character.
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 29, 2, 1, 1, 0, 0, 0, 0, 3, 4, 5, 9}));

    // The digits of the length at the end of one record, the H in the next.
    fixture::release(&head);
    // The 3 has to be held over the end of the record until the H arrives. Taken as a finished
    // number it would be stored as a value, and HABC would be left without a length.
    std::string cut = "212,1,3,2.,1.,1,0.,0.,0,0,3.,4.,5.,3";
    text = note_header(2) + fixture::prec(cut, 1, 1) + "\n" + fixture::prec("HABC,7.;", 1, 2) + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(igs_text_at(head->first_text), "ABC");
    EXPECT_EQ(fixture::values(head).back(), 7.0);
}

// The string is longer than a whole 80-column record, so it can't be collected from one or two of
// them. Distinct first and last characters show a loss at either end.
TEST_F(Reader, HollerithLongerThan80IsConsumedWhole) {
    std::string s(150, 'a');
    s[0] = 'B';
    s[149] = 'E';
    s[70] = ',';   // a delimiter inside the string is text
    std::vector<Ent> ents = {{212, "212,1,150,1.,2.,0,0.,0.,0,0,0.,0.,0.,150H" + s + ",42.;"},
                             {110, "110,1.,2.,3.,4.,5.,6.;"}};
    // The builder cuts after a delimiter: write the string records by hand.
    std::string all = ents[0].params;
    // Rounds up to whole records: 41 characters up to the H, 150 of text and 5 for ",42.;" make
    // 196, which needs 4 records. The line's data therefore starts at P5.
    int nrec = int((all.size() + 63) / 64);
    std::string text = fixture::head_records() + fixture::dpair(212, 1, nrec, 1) + fixture::dpair(110, nrec + 1, 1, 3);
    // The P records name DE 1 as their owner and are numbered on from 1. The last slice has only
    // four characters, as substr stops at the end of the string.
    for (int i = 0; i < nrec; ++i) text += fixture::prec(all.substr(size_t(i) * 64, 64), 1, i + 1) + "\n";
    text += fixture::prec(ents[1].params, 3, nrec + 1) + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(igs_text_at(head->first_text)), s);
    std::vector<double> v = fixture::values(head);
    // Twelve numbers before the text and the 42 after it; the text itself adds none.
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(v.back(), 42.0);
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// The declared length is limited by the records the entity owns. Otherwise the string would
// swallow the line's record, and DE 3 would be left without values.
TEST_F(Reader, StringRunningPastItsEntityStopsThere) {
    // The note declares 500 characters; the next entity's records are its own.
    std::vector<Ent> ents = {{212, "212,1,5,1.,2.,0,0.,0.,0,0,0.,0.,0.,500HSHORT;"},
                             {110, "110,1.,2.,3.,4.,5.,6.;"}};
    read(fixture::file(ents));
    ASSERT_NE(head, nullptr);
    const char* s = igs_text_at(head->first_text);
    ASSERT_NE(s, nullptr);
    // The ';' belongs to the text, because it lies within the declared 500 characters. Only the
    // first six characters are compared, so the test doesn't fix what follows them.
    EXPECT_EQ(std::string(s).substr(0, 6), "SHORT;");
    EXPECT_EQ(tableau_text_global.count, 1);
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// D and E in either case mark an exponent, with or without a sign. A leading blank is skipped, and
// an empty field counts as 0, also when it is the last one before the ';'.
TEST_F(Reader, NumbersEmptyFieldsAndExponents) {
    std::vector<Ent> ents = {{110, "110,1.5D2,1.5d+2,1.5E2,1.5e2, 3,;"},
                             {116, "116,-2.5D-1,,+.5;"}};
    read(fixture::file(ents));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(fixture::values(head), (std::vector<double>{150, 150, 150, 150, 3, 0}));
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{-0.25, 0, 0.5}));
}

// A string with no characters, whether left out or written as 0H, can't be told from an empty
// number, so it becomes a 0 among the values. That makes 13 where a note with real text has 12,
// and code that indexes behind the text has to allow for it.
TEST_F(Reader, EmptyOr0HTextTakesAValueSlot) {
    std::vector<Ent> ents = {{212, "212,1,0,1.,2.,0,0.,0.,0,0,0.,0.,0.,;"},
                             {212, "212,1,0,1.,2.,0,0.,0.,0,0,0.,0.,0.,0H;"}};
    read(fixture::file(ents));
    ASSERT_NE(head, nullptr);
    for (IgesEntity* e = head; e; e = e->next) {
        std::vector<double> v = fixture::values(e);
        ASSERT_EQ(v.size(), 13u);
        EXPECT_EQ(v[12], 0.0);
    }
    // Nothing is stored in the tableau for either note.
    EXPECT_EQ(tableau_text_global.count, 0);
}

TEST_F(Reader, ParameterRecordsInReverseOrderAreFound) {
    // DE 1 points to P2 and DE 3 to P1, so the data comes in the opposite order to the directory.
    // The entity number that each parameter record carries has to bring the two together.
    std::string text = fixture::head_records() + fixture::dpair(116, 2, 1, 1) + fixture::dpair(116, 1, 1, 3);
    text += fixture::prec("116,3.,3.,3.;", 3, 1) + "\n";
    text += fixture::prec("116,1.,1.,1.;", 1, 2) + "\n";
    text += fixture::prec("116,9.,9.,9.;", 77, 3) + "\n";   // names no entity
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{3, 3, 3}));
}

TEST_F(Reader, TolerantOfShortLinesMissingTerminateAndTrailingBlanks) {
    std::string ok = fixture::file(LINE_AND_POINT);
    read(ok);
    ASSERT_NE(head, nullptr);
    // Values from the tidy file, kept before the release, as the yardstick for the messy one.
    std::vector<double> want_line = fixture::values(head);
    fixture::release(&head);
    // Trailing blanks of every line cut (left-justified sequence numbers),
    // blanks after column 80, no T section.
    std::string messy;
    std::istringstream lines(fixture::file(LINE_AND_POINT, "1H,,1H;,4HTEST,8Htest.igs;", "A fixture", false));
    std::string line;
    int k = 0;
    while (std::getline(lines, line)) {
        // Every other line is cut and the rest are lengthened, so one file has lines both under
        // and over 80 columns and no single record length fits it.
        if (k++ % 2 == 0) {
            std::string head8 = line.substr(72, 1);
            // stoi skips the padding, so "      1" becomes "1" and the line ends in column 74
            // instead of column 80.
            std::string num = std::to_string(std::stoi(line.substr(73)));
            line = line.substr(0, 72) + head8 + num;   // left-justified number, no padding after it
            while (!line.empty() && line.back() == ' ') line.pop_back();
        } else {
            line += "   ";
        }
        messy += line + "\r\n";
    }
    std::string log = ::testing::TempDir() + "igesrd_trace.log";
    // A log left by an earlier run could hold the expected messages already and hide that this
    // read wrote none.
    std::remove(log.c_str());
    // trace_log_reset() follows each change of TRACE, here and after the read, so that the
    // messages go to this test's log and later tests don't go on writing to it.
    setenv("TRACE", log.c_str(), 1);
    trace_log_reset();
    read(messy);
    unsetenv("TRACE");
    trace_log_reset();
    std::string traced = slurp(log);
    std::remove(log.c_str());
    // The checks depend on the wording of the trace messages: a message changed in the reader has
    // to be changed here too.
    EXPECT_NE(traced.find("shorter than 80 columns"), std::string::npos) << traced;
    EXPECT_NE(traced.find("blanks after column 80"), std::string::npos) << traced;
    EXPECT_NE(traced.find("no terminate section"), std::string::npos) << traced;
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(fixture::values(head), want_line);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{7, 8, 9}));
}

TEST_F(Reader, StartAndGlobalLinesWithoutPadding) {
    // Lines cut right after their text, the section letter and number
    // following at once.
    std::string body = fixture::file(LINE_AND_POINT, ",,;");
    // \x53 is the letter S, the section letter, directly behind the text. Neither letter stands in
    // column 73, so the reader has to find it from the end of the line. The first "     110" in
    // body is the start of its first directory record, which drops body's own start and global
    // records.
    std::string text = "Short start\x53      1\n1H,,1H;,5HSHORT;G      1\n" +
                       body.substr(body.find("     110"));
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(g->product_id, "SHORT");
    EXPECT_STREQ(g->start_text, "Short start\n");
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// A reader that takes directory records strictly in pairs would use up P1 as the second half of DE
// 3 and lose the point's data. The first half already holds the type and the parameter pointer, so
// DE 3 is still listed and gets its values.
TEST_F(Reader, DirectorySectionCutShortKeepsTheParameterRecords) {
    // The second record of the last entity is missing.
    std::string text = fixture::head_records() + fixture::dpair(116, 1, 1, 1) +
                       fixture::rec(fixture::f8(110) + fixture::f8(2) + std::string(40, ' ') + "00000000", 'D', 3) +
                       "\n" + fixture::prec("116,1.,2.,3.;", 1, 1) + "\n" +
                       fixture::prec("110,1.,2.,3.,4.,5.,6.;", 3, 2) + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 2, 3}));
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->next->type, 110);
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Reader, NestedMatricesAreComposedOuterFirst) {
    // Entity 5's 124 (DE 5) names DE 3, which names DE 1.
    // DE 1: rotation of 90 degrees about z; DE 3: translation (1, 0, 0);
    // DE 5: scale by 2.
    std::vector<Ent> ents = {
        {124, "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;"},
        {124, "124,1.,0.,0.,1.,0.,1.,0.,0.,0.,0.,1.,0.;", 0, 1},
        {124, "124,2.,0.,0.,0.,0.,2.,0.,0.,0.,0.,2.;", 0, 3},   // T3 missing: 0
        {110, "110,1.,1.,1.,0.,0.,0.;", 0, 5},
    };
    read(fixture::file(ents));
    ASSERT_NE(head, nullptr);
    IgesEntity* m5 = fixture::nth(head, 2);
    // Once the outer matrices are multiplied in, the reference is cleared; a later pass that
    // followed it again would apply them twice.
    EXPECT_EQ(m5->matrix, 0);
    EXPECT_EQ(fixture::nth(head, 1)->matrix, 0);
    // p -> rot(trans(scale(p))): (1,1,1) -> (2,2,2) -> (3,2,2) -> (-2,3,2).
    double x = 1, y = 1, z = 1;
    // Composed the other way round, the point would go to (-1,1,1), (0,1,1) and end at (0,2,2), so
    // the result tells the two orders apart.
    igs_matrix_apply(x, y, z, &x, &y, &z, m5->params);
    EXPECT_DOUBLE_EQ(x, -2);
    EXPECT_DOUBLE_EQ(y, 3);
    EXPECT_DOUBLE_EQ(z, 2);
    // The file gives eleven numbers for this matrix; the missing T3 has been filled in with 0.
    EXPECT_EQ(param_count(m5->params), 12);
    // The line keeps its own matrix field.
    EXPECT_EQ(fixture::nth(head, 3)->matrix, 5);
}

// A chain that can't be resolved is dropped: the reference becomes 0 and the matrix keeps its own
// numbers. Without a stop, the pair 1 and 3, or DE 9 alone, would be followed for ever.
TEST_F(Reader, MatrixChainThatLoopsOrNamesNoMatrix) {
    std::vector<Ent> ents = {
        {124, "124,2.,0.,0.,0.,0.,2.,0.,0.,0.,0.,2.,0.;", 0, 3},   // 1 -> 3 -> 1
        {124, "124,1.,0.,0.,5.,0.,1.,0.,0.,0.,0.,1.,0.;", 0, 1},
        {124, "124,1.,0.,0.,7.,0.,1.,0.,0.,0.,0.,1.,0.;", 0, 7},   // names the line
        {110, "110,0.,0.,0.,1.,1.,1.;"},
        {124, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,9.;", 0, 9},   // names itself
    };
    read(fixture::file(ents));
    ASSERT_NE(head, nullptr);
    for (IgesEntity* e = head; e; e = e->next)
        if (e->type == 124) {
            EXPECT_EQ(e->matrix, 0) << e->seq;
        }
    EXPECT_EQ(fixture::values(head)[0], 2.0);
    // Index 3 is T1. Composing DE 3 with the scale of 2 in DE 1 would have made it 10.
    EXPECT_EQ(fixture::values(head->next)[3], 5.0);
    EXPECT_EQ(fixture::values(fixture::nth(head, 2))[3], 7.0);
    // Index 11 is T3. Applied to itself once, DE 9 would show 18 here.
    EXPECT_EQ(fixture::values(fixture::nth(head, 4))[11], 9.0);
}

TEST_F(Reader, NothingToRead) {
    // No D record.
    std::string text = fixture::rec("only a start", 'S', 1) + "\n" + fixture::rec(",,;", 'G', 1) + "\n";
    read(text);
    EXPECT_EQ(head, nullptr);
    read("");
    EXPECT_EQ(head, nullptr);
    // An address that is no real object, so the null check below proves that the call sets the
    // pointer even when the file can't be opened. It must not be dereferenced.
    IgesGlobal* out = reinterpret_cast<IgesGlobal*>(1);
    head = igs_read_entities("/nonexistent/dir/none.igs", &out);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(out, nullptr);
    // Here 0 reports the failure.
    EXPECT_EQ(igs_read_global("/nonexistent/dir/none.igs"), 0);
}

TEST_F(Reader, ReadsFromFileLikeFromMemory) {
    std::string path = ::testing::TempDir() + "igesrd_reader.igs";
    std::string text = fixture::file(LINE_AND_POINT);
    {
        // The braces close the stream before the read; otherwise the text could still be in its
        // buffer and the file look empty.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // Static, because a lambda without captures can use it and still convert to a plain function
    // pointer. It outlives the test, so it is cleared before use in case the test is repeated in
    // one process.
    static std::vector<int> shown;
    shown.clear();
    igs_set_read_progress([](int pct) { shown.push_back(pct); });
    head = igs_read_entities(path.c_str(), &g);
    // The callback is taken out again so that the reads of later tests don't add to the list.
    igs_set_read_progress(nullptr);
    ASSERT_NE(head, nullptr);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100);
    // A percentage may be reported twice but may not fall.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1], shown[i]);
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{7, 8, 9}));
    std::remove(path.c_str());
}

TEST_F(Reader, HandWrittenFixture) {
    // The path comes from a macro that the build has to define. If the file isn't found, slurp()
    // returns an empty text and the check on head fails.
    std::string text = slurp(std::string(ZARO_TEST_SOURCE_DIR) + "/igesimport/iges/data/arc_note.igs");
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(g->product_id, "HAND");
    EXPECT_EQ(g->units_flag, 2);
    EXPECT_STREQ(g->start_text, "Written by hand for the reader tests.\nTwo start lines.\n");
    IgesEntity* arc = head;
    EXPECT_EQ(arc->type, 100);
    EXPECT_EQ(fixture::values(arc), (std::vector<double>{0, 0, 0, 10, 0, 0, 10}));
    IgesEntity* note = arc->next;
    EXPECT_EQ(note->type, 212);
    EXPECT_STREQ(igs_text_at(note->first_text), "HELLO, WORLD");
    // The comma in HELLO, WORLD doesn't split the text, and the text adds nothing to the twelve
    // numbers.
    EXPECT_EQ(param_count(note->params), 12);
    EXPECT_EQ(note->next, nullptr);
}

}  // namespace

namespace {

// Bytes of an 8-bit code page (Cyrillic of code page 1251), no delimiter
// among them.
std::string high_bytes(size_t n) {
    std::string s;
    // Runs through 0xC0 to 0xDF and starts again after 32 bytes, so all bytes have the top bit set
    // and are negative where char is signed.
    for (size_t k = 0; k < n; ++k) s += static_cast<char>(0xC0 + k % 32);
    return s;
}

// The file's records, each without its line end.
std::vector<std::string> records_of(const std::string& text) {
    // Splits at '\n' only; text built with "\r\n" would keep a '\r' at the end of each record.
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The tail goes on without a line end, which lets a caller end the file in the middle of a record.
// A count beyond the list is cut to its size.
std::string join(const std::vector<std::string>& recs, size_t count, const std::string& tail = "") {
    std::string out;
    for (size_t k = 0; k < count && k < recs.size(); ++k) out += recs[k] + "\n";
    return out + tail;
}

}  // namespace

TEST_F(Reader, BytesOf128AndAboveAreDataEvenInColumn1) {
    // G3 is 70 bytes from column 12: the second global record starts with
    // its 62nd byte. The note's string runs on into a P record the same way.
    const std::string product = high_bytes(70);
    const std::string global = "1H,,1H;,70H" + product + ",8Htest.igs,3HSYS,4HV1.0,32,38,6,308,15,,2.5,6,1HM;";
    const std::string note_text = high_bytes(70);
    const std::vector<Ent> ents = {
        {212, "212,1,70,10.,2.,1,0.,0.,0,0,1.,2.,0.,70H" + note_text + ";"},
        {110, "110,1.,2.,3.,4.,5.,6.;"},
    };
    for (const char* eol : {"\n", "\r\n", ""}) {
        std::string text = fixture::file(ents, global, "x", true, eol);
        // Makes sure that the fixture does put such a byte in column 1. "G      1" fills columns
        // 73 to 80, so the byte after it and the line end opens the second record: index 61 of the
        // string, 0xC0 + 29 = 0xDD.
        ASSERT_EQ(static_cast<unsigned char>(text[text.find("G      1") + 8 + std::strlen(eol)]), 0xC0 + 61 % 32);
        for (bool bom : {false, true}) {
            // The three bytes of a UTF-8 byte order mark come before column 1. Unless they are
            // skipped, every column is off by three, and without line ends that goes on through
            // the whole file.
            read(bom ? "\xEF\xBB\xBF" + text : text);
            ASSERT_NE(head, nullptr) << eol;
            EXPECT_EQ(std::string(g->product_id), product);
            EXPECT_STREQ(g->file_name, "test.igs");
            EXPECT_EQ(g->model_scale, 2.5);
            EXPECT_EQ(g->units_flag, 6);
            EXPECT_STREQ(g->units_name, "M");
            EXPECT_EQ(igs_text_at(head->first_text), note_text);
            EXPECT_EQ(param_count(head->params), 12);
            EXPECT_EQ(fixture::values(head->next), (std::vector<double>{1, 2, 3, 4, 5, 6}));
            // Neither the high bytes nor the byte order mark may count as damage.
            EXPECT_EQ(head->next->damage, 0u);
            EXPECT_FALSE(igs_read_damaged());
            fixture::release(&head);
        }
    }
}

TEST_F(Reader, EntitiesThatLostTheirDataAreMarkedNotPadded) {
    // D1 line, D3 matrix, D5 point placed by D3, D7 spline over P4-P5, D9
    // line; P1..P6, then T.
    std::string spline = "126,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,10.,0.,0.,0.,1.,0.,0.,1.,0.,0.,1.;";
    const std::vector<Ent> ents = {
        {110, "110,1.,2.,3.,4.,5.,6.;"},
        {124, "124,1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;"},
        {116, "116,1.,2.,3.;", 0, 3},
        {126, spline},
        {110, "110,0.,0.,0.,1.,1.,1.;"},
    };
    const std::vector<std::string> recs = records_of(fixture::file(ents));
    // One start, one global, ten directory, six parameter records and the terminate record. The
    // cases below rely on this: recs[12] is P1 and recs[15] is P4.
    ASSERT_EQ(recs.size(), 1 + 1 + 10 + 6 + 1u);
    auto without = [&](size_t k) {
        std::vector<std::string> r = recs;
        r.erase(r.begin() + static_cast<long>(k));
        return join(r, r.size());
    };
    constexpr uint32_t NONE = 0, NO = IGS_DAMAGE_NO_PARAMS, CUT = IGS_DAMAGE_CUT_PARAMS,
                       DIR = IGS_DAMAGE_DIRECTORY, MAT = IGS_DAMAGE_MATRIX;
    // The damage list follows the directory order, and its length is also the number of entities
    // expected. A file cut after D5 thus has three entries, since D7 and D9 were never seen.
    // last_letter and last_seq name the last whole record: a cut inside P4 gives P 3, and the
    // spline then has no data at all instead of cut data.
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> damage;   // D1, D3, D5, D7, D9 (absent: not listed)
        bool terminated;
        char last_letter;
        int last_seq;
        bool inside;
    } const cases[] = {
        {"whole", join(recs, recs.size()), {NONE, NONE, NONE, NONE, NONE}, true, 'T', 1, false},
        {"no T", join(recs, recs.size() - 1), {NONE, NONE, NONE, NONE, NONE}, false, 'P', 6, false},
        {"cut after P4", join(recs, 12 + 4), {NONE, NONE, NONE, CUT, NO}, false, 'P', 4, false},
        {"cut inside P4", join(recs, 12 + 3, recs[15].substr(0, 30)), {NONE, NONE, NONE, NO, NO},
         false, 'P', 3, true},
        {"cut after D5's first record", join(recs, 2 + 5), {NO, NO, DIR | NO}, false, 'D', 5, false},
        {"cut inside D5's second record", join(recs, 2 + 5, recs[7].substr(0, 40)), {NO, NO, DIR | NO},
         false, 'D', 5, true},
        {"P2 missing", without(12 + 1), {NONE, NO, MAT, NONE, NONE}, true, 'T', 1, false},
    };
    for (const Case& c : cases) {
        read(c.text);
        ASSERT_NE(head, nullptr) << c.what;
        // igs_index_entities() takes no argument and works on this global, so it has to be set
        // first. Padding comes last.
        igs_entity_head = head;
        igs_index_entities();
        igs_pad_parameters(head);
        const IgsReadCompleteness& done = igs_read_completeness;
        EXPECT_EQ(done.terminated, c.terminated) << c.what;
        EXPECT_EQ(done.last_letter, c.last_letter) << c.what;
        EXPECT_EQ(done.last_seq, c.last_seq) << c.what;
        EXPECT_EQ(done.ends_in_record, c.inside) << c.what;
        EXPECT_EQ(done.unknown_records, 0) << c.what;
        size_t k = 0, listed = 0;
        for (IgesEntity* e = head; e; e = e->next, ++k) {
            ASSERT_LT(k, c.damage.size()) << c.what;
            EXPECT_EQ(e->damage, c.damage[k]) << c.what << " DE " << e->seq;
            // This holds even where values had been read: the spline cut after P4 had its first
            // record, and the point with the missing matrix had all its data.
            if (e->damage) {
                // Nothing is made up from zeros for it.
                EXPECT_EQ(e->params, nullptr) << c.what << " DE " << e->seq;
                ++listed;
            }
        }
        EXPECT_EQ(k, c.damage.size()) << c.what;
        EXPECT_EQ(done.damaged.size(), listed) << c.what;
        // A file that only lacks its T record counts as damaged as a whole, although none of its
        // entities is marked.
        EXPECT_EQ(igs_read_damaged(), std::string(c.what) != "whole") << c.what;
        // Whole entities keep their values.
        if (c.damage[0] == NONE) {
            EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 2, 3, 4, 5, 6})) << c.what;
        }
        // Cleared before the release, or the global would point to freed entities.
        igs_entity_head = nullptr;
        fixture::release(&head);
    }
}

TEST_F(Reader, ShortButWholeDataIsPaddedAndIgnoredRecordsAreCounted) {
    // A line whose data stops after one point, with its ';': padded, not damaged.
    std::string text = fixture::file({{110, "110,1.,2.,3.;"}});
    // Before the T record: a P record of DE 77, which the directory lacks;
    // after it, a directory entry and a blank line, read by nothing.
    text.insert(text.rfind('\n', text.size() - 2) + 1, fixture::prec("116,9.,9.,9.;", 77, 2) + "\n");
    text += fixture::dpair(116, 3, 1, 3) + std::string(80, ' ') + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, nullptr);
    // Three lines follow the T record, but the blank one isn't counted, which leaves the two
    // directory records.
    EXPECT_EQ(igs_read_completeness.after_terminate, 2);
    igs_entity_head = head;
    igs_index_entities();
    igs_pad_parameters(head);
    EXPECT_EQ(head->damage, 0u);
    // The ';' was reached, so the data counts as complete and the second point is filled with
    // zeros.
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(igs_read_completeness.orphan_records, 1);
    // The flag is about the file, not its entities: it is set although the only entity is whole.
    EXPECT_TRUE(igs_read_damaged());
    igs_entity_head = nullptr;
}

TEST_F(Reader, InterleavedParameterRecordsLoseNoValue) {
    // The line's data is split by the point's record: its second run of
    // records carries on, it has no type field to skip.
    std::string text = fixture::head_records() + fixture::dpair(110, 1, 2, 1) + fixture::dpair(116, 2, 1, 3);
    // The directory gives the line two records from P1 on, which by position would be P1 and P2.
    // P2 names DE 3, however, so the number in the record decides, and P3 goes to the line.
    text += fixture::prec("110,1.,2.,3.,", 1, 1) + "\n";
    text += fixture::prec("116,7.,8.,9.;", 3, 2) + "\n";
    // Skipping a first field here, as in P1, would lose the 4.
    text += fixture::prec("4.,5.,6.;", 1, 3) + "\n";
    text += fixture::rec("S      1G      1D      4P      3", 'T', 1) + "\n";
    read(text);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(fixture::values(head), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(head->damage, 0u);
    EXPECT_EQ(fixture::values(head->next), (std::vector<double>{7, 8, 9}));
}
