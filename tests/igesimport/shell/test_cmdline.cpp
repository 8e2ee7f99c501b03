/*
 * Feeds argument arrays to split_command_line and checks the CommandLine it fills. Switches set
 * flags, empty words are dropped, and the first two words left over become input and output; an
 * absent one reads as an empty text. The words held by the object are given up with release_argv
 * at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "igesimport/shell/igs_cmdline.h"

// A slash starts both switches and paths: /b and /V are switches, while /bin/a.igs and /v.wkf are
// paths. An unknown switch such as -x counts as a plain word and so becomes the input.
TEST(CommandLine, SwitchesAndPaths)
{
    struct Case {
        std::vector<const char*> argv;
        bool batch, version;
        const char* input;
        const char* output;
    } const cases[] = {
        {{"igs", "-b", "a.igs", "b.wkf"}, true, false, "a.igs", "b.wkf"},
        {{"igs", "-B", "a.igs", "b.wkf", "third.x"}, true, false, "a.igs", "b.wkf"},
        {{"igs", "/b", "/tmp/x.igs", "/v.wkf"}, true, false, "/tmp/x.igs", "/v.wkf"},
        {{"igs", "/bin/a.igs", "/var/b.wkf"}, false, false, "/bin/a.igs", "/var/b.wkf"},
        {{"igs", "-batch", "a b.igs", "c d.wkf"}, true, false, "a b.igs", "c d.wkf"},
        {{"igs", "/V", "file.txt"}, false, true, "file.txt", ""},
        {{"igs", "", "a.igs", "", "b.wkf"}, false, false, "a.igs", "b.wkf"},
        {{"igs", "-x", "a.igs"}, false, false, "-x", "a.igs"},
    };
    for (const Case& c : cases) {
        CommandLine cmd;
        split_command_line(static_cast<int>(c.argv.size()), c.argv.data(), &cmd);
        const std::string what = c.argv.size() > 1 ? c.argv[1] : "";
        EXPECT_EQ(cmd.batch, c.batch) << what;
        EXPECT_EQ(cmd.version, c.version) << what;
        EXPECT_EQ(cmd.input, c.input) << what;
        EXPECT_EQ(cmd.output, c.output) << what;
    }
}

TEST(CommandLine, EmptyWordsAreDroppedAndTitleKept)
{
    const char* argv[] = {"", "", "in.igs"};
    CommandLine cmd;
    split_command_line(3, argv, &cmd);
    // The empty title is replaced by a default, the empty second word is dropped and the file name
    // stays, which makes two.
    ASSERT_EQ(cmd.words.size(), 2u);
    EXPECT_EQ(cmd.words[0], "igesimport");
    // Long words are taken whole.
    const std::string longword(5000, 'p');
    const char* argv2[] = {"igs", "-b", longword.c_str(), "o.wkf"};
    split_command_line(4, argv2, &cmd);
    EXPECT_EQ(cmd.input, longword);
    release_argv(&cmd);
    EXPECT_TRUE(cmd.words.empty());
}
