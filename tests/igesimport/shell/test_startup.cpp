// The start-up in this process, where the sanitizers see every block: a
// worker that cannot start, and a whole import.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "igesimport/shell/igs_startup.h"
#include "igesimport/shell/igs_thread.h"

namespace fs = std::filesystem;

namespace {

// Both directory arguments in these tests, this one and the missing one further down, end in a
// slash.
const std::string kDir = std::string(ZARO_RUNTIME_DIR) + "/";
const std::string kGood = std::string(ZARO_TEST_SOURCE_DIR) + "/igesimport/shell/data/good.igs";

CommandLine batch(const std::string& in, const std::string& out)
{
    const char* argv[] = {"igesimport", "-b", in.c_str(), out.c_str()};
    CommandLine cmd;
    split_command_line(4, argv, &cmd);
    return cmd;
}

}  // namespace

TEST(StartUp, WorkerThatCannotStartIsAFailure)
{
    const std::string out = ::testing::TempDir() + "/startup_noworker.wkf";
    // The argument 1 makes the start of the worker fail here. The call with 0 afterwards puts this
    // process-wide setting back, so the next test can run a whole import.
    igs_thread_fail_after(1);
    EXPECT_EQ(igs_start_import(batch(kGood, out), kDir), IGS_EXIT_NO_WORKER);
    igs_thread_fail_after(0);
    EXPECT_FALSE(fs::exists(out));
}

TEST(StartUp, WholeImportInProcess)
{
    const std::string out = ::testing::TempDir() + "/startup_good.wkf";
    // A file left by an earlier run would satisfy the existence check below, so it goes first.
    fs::remove(out);
    EXPECT_EQ(igs_start_import(batch(kGood, out), kDir), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(::testing::TempDir() + "/startup_good.doc"));
    // A second run in the same process starts afresh.
    EXPECT_EQ(igs_start_import(batch(kGood, out), kDir), 0);
    const std::string missing = ::testing::TempDir() + "/startup_missing.igs";
    EXPECT_EQ(igs_start_import(batch(missing, out), kDir), IGS_EXIT_NO_INPUT);
    // The input is the good one again, so only the absent directory can cause this exit code.
    EXPECT_EQ(igs_start_import(batch(kGood, out), ::testing::TempDir() + "/nowhere/"),
              IGS_EXIT_NO_MESSAGES);
}
