/*
 * Checks the support helpers for trimming, path handling, file status, value swaps and a growable
 * byte buffer, mostly by running tables of inputs with their expected results. The trimming and
 * extension tests copy each input into a local array, because these helpers edit the text in
 * place, and then compare both the return value and the text left behind. The buffer test is one
 * running sequence in which each expected capacity depends on the reserves before it.
 */
#include "igesimport/support/utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

TEST(TrimChars, Modes) {
    struct Case {
        const char* in;
        // Both bounds are included: 32 to 32 strips blanks alone, 0 to 32 also CR and LF. Mode 0
        // strips neither end.
        int low, high, mode;
        const char* out;
    };
    const Case cases[] = {
        {"text  \r\n", 0, 32, TRIM_END, "text"},
        {"     ", 0, 32, TRIM_END, ""},
        {"   lead ", 32, 32, TRIM_START, "lead "},
        {"   ", 32, 32, TRIM_START, ""},
        {"\xA0\xA0x", 0xA0, 0xFF, TRIM_START, "x"},   // codes compared unsigned
        {"  keep  ", 0, 32, 0, "  keep  "},
        {"", 0, 32, TRIM_END, ""},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        // The answer is the start of the buffer even after a leading trim, so the kept text has
        // moved down to it.
        EXPECT_EQ(trim_chars(buf, c.low, c.high, c.mode), buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
}

TEST(PathSplit, FourParts) {
    struct Case {
        const char* path;
        // The four parts joined give the path again. The last dot of the file name splits, so
        // file.tar.gz gives file.tar and .gz, while the dot in out.old stays in the directory.
        const char *drive, *dir, *fname, *ext;
    };
    const Case cases[] = {
        {"C:\\Zaro\\bin\\igesimport.exe", "C:", "\\Zaro\\bin\\", "igesimport", ".exe"},
        {"/opt/out.old/model", "", "/opt/out.old/", "model", ""},
        {"D:file.tar.gz", "D:", "", "file.tar", ".gz"},
        {"mixed\\dir/name.", "", "mixed\\dir/", "name", "."},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        char drive[PATH_DRIVE_SIZE], dir[PATH_DIR_SIZE], fname[PATH_FNAME_SIZE], ext[PATH_EXT_SIZE];
        path_split(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    // Null outputs are allowed; an over-long part is cut to its field.
    std::string long_dir = "/" + std::string(400, 'd') + "/f.x";
    char dir[PATH_DIR_SIZE], ext[PATH_EXT_SIZE];
    path_split(long_dir.c_str(), nullptr, dir, nullptr, ext);
    // The directory part has 402 characters, so this shows a cut as long as PATH_DIR_SIZE is below
    // 403.
    EXPECT_EQ(std::strlen(dir), PATH_DIR_SIZE - 1);
    EXPECT_STREQ(ext, ".x");
}

TEST(PathAddExt, OnlyWhenTheFileNameHasNoDot) {
    struct Case {
        const char* path;
        const char* ext;
        // 1 when an extension was added, 0 when the path stays as it is.
        int result;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\dir.v2\\interfac", "mes", 1, "C:\\dir.v2\\interfac.mes"},
        {"/dir.v2/interfac", "mes", 1, "/dir.v2/interfac.mes"},
        {"C:\\dir\\interfac.mes", "mes", 0, "C:\\dir\\interfac.mes"},
        {"C:\\dir\\interfac", "", 0, "C:\\dir\\interfac"},
        {"C:name", "mes", 1, "C:name.mes"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.path);
        EXPECT_EQ(path_add_ext(buf, sizeof buf, c.ext), c.result) << c.path;
        EXPECT_STREQ(buf, c.out) << c.path;
    }
    char small[8] = "abcdef";
    // With .mes the name needs 11 bytes and there are 8, so nothing is written.
    EXPECT_EQ(path_add_ext(small, sizeof small, "mes"), -1);
    EXPECT_STREQ(small, "abcdef");
    EXPECT_EQ(path_add_ext(small, sizeof small, nullptr), 0);
}

TEST(FileInfo, RegularFileDirectoryAndMissingPath) {
    std::string dir = testing::TempDir() + "igs_info_dir";
    mkdir(dir.c_str(), 0755);
    std::string file = dir + "/data.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("0123456789", 1, 10, f);
    std::fclose(f);
    // The umask affects what fopen grants, so the mode is set outright for the flags compared
    // below.
    chmod(file.c_str(), 0644);

    FileInfo info;
    ASSERT_EQ(file_info(file.c_str(), &info), 0);
    EXPECT_STREQ(info.name, "data.bin");
    EXPECT_EQ(info.mode, FILE_MODE_REGULAR | FILE_MODE_READ | FILE_MODE_WRITE);
    EXPECT_EQ(info.size, 10u);
    EXPECT_GT(info.mtime, 1000000000u);
    EXPECT_TRUE(is_regular_file(file.c_str()));

    ASSERT_EQ(file_info(dir.c_str(), &info), 0);
    EXPECT_EQ(info.mode, FILE_MODE_DIR | FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_EXEC);
    EXPECT_FALSE(is_regular_file(dir.c_str()));

    EXPECT_EQ(file_info((dir + "/missing").c_str(), &info), -1);
    EXPECT_FALSE(is_regular_file((dir + "/missing").c_str()));
    // The file goes first, since rmdir takes an empty directory.
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

TEST(Swaps, ExchangeValues) {
    int16_t a = 1, b = -2;
    swap_shorts(&a, &b);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 1);
    double x = 1.5, y = -3.0;
    swap_doubles(&x, &y);
    EXPECT_EQ(x, -3.0);
    EXPECT_EQ(y, 1.5);
}

TEST(ByteBuf, GrowsByStepAndDoublesIt) {
    ByteBuf buf;
    ASSERT_EQ(bytebuf_init(&buf, 0, 16), 1);
    EXPECT_EQ(buf.data, nullptr);
    unsigned char* p = bytebuf_reserve(&buf, 40);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 40);
    // 40 bytes rounded up to whole steps of 16 give 48.
    EXPECT_EQ(buf.capacity, 48u);
    EXPECT_EQ(buf.step, 16u);
    p = bytebuf_reserve(&buf, 100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 2, 100);
    // 140 bytes are needed, and from 48 steps of 16 or of 32 both reach 144, so the step check is
    // what proves the doubling.
    EXPECT_EQ(buf.capacity, 144u);
    EXPECT_EQ(buf.step, 32u);
    EXPECT_EQ(buf.used, 140u);
    EXPECT_EQ(buf.data[39], 1);
    EXPECT_EQ(buf.data[139], 2);
    EXPECT_NE(bytebuf_shrink(&buf), nullptr);
    EXPECT_EQ(buf.capacity, 140u);
    bytebuf_release(&buf);

    ASSERT_EQ(bytebuf_init(&buf, 8, 0), 1);
    // With a step of 0 init succeeds, but even one byte is refused.
    EXPECT_EQ(bytebuf_reserve(&buf, 1), nullptr);
    EXPECT_EQ(bytebuf_shrink(&buf), nullptr);
    bytebuf_release(&buf);
}
