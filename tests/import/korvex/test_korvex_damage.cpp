// Damaged Korvex drawings through the whole import: every cut of a good file,
// flipped bytes, hostile counts and offsets, and the fuzzer's finds. Each
// must end in an answer (a failed start with error 2, 3 or 4, or elements up
// to the damage), never a crash or an import that does not end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/korvex/korvex_drive.h"
#include "korvex_build.h"

namespace fs = std::filesystem;
using namespace kxbuild;

namespace {

KorvexImport g_import{};

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

class KorvexDamageTest : public ::testing::Test {
protected:
    KorvexDrive drive(const Bytes& b)
    {
        // One file per test: the tests of this program run in parallel.
        const std::string p =
            ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".kvx";
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return korvex_drive(&g_import, wide(p), wide(ZARO_RUNTIME_DIR));
    }
    // The import ended, and a failed start names a reading error.
    void expect_sound(const Bytes& b, const std::string& what)
    {
        const KorvexDrive d = drive(b);
        EXPECT_FALSE(d.capped) << what;
        if (d.start != ZARO_IN_STARTED) {
            EXPECT_EQ(d.start, ZARO_IN_START_FAILED) << what;
            EXPECT_TRUE(g_import.error >= KXI_ERR_NOT_KORVEX && g_import.error <= KXI_ERR_EMPTY)
                << what << " error " << g_import.error;
        }
    }
};

// A drawing with every kind, groups, an arrowed run, dimensions and an aggregate.
Drawing rich()
{
    Drawing d;
    d.slot(11) = {
        line(0, 0, 10, 0, attrs(3, 2, 3).group(1)),
        circle(5, 5, -2, attrs(4).group(1)),
        line(0, 0, 1, 1, attrs(3).sub(1).line_code(6).arrow1(1).arrow2(2)),
        line(1, 1, 2, 0, attrs(3).sub(1).line_code(5).arrow2(3)),
        dimension(1, 2, {5, 1, 1, 10, 0, 0, 0, 0, 0, 10, 0}),
        line(0, 0, 10, 0),
        text(5, 1, "<>mm"),
        dimension(5, 0, {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0}),
        text(0, 0, std::string(60, 'q')),
        aggregate(2),
        point(1, 2, 3),
        arc(0, 0, 3, 3, 0, 0, 3),
    };
    d.slot(12) = {text(1, 1, "second workplane", attrs(12, 7, 2).wp(2)), point(9, 9, 0, attrs(1).wp(2))};
    return d;
}

TEST_F(KorvexDamageTest, TheGoodFileReadsWhole)
{
    const KorvexDrive d = drive(rich().bytes());
    ASSERT_EQ(d.start, ZARO_IN_STARTED);
    EXPECT_FALSE(d.capped);
    EXPECT_EQ(d.answers.at(ZARO_IN_OPEN_GROUP), 1);
    EXPECT_EQ(d.answers.at(ZARO_IN_OPEN_AGGREGATE9), 1);
    EXPECT_EQ(d.answers.at(ZARO_IN_OPEN_DIMENSION), 1);
    EXPECT_EQ(d.answers.at(ZARO_IN_OPEN_AGGREGATE), 1);
}

Bytes corpus_file(const std::string& name)
{
    std::ifstream in(fs::path(ZARO_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / "korvex" / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The builder's drawing and one our export wrote (every kind, groups, arrows,
// two workplanes).
std::vector<std::pair<std::string, Bytes>> good_files()
{
    return {{"built", rich().bytes()}, {"exported", corpus_file("export_every_kind.kvx")}};
}

TEST_F(KorvexDamageTest, TheExportedFileReadsWhole)
{
    const KorvexDrive d = drive(corpus_file("export_every_kind.kvx"));
    ASSERT_EQ(d.start, ZARO_IN_STARTED);
    EXPECT_EQ(d.answers.at(ZARO_IN_OPEN_GROUP), 2);
    EXPECT_EQ(d.answers.at(ZARO_IN_ELEMENT), 16);
}

TEST_F(KorvexDamageTest, EveryCut)
{
    for (const auto& f : good_files()) {
        const Bytes& b = f.second;
        for (size_t n = 0; n < b.size(); ++n)
            expect_sound(Bytes(b.begin(), b.begin() + static_cast<long>(n)), f.first + " cut " + std::to_string(n));
    }
}

TEST_F(KorvexDamageTest, FlippedBytes)
{
    for (const auto& f : good_files()) {
        const Bytes& b = f.second;
        for (size_t i = 0; i < b.size(); ++i)
            for (uint8_t mask : {0xFF, 0x01}) {
                Bytes c = b;
                c[i] ^= mask;
                expect_sound(c, f.first + " byte " + std::to_string(i) + " ^ " + std::to_string(mask));
            }
    }
}

TEST_F(KorvexDamageTest, HostileCountsAndOffsets)
{
    const Bytes good = rich().bytes();
    std::vector<std::pair<std::string, Bytes>> cases;
    auto slot_set = [&](int slot, uint32_t v) {
        Bytes c = good;
        const size_t at = 13 + 4 * static_cast<size_t>(slot - 1);
        if (c.size() >= at + 4) put32(c, at, v);
        return c;
    };
    cases.push_back({"slot 11 beyond the file", slot_set(11, 0xFFFFFFF0u)});
    cases.push_back({"slot 11 inside the table", slot_set(11, 20)});
    cases.push_back({"slot 12 equal to slot 11", slot_set(12, good[13 + 40] | (good[13 + 41] << 8))});
    cases.push_back({"slot 1 at the end", slot_set(1, static_cast<uint32_t>(good.size()) - 1)});
    cases.push_back({"no header slot", slot_set(1, 0)});
    // Counts that point past the list.
    Drawing d;
    d.slot(10) = {aggregate(65535), dimension(1, 15, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}), point(0, 0, 0)};
    cases.push_back({"member counts past the end", d.bytes()});
    // A text whose length field exceeds its record.
    Drawing t;
    Entity e = text(0, 0, "abc");
    e.head.set(0, 3, 8, 255);
    t.slot(10) = {e, text(0, 0, std::string(50, 'z'))};
    t.slot(10)[1].head.set(0, 3, 8, 255);
    cases.push_back({"text lengths beyond the record", t.bytes()});
    // A record shorter than its kind.
    Drawing s;
    s.slot(10) = {Entity{104, attrs(4), {1.0}, ""}};
    cases.push_back({"circle without radius", s.bytes()});
    for (const auto& c : cases) expect_sound(c.second, c.first);

    // The long texts still come whole; the short record is refused.
    EXPECT_EQ(drive(t.bytes()).answers.at(ZARO_IN_ELEMENT), 2);
    EXPECT_EQ(drive(s.bytes()).start, ZARO_IN_START_FAILED);
    EXPECT_EQ(g_import.error, KXI_ERR_READ);
}

// The seeds and every input the fuzzer kept.
TEST_F(KorvexDamageTest, FuzzCorpus)
{
    const fs::path dir = fs::path(ZARO_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / "korvex";
    int n = 0;
    for (const auto& f : fs::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        expect_sound(b, f.path().filename().string());
        ++n;
    }
    EXPECT_GT(n, 0);
}

}  // namespace
