// Every sample drawing through zarohost, with insertions as groups and
// singly: each entity's answer and kind, and the report's counters, against
// a walk of the same drawing with the toolkit in this test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dwgkit/adkit.h"
#include "dxf_fixture.h"

namespace {

using namespace dxf_fixture;
namespace fs = std::filesystem;

// One entity of the walk, in the order the import reads it.
struct Walked {
    int16_t type;
    std::set<int> answers;  // what the import may answer for it
    // Compared only when the answer is 1. Two values are given where one type can come back as
    // either; kind_b == 4 lets kind 5 pass as well.
    int kind_a, kind_b;     // the kinds of an answer 1 (0: none)
};

// The index of an entity in the vector is the running number the import must give it, so an entity
// skipped or added in the walk shifts all the numbers behind it.
struct Walk {
    std::vector<Walked> entities;
    std::map<int16_t, int> count;  // per type
    // ATTRIBs with bit 1 of attflag set. They are in count too, so the expected text counter takes
    // them off again.
    int hidden_attribs = 0;
};

// Types the report may not list as not imported, even where a single entity was answered 10, such
// as a circle of radius 0.
const std::set<int16_t> kConverted = {AD_ENT_LINE,     AD_ENT_POINT,   AD_ENT_CIRCLE,   AD_ENT_SPLINE, AD_ENT_TEXT,
                                      AD_ENT_ARC,      AD_ENT_TRACE,   AD_ENT_SOLID,    AD_ENT_INSERT, AD_ENT_ATTRIB,
                                      AD_ENT_POLYLINE, AD_ENT_LINE3D, AD_ENT_FACE3D, AD_ENT_DIMENSION};
// Types answered 10 that need not appear in the report's list; the test accepts them there or not.
const std::set<int16_t> kPassedOver = {AD_ENT_ENDBLK, AD_ENT_ATTDEF, AD_ENT_SEQEND};

// Gives the permitted answers for one entity from its header and data alone. Where the walk does
// not decide the outcome, the set holds both values. The groups switch matters to INSERT only.
Walked expect(const AdEntHeader& h, const AdEntData& d, bool groups)
{
    switch (h.enttype) {
    case AD_ENT_LINE:
    case AD_ENT_LINE3D:
        return {h.enttype, {1}, 2, 1};
    case AD_ENT_POINT:
        return {h.enttype, {1}, 1, 1};
    case AD_ENT_CIRCLE:
        // Only a radius of exactly 0 is answered 10. Such a circle still counts under "Circles:",
        // because that counter is compared with the number of entities of the type.
        return {h.enttype, {d.circle.radius == 0 ? 10 : 1}, 4, 4};
    case AD_ENT_ARC:
        return {h.enttype, {d.arc.radius == 0 ? 10 : 1}, 5, 5};
    case AD_ENT_TEXT:
        return {h.enttype, {1}, 14, 14};
    case AD_ENT_ATTRIB:
        return {h.enttype, {(d.attrib.attflag & 1) ? 10 : 1}, 14, 14};
    case AD_ENT_SOLID:
    case AD_ENT_TRACE:
    case AD_ENT_FACE3D:
        return {h.enttype, {1, 10}, 20, 20};
    case AD_ENT_SPLINE:
        return {h.enttype, {1, 10}, 19, 19};
    case AD_ENT_POLYLINE:
        // In DXF, flag 16 marks a polygon mesh and 64 a polyface mesh. These open an aggregate
        // with answer 2 instead of being an element themselves, so no kind is expected.
        if (d.pline.flags & (16 | 64)) return {h.enttype, {2, 10}, 0, 0};
        return {h.enttype, {1, 10}, 20, 4};
    case AD_ENT_DIMENSION:
        return {h.enttype, {3, 10}, 0, 0};
    case AD_ENT_INSERT:
        // As a group the insertion opens an aggregate (5); singly it yields nothing under its own
        // number (10).
        return {h.enttype, {groups ? 5 : 10}, 0, 0};
    default:
        return {h.enttype, {10}, 0, 0};
    }
}

// Model space, then paper space, as the import reads them: a POLYLINE's
// vertices and its SEQEND are read by its conversion.
Walk walk(const std::string& file, bool groups)
{
    Walk w;
    AdOpenTable table;
    const std::string init = kBin + "/adinit.dat";
    EXPECT_TRUE(ad_initialize(16, 4096, 4096, 1024, 4096, &table, init.c_str(), 0));
    AdDwg d = ad_open(file.c_str(), 1);
    EXPECT_NE(d, 0) << file;
    if (!d) return w;
    // The import audits the drawing as well, and an audit can change entities. Without the same
    // step here the two readings could differ. The callback drops the messages.
    ad_audit(d, 1, 1, [](const char*) -> int16_t { return 1; });
    AdEntHeader h;
    AdEntData e;
    for (AdHandle space : {ad_model_space(d), ad_paper_space(d)}) {
        AdList* list = ad_block_list(d, space);
        ad_start_list(list);
        // Declared inside the loop, so that a polyline left open at the end of model space cannot
        // swallow entities of paper space.
        bool in_polyline = false;
        while (ad_next_entity(list, &h, &e)) {
            if (in_polyline && h.enttype == AD_ENT_VERTEX) continue;
            // Only the SEQEND that ends a polyline is skipped. POLYLINE, VERTEX, VERTEX, SEQEND
            // makes one entity, while INSERT, ATTRIB, SEQEND makes three, the last with an answer
            // of its own.
            if (in_polyline && h.enttype == AD_ENT_SEQEND) {
                in_polyline = false;
                continue;
            }
            // Set anew for each entity that is kept, so a polyline without SEQEND ends at the next
            // entity that is not a VERTEX.
            in_polyline = h.enttype == AD_ENT_POLYLINE;
            w.entities.push_back(expect(h, e, groups));
            ++w.count[h.enttype];
            if (h.enttype == AD_ENT_ATTRIB && (e.attrib.attflag & 1)) ++w.hidden_attribs;
        }
    }
    ad_shutdown();
    return w;
}

struct Answer {
    int code = -1;
    int kind = 0;
};

// The answer of each entity: the last element call whose running number is
// its position (members of its aggregates come with the next number).
std::map<int, Answer> answers(const std::string& out)
{
    // Filled by plain assignment, so a later call with the same number replaces the earlier one.
    // After an aggregate, its members' entries thus give way to the entity that really has that
    // number.
    std::map<int, Answer> by_number;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        int code = 0, number = 0;
        if (std::sscanf(line.c_str(), "get_element %d #%d", &code, &number) != 2) continue;
        Answer a;
        a.code = code;
        const size_t k = line.find(" kind=");
        if (k != std::string::npos) a.kind = std::atoi(line.c_str() + k + 6);
        by_number[number] = a;
    }
    return by_number;
}

