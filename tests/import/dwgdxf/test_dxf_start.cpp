// The start and the small operations of the protocol, called directly
// through the plug-in's exports, with the state they leave looked at.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dxf_direct.h"
#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "cfg/ZARO_CFG.h"
#include "zarolib/MATHEXPR.h"
#include "zarolib/v_elem.h"
#include "zarolib/VARLST.h"
#include "zarolib/bspline.h"
#include "zarolib/ellipse.h"
#include "zarolib/order.h"
#include "zarolib/matrix.h"
#include "zarolib/numformat.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"
#include "zarolib/vectors.h"

namespace {

using namespace dxf_fixture;

// Codes 2 and 1 scale as millimetres, 4 and 0 as inches: 1000 drawing units become 1 at code 2 and
// 25.4 at code 4.
TEST_F(DirectImport, LengthsScaleByTheDrawingsUnits)
{
    struct Case {
        int lunits;
        double per_unit;
    };
    for (const Case& c : {Case{2, 0.001}, Case{1, 0.001}, Case{4, 0.0254}, Case{0, 0.0254}}) {
        SCOPED_TRACE(c.lunits);
        ASSERT_EQ(start(drawing_with(c.lunits)), ZARO_IN_STARTED);
        EXPECT_DOUBLE_EQ(dwg_length_to_host(1000.0), 1000.0 * c.per_unit);
        // A start during a running import is refused, so each case has to end its own before the
        // next begins.
        zaro_in_end_import();
    }
    // Set directly in the state after the last end, as the conversion reads just this flag. The
    // length must come back exactly, hence no tolerance in the comparison.
    dxf.units_flag = 2;  // neither millimetres nor inches: unchanged
    EXPECT_EQ(dwg_length_to_host(12.5), 12.5);
}

TEST_F(DirectImport, StartSetsTolerancesAndTheWorkPlaneAxes)
{
    // Cleared first, so that the values found afterwards can only come from the start and not from
    // an earlier test.
    zarotoll.chord_error = zarotoll.angle_error = 0;
    wpl.xaxis = wpl.yaxis = wpl.zaxis = V_VECTOR{0, 0, 0};
    ASSERT_EQ(start(drawing_with(2)), ZARO_IN_STARTED);
    EXPECT_EQ(zarotoll.linear, 1e-6);
    EXPECT_EQ(zarotoll.angular, 2e-6);
    EXPECT_DOUBLE_EQ(zarotoll.linear10, 1e-5);
    EXPECT_DOUBLE_EQ(zarotoll.knot, 1e-9);
    EXPECT_EQ(zarotoll.thousand, 1000.0);
    // The configuration's limits, as floats widened.
    EXPECT_EQ(zarotoll.chord_error, static_cast<double>(0.0001f));
    // A float widened to double differs from the double written with the same digits. Comparing
    // with plain 0.05235988 would fail.
    EXPECT_EQ(zarotoll.angle_error, static_cast<double>(0.05235988f));
    EXPECT_EQ(wpl.xaxis.x, 1.0);
    EXPECT_EQ(wpl.yaxis.y, 1.0);
    EXPECT_EQ(wpl.zaxis.z, 1.0);
}

// Follows the layer records from the drawing's table into the list and out again through
// zaro_in_get_layer, with zaro_in_set_layer_index writing the host's number back into the record
// handed out last.
TEST_F(DirectImport, LayerRecordsKeepTheWholeName)
{
    const std::string forty = "L234567890123456789012345678901234567890";
    // A negative colour in a DXF layer record means that the layer is switched off; WALLS tests
    // this with -7.
    ASSERT_EQ(start(drawing_with(2, {{"0", 7, "CONTINUOUS"}, {"WALLS", -7, "DASHED"}, {forty, 3, "CONTINUOUS"}})),
              ZARO_IN_STARTED);
    // Positions start at 1, so four records leave 5 as the next free one: the drawing's three and
    // PLVIEW, which the start appends.
    ASSERT_EQ(dxf.layers.next_free, 5u);
    EXPECT_EQ(narrow(layer(2).name), "WALLS");
    // The sign is split off: the colour is kept as 7 and the layer's state goes into on.
    EXPECT_EQ(layer(2).colour, 7);
    EXPECT_EQ(layer(2).on, 0);
    EXPECT_EQ(layer(2).line_style, 1);  // DASHED
    // Counts from 0, unlike the position in the list: WALLS is at position 2 and has table index
    // 1. PLVIEW gets 3, the number after the drawing's last layer.
    EXPECT_EQ(layer(2).table_index, 1);
    EXPECT_EQ(narrow(layer(3).name), forty);
    EXPECT_EQ(layer(3).line_style, 0);
    EXPECT_EQ(narrow(layer(4).name), "PLVIEW");
    EXPECT_EQ(layer(4).table_index, 3);
    EXPECT_EQ(layer(4).on, 0);

    // An index given before the first layer stores nothing.
    EXPECT_EQ(zaro_in_set_layer_index(9), ZARO_IN_LAYER);
    for (uint32_t p = 1; p < 5; ++p) EXPECT_EQ(layer(p).host_index, 0);
    char16_t name[ZARO_LAYER_NAME_CHARS];
    int16_t on = -1;
    ASSERT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_LAYER);
    EXPECT_EQ(zaro_in_set_layer_index(7), ZARO_IN_LAYER);
    EXPECT_EQ(layer(1).host_index, 7);
    // One layer has been fetched, so these three calls take the rest and leave the last name,
    // PLVIEW, in the buffer.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_LAYER);
    EXPECT_EQ(narrow(name), "PLVIEW");
    EXPECT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_END);
    EXPECT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_END);
    // Once the list is used up there is no current layer to number, and the call answers with the
    // end as well.
    EXPECT_EQ(zaro_in_set_layer_index(3), ZARO_IN_END);
}

