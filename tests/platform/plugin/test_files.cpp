// Narrow-path files: separators, the path limit and the size of an open file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/plugin/files.h"

namespace {

std::string temp_dir()
{
    // Adds the slash only when it is missing, so file names can simply be appended.
    std::string d = testing::TempDir();
    if (!d.empty() && d.back() != '/') d += '/';
    return d;
}

TEST(Files, BackslashesAreSeparators)
{
    char out[32];
    // This helper reports success as 1 and failure as 0, whereas zp_rename and zp_remove return 0
    // on success.
    ASSERT_EQ(zp_native_path("a\\b\\c.sym", out, sizeof out), 1);
    EXPECT_STREQ(out, "a/b/c.sym");
    EXPECT_EQ(zp_native_path("abcd", out, 4), 0);  // no room for the terminator

    const std::string dir = temp_dir();
    std::string windows_style = dir + "zp_files_sep.txt";
    // Copied before the loop changes the separators, so both spellings of the name are at hand.
    std::string path = windows_style;
    // The directory part written with '\\' still names the same file.
    for (char& c : windows_style)
        if (c == '/') c = '\\';
    FILE* f = zp_fopen(windows_style.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("12345", f);
    std::fclose(f);
    // The file was created under the backslash name and is looked up under the slash name, which
    // shows that both reach the same file.
    EXPECT_EQ(zp_file_exists(path.c_str()), 1);

    f = zp_fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zp_file_size(f), 5);
    std::fclose(f);

    const std::string moved = dir + "zp_files_moved.txt";
    EXPECT_EQ(zp_rename(path.c_str(), moved.c_str()), 0);
    EXPECT_EQ(zp_file_exists(path.c_str()), 0);
    EXPECT_EQ(zp_remove(moved.c_str()), 0);
    // The file is already gone, so a second removal must report failure.
    EXPECT_NE(zp_remove(moved.c_str()), 0);
}

TEST(Files, PathsBeyondTheLimitAreRefused)
{
    const std::string longest = temp_dir() + std::string(300, 'x');
    EXPECT_EQ(zp_fopen(longest.c_str(), "w"), nullptr);
    EXPECT_NE(zp_remove(longest.c_str()), 0);
    EXPECT_NE(zp_rename(longest.c_str(), "y"), 0);
    // A null file gives -1, which cannot be mistaken for the size of an empty file.
    EXPECT_EQ(zp_file_size(nullptr), -1);
}

}  // namespace