// Finds the label at the start of a line with two blanks behind it and reads the number there. For
// "Lines:" the offset is 6 + 3 = 9: the newline, the label and the blanks. A missing label gives
// -1, which cannot be mistaken for a count of 0.
int counter(const std::string& report, const std::string& label)
{
    const size_t at = report.find("\n" + label + "  ");
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size() + 3);
}

// Searches from the back and returns everything from the last "types" line to the end of the
// output, or an empty string if there is none.
std::string types_line(const std::string& out)
{
    const size_t at = out.rfind("\ntypes");
    return at == std::string::npos ? "" : out.substr(at + 1);
}

class Samples : public DrawimpTest {};

TEST_F(Samples, EveryEntityIsAnsweredAsItsTypeAndCounted)
{
    std::vector<std::string> files;
    for (const char* dir : {"dxf", "dwg"})
        for (const auto& f : fs::directory_iterator(std::string(ZARO_SAMPLES_DIR) + "/" + dir))
            files.push_back(f.path().string());
    // Without this, an empty sample directory would let the loop below pass with nothing checked.
    ASSERT_GE(files.size(), 10u);
    for (const std::string& file : files) {
        // Carries the types line from the first round to the second, which is why the round with
        // groups has to run first.
        std::string types_of_groups;
        for (bool groups : {true, false}) {
            SCOPED_TRACE(file + (groups ? " as groups" : " singly"));
            // Runs the fixture's steps by hand, since one test covers many imports: the
            // configuration edited for a round singly must not reach the next file's round with
            // groups.
            TearDown();
            SetUp();
            if (!groups) edit_config("# CREAT_GROUP = 1", "# CREAT_GROUP = 0");
            const HostResult r = import(file, {"--report", path("r.txt")});
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string report = host_read_file(path("r.txt"));
            const Walk w = walk(file, groups);
            const std::map<int, Answer> got = answers(r.out);

            // An ASSERT, because with different totals the positions no longer match and each
            // comparison below would be about the wrong entity.
            ASSERT_EQ(counter(report, "Entities read:"), static_cast<int>(w.entities.size())) << report;
            int circles = 0, arcs = 0;
            std::set<int> unconverted;
            for (size_t i = 0; i < w.entities.size(); ++i) {
                const Walked& e = w.entities[i];
                const auto it = got.find(static_cast<int>(i));
                ASSERT_NE(it, got.end()) << "entity " << i;
                const Answer& a = it->second;
                EXPECT_TRUE(e.answers.count(a.code)) << "entity " << i << " type " << e.type << " answered " << a.code;
                if (a.code == 1) {
                    EXPECT_TRUE(a.kind == e.kind_a || a.kind == e.kind_b || (e.kind_b == 4 && a.kind == 5))
                        << "entity " << i << " type " << e.type << " kind " << a.kind;
                }
                // A polyline that comes back as a circle or an arc is counted under that heading.
                // With 10 polylines, one of kind 4 and two of kind 5, "Polylines:" must say 7.
                if (e.type == AD_ENT_POLYLINE && a.code == 1) circles += a.kind == 4, arcs += a.kind == 5;
                if (!kConverted.count(e.type) && !kPassedOver.count(e.type)) unconverted.insert(e.type);
            }
            // The last call is the end, numbered with everything read.
            EXPECT_EQ(got.rbegin()->second.code, 8);

            // Uses find because the walk is const, and gives 0 for a type the drawing does not
            // hold.
            auto n = [&](int16_t t) {
                const auto it = w.count.find(t);
                return it == w.count.end() ? 0 : it->second;
            };
            EXPECT_EQ(counter(report, "Points:"), n(AD_ENT_POINT));
            EXPECT_EQ(counter(report, "Lines:"), n(AD_ENT_LINE) + n(AD_ENT_LINE3D));
            EXPECT_EQ(counter(report, "Circles:"), n(AD_ENT_CIRCLE) + circles);
            EXPECT_EQ(counter(report, "Arcs:"), n(AD_ENT_ARC) + arcs);
            EXPECT_EQ(counter(report, "Polylines:"), n(AD_ENT_POLYLINE) - circles - arcs);
            EXPECT_EQ(counter(report, "Solids:"), n(AD_ENT_SOLID));
            EXPECT_EQ(counter(report, "Traces:"), n(AD_ENT_TRACE));
            EXPECT_EQ(counter(report, "3D faces:"), n(AD_ENT_FACE3D));
            EXPECT_EQ(counter(report, "Texts and attributes:"), n(AD_ENT_TEXT) + n(AD_ENT_ATTRIB) - w.hidden_attribs);
            EXPECT_EQ(counter(report, "Splines:"), n(AD_ENT_SPLINE));
            EXPECT_EQ(counter(report, "Dimensions:"), n(AD_ENT_DIMENSION));
            EXPECT_EQ(counter(report, "Insertions:"), n(AD_ENT_INSERT));

            // The unknown-type line names what was not converted, and only that.
            const size_t at = report.find("Entity types not imported:   ");
            // Stays empty when the report has no such line. The 29 below is the length of the
            // label with its three blanks.
            std::set<int> listed;
            std::string list;
            if (at != std::string::npos) {
                list = report.substr(at + 29, report.find('\n', at) - at - 29);
                std::istringstream in(list);
                for (int t; in >> t;) listed.insert(t);
            }
            for (int t : listed) EXPECT_FALSE(kConverted.count(static_cast<int16_t>(t))) << t;
            // The import stops adding to the list before it reaches 254 characters, so a long list
            // may be incomplete. Only a list well below that limit is required to name every
            // unconverted type.
            if (list.size() < 240) {
                for (int t : unconverted) EXPECT_TRUE(listed.count(t)) << "type " << t << " not in \"" << list << "\"";
            }

            // Groups or singly, the same elements reach the host.
            if (groups)
                types_of_groups = types_line(r.out);
            else
                EXPECT_EQ(types_line(r.out), types_of_groups);
        }
    }
}

}  // namespace

namespace {

// The expected totals fit together: 8 single elements and 12 members make the 20 elements of the
// types line (10 + 2 + 2 + 3 + 3), and the one answer 3 and two answers 5 are closed by three
// answers 7.
TEST_F(Samples, TheBundledDrawingImportsTheSameTwice)
{
    const std::string file = std::string(ZARO_TEST_SOURCE_DIR) + "/../samples/dxf/bracket_plate.dxf";
    const HostResult r = import(file, {"--twice"});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t second = r.out.find("run 2\n");
    ASSERT_NE(second, std::string::npos);
    // Both headings are 6 characters long ("run 2\n"), and they are cut off so that only what the
    // runs printed is compared.
    EXPECT_EQ(r.out.substr(6, second - 6), r.out.substr(second + 6));
    // What the drawing holds: the outline, the slot, two holes, a dimension, two notes.
    EXPECT_NE(r.out.find("answers 1=8 3=1 5=2 6=12 7=3 8=1\ntypes 2=10 4=2 5=2 14=3 20=3\n"), std::string::npos)
        << r.out;
}

}  // namespace