// 40000 is above 32767, the largest signed 16-bit value; cut to that width it would come out as
// -25536.
TEST_F(DirectImport, EntityCountIsNotCutTo16Bits)
{
    std::string body;
    for (int i = 0; i < 40000; ++i) body += point(i, 0);
    ASSERT_EQ(start(header("AC1009", 2) + tables({{"0", 7, "CONTINUOUS"}}) + entities(body) + eof()),
              ZARO_IN_STARTED);
    EXPECT_EQ(info_.count, 40000);
}

TEST_F(DirectImport, DirectoriesAreReadTo255Characters)
{
    // A plug-in directory of 255 characters without terminator, the message
    // directory right behind it.
    for (int i = 0; i < ZARO_DIR_CHARS; ++i) params_.plugin_dir[i] = u'p';
    // The start fails with error 4, but the directory has been copied by then. Reading the copy as
    // a string of exactly ZARO_DIR_CHARS characters shows that it has its own terminator and took
    // nothing from the message directory.
    EXPECT_EQ(start(drawing_with(2)), ZARO_IN_START_FAILED);
    EXPECT_EQ(dxf.error, 4);
    EXPECT_EQ(std::u16string(dxf.plugin_dir), std::u16string(ZARO_DIR_CHARS, u'p'));
}

// Takes the place of dxf_temp_file and answers as if no temporary file could be created.
FILE* no_file() { return nullptr; }

TEST_F(DirectImport, WithoutATemporaryFileTheAuditRunsWithoutItsText)
{
    const std::u16string report = wide(path("r.txt"));
    // The length plus one copies the terminator too.
    std::memcpy(info_.report, report.c_str(), (report.size() + 1) * sizeof(char16_t));
    // The hook is global. It is put back right after the start and before any ASSERT, which would
    // leave the test early and pass the replacement on to the tests that follow.
    const DXF_TEMP_FILE_FN keep = dxf_temp_file;
    dxf_temp_file = no_file;
    // The line's layer does not exist: the audit finds it and moves the line.
    const int16_t r = start(header("AC1009", 2) + tables({{"0", 7, "CONTINUOUS"}}) + entities(line("GHOST")) + eof());
    dxf_temp_file = keep;
    ASSERT_EQ(r, ZARO_IN_STARTED);
    // The audit ran: the first entity's layer is now "0".
    AdTableEntry entry;
    // The start has already read the first entity, so its header can be looked at without a call
    // for an element.
    ASSERT_EQ(ad_table_get(dxf.dwg, AD_TAB_LAYER, dxf.ent_header->layer, &entry), 1);
    EXPECT_STREQ(entry.layer.name, "0");
    // The report is read only after the end of the import, which completes it. The counters are
    // there, while the audit's section is left out because its text needed the temporary file.
    zaro_in_end_import();
    const std::string text = host_read_file(path("r.txt"));
    EXPECT_NE(text.find("Lines:  0\n"), std::string::npos) << text;  // nothing was read yet
    EXPECT_EQ(text.find("Audit of the drawing"), std::string::npos) << text;
}

