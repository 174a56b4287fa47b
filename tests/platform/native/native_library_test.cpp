// Native libraries opened at run time: a real library and its symbols, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/native/native_library.h"

using namespace bm::native;

namespace {
const std::filesystem::path kPlugin =
    std::filesystem::path(BM_TEST_BINARY_DIR) / libraryFileName("brindlemoor_plugin");
}

TEST(NativeLibrary, OpensALibraryAndFindsItsSymbols) {
    std::string error;
    auto lib = Library::open(kPlugin, &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->path(), kPlugin);
    EXPECT_NE(lib->symbol("bmp_init"), nullptr);
    EXPECT_EQ(lib->symbol("bmp_no_such_operation", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(NativeLibrary, AMissingOrBrokenFileGivesAReason) {
    auto dir = std::filesystem::temp_directory_path() / ("bm-native-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "libbroken.so") << "not a library";
    for (const auto& path : {dir / "libmissing.so", dir / "libbroken.so"}) {
        std::string error;
        EXPECT_FALSE(Library::open(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    std::filesystem::remove_all(dir);
}

TEST(NativeLibrary, NamesAndTheExecutablesFolder) {
    EXPECT_EQ(libraryFileName("brindlemoor_plugin"), "libbrindlemoor_plugin.so");
    // Whatever argv[0] says, the folder is the running program's own.
    auto dir = executableDir("no/such/program");
    EXPECT_EQ(dir, std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST(NativeLibrary, ABackgroundLoadBindsOnItsOwnThreadAndEveryCallerGetsTheOneResult) {
    std::thread::id boundOn;
    void* init = nullptr;
    int binds = 0;
    BackgroundLibrary bg(kPlugin.string(), [&](const Library& lib, std::string& error) {
        boundOn = std::this_thread::get_id();
        ++binds;
        return bindSymbol(lib, "bmp_init", init, error);
    });
    EXPECT_TRUE(bg.error().empty());
    bg.start();
    bg.start();
    const Library* fromOther = nullptr;
    std::thread other([&] { fromOther = bg.get(); });
    const Library* lib = bg.get();
    other.join();
    ASSERT_NE(lib, nullptr) << bg.error();
    EXPECT_EQ(lib, fromOther);
    EXPECT_EQ(binds, 1);
    EXPECT_NE(boundOn, std::this_thread::get_id());
    EXPECT_EQ(init, lib->symbol("bmp_init"));
}

TEST(NativeLibrary, ABackgroundLoadThatCannotOpenOrBindSaysWhy) {
    BackgroundLibrary missing("libbm_no_such_library.so.7", nullptr);
    EXPECT_EQ(missing.get(), nullptr);
    EXPECT_NE(missing.error().find("libbm_no_such_library.so.7"), std::string::npos) << missing.error();

    void* fn = nullptr;
    BackgroundLibrary lacking(kPlugin.string(), [&](const Library& lib, std::string& error) {
        return bindSymbol(lib, "bmp_no_such_operation", fn, error);
    });
    EXPECT_EQ(lacking.get(), nullptr); // a library lacking a symbol is not handed out half bound
    EXPECT_NE(lacking.error().find("bmp_no_such_operation"), std::string::npos) << lacking.error();
}
