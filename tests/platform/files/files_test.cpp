/*
 * Exercises file access by directory kind and relative name on a real folder tree in the system's
 * temporary directory. Each test gets its own tree, made before it and deleted after it. The
 * checks cover whole-file operations, the read-only resource kind and names that would leave their
 * root.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using bm::files::Dir;
using bm::files::FileSystem;
using bm::files::Roots;

namespace {
struct FilesTest : ::testing::Test {
    // Process id plus test name keep parallel runs apart. It is declared before files, whose
    // initializer reads it.
    fs::path dir =
        fs::temp_directory_path() / ("bm_files_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    FileSystem files{Roots::underDataDir(dir, dir / "data")};
    void SetUp() override { fs::create_directories(dir / "res"); }
    void TearDown() override { fs::remove_all(dir); }
};
} // namespace

TEST_F(FilesTest, WriteReadAppendCopyRemove) {
    EXPECT_FALSE(files.read("a.txt", Dir::Documents));
    // The explicit length carries the embedded zero byte through; a plain literal would stop after
    // "x".
    ASSERT_TRUE(files.write("a.txt", Dir::Documents, std::string("x\0y", 3)));
    EXPECT_EQ(*files.read("a.txt", Dir::Documents), std::string("x\0y", 3));
    ASSERT_TRUE(files.append("a.txt", Dir::Documents, "z"));
    EXPECT_EQ(files.read("a.txt", Dir::Documents)->size(), 4u);
    ASSERT_TRUE(files.copy("a.txt", Dir::Documents, "sub/b.txt", Dir::Temporary));
    EXPECT_TRUE(files.exists("sub/b.txt", Dir::Temporary));
    EXPECT_TRUE(files.remove("a.txt", Dir::Documents));
    EXPECT_FALSE(files.remove("a.txt", Dir::Documents));
    // no leftover temporary files from the atomic writes
    int n = 0;
    for (auto& e : fs::directory_iterator(dir / "data" / "documents"))
        (void)e, ++n;
    EXPECT_EQ(n, 0);
}

TEST_F(FilesTest, ResourceIsReadOnlyAndNamesCannotEscapeTheirRoot) {
    EXPECT_FALSE(files.write("x", Dir::Resource, "1"));
    EXPECT_FALSE(files.append("x", Dir::Resource, "1"));
    // The last name starts inside the root and only then climbs out of it.
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x"}) {
        EXPECT_FALSE(files.path(bad, Dir::Documents)) << bad;
        EXPECT_FALSE(files.write(bad, Dir::Documents, "1")) << bad;
    }
}