TEST_F(DirectImport, ABlockWhoseRecordsCannotAllBeKeptFailsTheSymbolStep)
{
    edit_config("# CREAT_SYMBOL = 0", "# CREAT_SYMBOL = 1");
    const std::string syms = path("syms");
    fs::create_directories(syms);
    // The whole field is cleared first, so nothing of an earlier, longer path stays behind the new
    // one.
    std::memset(params_.symbol_dir, 0, sizeof params_.symbol_dir);
    put(params_.symbol_dir, syms);
    // 1300 segment records (222 bytes each) outgrow what stays in memory,
    // and no temporary file can take the rest.
    std::string lines;
    // 1300 records of 222 bytes are 288,600 bytes. Whoever changes the record size or the memory
    // limit must keep this number large enough to overflow.
    for (int i = 0; i < 1300; ++i) lines += line("0");
    const std::string blocks = groups({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "A"}, {70, "0"},
                                       {10, "0"}, {20, "0"}, {30, "0"}}) +
                               lines + groups({{0, "ENDBLK"}, {8, "0"}, {0, "ENDSEC"}});
    const DXF_TEMP_FILE_FN keep = dxf_temp_file;
    dxf_temp_file = no_file;
    const int16_t r =
        start(header("AC1009", 2) + tables({{"0", 7, "CONTINUOUS"}}) + blocks + entities(point(1, 2)) + eof());
    dxf_temp_file = keep;
    EXPECT_EQ(r, ZARO_IN_SYMBOLS_FAILED);
    EXPECT_EQ(dxf.error, 35);
    // The failed block must leave no file behind, not even a partly written one.
    EXPECT_TRUE(fs::is_empty(syms));
}

TEST_F(DirectImport, NullDrawingPathIsError1)
{
    // A readable drawing is in place, so the null pointer is the only reason left for the failure.
    host_write_file(path("d.dxf"), drawing_with(2));
    params_.drawing = nullptr;
    EXPECT_EQ(zaro_in_start_import(&params_, &info_), ZARO_IN_START_FAILED);
    EXPECT_EQ(dxf.error, 1);
    // ready is set even though the start failed.
    EXPECT_EQ(info_.ready, 1);
}

TEST_F(DirectImport, SecondStartIsRefusedAndLeavesTheFirstImport)
{
    ASSERT_EQ(start(drawing_with(2, {{"0", 7, "CONTINUOUS"}, {"A", 1, "CONTINUOUS"}})), ZARO_IN_STARTED);
    char16_t name[ZARO_LAYER_NAME_CHARS];
    int16_t on = 0;
    ASSERT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_LAYER);
    ZARO_IMPORT_INFO second;
    // Filled with a non-zero pattern, so the zeros found in both texts must have been written by
    // the refused start.
    std::memset(&second, 0x41, sizeof second);
    EXPECT_EQ(zaro_in_start_import(&params_, &second), ZARO_IN_START_FAILED);
    EXPECT_EQ(second.text1[0], 0);
    EXPECT_EQ(second.text2[0], 0);
    EXPECT_EQ(std::u16string(zaro_in_get_last_error()), u" FILE MESSAGE NOT FOUND");
    // The first import goes on where it stood.
    ASSERT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_LAYER);
    EXPECT_EQ(narrow(name), "A");
    ZARO_ELEMENT_ATTR attr;
    V_ELEMENT element;
    // The entity stream is untouched too: the one point comes out as usual, and the end carries 1,
    // the number of entities read.
    EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_ELEMENT);
    EXPECT_EQ(element.type, V_ELEM_POINT);
    EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_END);
    EXPECT_EQ(attr.number, 1);
}

TEST_F(DirectImport, EveryOperationIsHarmlessBeforeAStartAndAfterAnEnd)
{
    // Round 0 runs before any start in this test and then makes one complete start and end. Rounds
    // 1 and 2 repeat the calls after that end.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        char16_t name[ZARO_LAYER_NAME_CHARS] = {u'x', 0};
        int16_t on = 5;
        EXPECT_EQ(zaro_in_get_layer(name, &on), ZARO_IN_END);
        // At the end the caller's buffer is left as it was.
        EXPECT_EQ(name[0], u'x');
        EXPECT_EQ(zaro_in_set_layer_index(1), ZARO_IN_END);
        EXPECT_EQ(zaro_in_get_view(), ZARO_IN_END);
        EXPECT_EQ(zaro_in_get_palette_def(nullptr, nullptr, nullptr, nullptr), ZARO_IN_END);
        ZARO_ELEMENT_ATTR attr;
        V_ELEMENT element;
        EXPECT_EQ(zaro_in_get_element(&attr, &element), ZARO_IN_END);
        EXPECT_EQ(zaro_in_get_element(nullptr, nullptr), ZARO_IN_END);
        ZARO_DIM_HEADER dim;
        zaro_in_get_dim_header(&dim);
        ZARO_SYM_HEADER sym;
        zaro_in_get_sym_header(&sym);
        zaro_in_get_dim_header(nullptr);
        zaro_in_get_sym_header(nullptr);
        EXPECT_STREQ(zaro_in_get_version(), "3.0");
        zaro_in_get_work_on();
        zaro_in_get_paras_fun();
        zaro_in_paras_message();
        // Called twice in a row, since an end without a running import must do nothing.
        zaro_in_end_import();
        zaro_in_end_import();
        EXPECT_EQ(zaro_in_start_import(nullptr, nullptr), ZARO_IN_START_FAILED);
        if (round == 0) {
            ASSERT_EQ(start(drawing_with(2)), ZARO_IN_STARTED);
            zaro_in_end_import();
        }
    }
}

TEST_F(DirectImport, LastErrorOutlivesTheEnd)
{
    params_.drawing = u"/no/such/drawing.dxf";
    ASSERT_EQ(zaro_in_start_import(&params_, &info_), ZARO_IN_START_FAILED);
    // Copied before the end, so the comparison below does not depend on the storage the pointer
    // refers to.
    const std::string text = narrow(zaro_in_get_last_error());
    EXPECT_EQ(text.substr(0, 14), "Out of memory,");
    zaro_in_end_import();
    ASSERT_NE(zaro_in_get_last_error(), nullptr);
    EXPECT_EQ(narrow(zaro_in_get_last_error()), text);
}

TEST_F(DirectImport, AMissingKeyTakesTheItemAfterTheListReadLast)
{
    // STYLE6 is missing: its number is the item after BORDER's, 9.
    edit_config("$ STYLE5 = BORDER, 4\n$ STYLE6 = HIDDEN, 1\n", "$ STYLE5 = BORDER, 4, 9\n");
    // The start reports error 5 but reads the configuration to its end. styles counts from 0, so
    // STYLE6 is entry 5: its name is empty and its number is the 9 left over from BORDER's line.
    EXPECT_EQ(start(drawing_with(2)), ZARO_IN_START_FAILED);
    EXPECT_EQ(dxf.error, 5);
    EXPECT_EQ(narrow(dxf.cfg.styles[5].name), "");
    EXPECT_EQ(dxf.cfg.styles[5].style, 9);
    EXPECT_EQ(dxf.cfg.styles[6].style, 1);  // DASHED2, read as usual
}

TEST_F(DirectImport, ConfigurationNumbersAreTheirLeadingDigits)
{
    struct Int {
        const char16_t* item;
        int16_t value;
    };
    // Neither a sign nor a leading blank is accepted, so "-5" and " 3" have no leading digits and
    // give 0. Too large a number stops at 32767, the top of int16_t.
    for (const Int& c : {Int{u"12abc", 12}, Int{u"-5", 0}, Int{u"", 0}, Int{u"007", 7}, Int{u"99999999", 32767},
                         Int{u" 3", 0}}) {
        EXPECT_EQ(dxf_cfg_integer(c.item), c.value) << narrow(c.item);
    }
    struct Dec {
        const char16_t* item;
        double value;
    };
    // A sign, a fraction and an exponent are read as far as they are complete: "1e" has no
    // exponent digits and stays 1. A value too large for a double, 1e999, gives 0 and not
    // infinity.
    for (const Dec& c : {Dec{u"0.5mm", 0.5}, Dec{u"-1.5e2x", -150.0}, Dec{u"e5", 0.0}, Dec{u"1e", 1.0},
                         Dec{u".", 0.0}, Dec{u"+.25", 0.25}, Dec{u"3*2", 3.0}, Dec{u"1e999", 0.0},
                         Dec{u"2.", 2.0}}) {
        EXPECT_EQ(dxf_cfg_decimal(c.item), c.value) << narrow(c.item);
    }
}

// The plug-in exports its whole library, not only what its own code calls:
// this program links these from it.
TEST(DrawimpExports, TheLibraryIsExported)
{
    // The link is the real test here: taking an address needs the symbol, so a missing export
    // stops this program from being built.
    EXPECT_NE(reinterpret_cast<void*>(&VARLST_init), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(&RP_section_list), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(&format), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(&mat_inverse), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(&intersect_ElEl), nullptr);
    EXPECT_NE(reinterpret_cast<void*>(&order_points), nullptr);
    // Written with the full signature, so a change to the method's parameters fails to compile
    // here.
    short (Spline::*polygonise)(VLST*, VLST*, double, double, double, double, double) = &Spline::polygonise;
    EXPECT_NE(polygonise, nullptr);
    double v = 0;
    // Works without a variable list, as the expression has only numbers: 2 * 7 = 14. The return
    // value 0 means success.
    EXPECT_EQ(expvars_evaluate(nullptr, u"2*(3+4)", &v), 0);
    EXPECT_EQ(v, 14.0);
}

}  // namespace
