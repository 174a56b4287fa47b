// Native libraries opened at run time: a real library and its symbols, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/native/native_library.h"

using namespace bm::native;

namespace {
// The plugin must already be built into the test binary folder, since the tests open it as a real
// library.
const std::filesystem::path kPlugin =
    std::filesystem::path(BM_TEST_BINARY_DIR) / libraryFileName("brindlemoor_plugin");
}

TEST(NativeLibrary, OpensALibraryAndFindsItsSymbols) {
    std::string error;
    auto lib = Library::open(kPlugin, &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->path(), kPlugin);
    EXPECT_NE(lib->symbol("bmp_init"), nullptr);
    // The same lookup that gives a pointer for a known name gives null and fills in the reason for
    // an unknown one.
    EXPECT_EQ(lib->symbol("bmp_no_such_operation", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(NativeLibrary, AMissingOrBrokenFileGivesAReason) {
    auto dir = std::filesystem::temp_directory_path() / ("bm-native-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // open is tried.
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
    // Linux resolves /proc/self/exe to the running binary, which gives an answer that does not
    // depend on the argument.
    EXPECT_EQ(dir, std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST(NativeLibrary, ABackgroundLoadBindsOnItsOwnThreadAndEveryCallerGetsTheOneResult) {
    // The binder writes these from the background thread. They are declared before bg so that they
    // outlive it, and are read only after get() has returned.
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
    // A second start must not load or bind again, as the bind count of 1 below confirms.
    bg.start();
    const Library* fromOther = nullptr;
    // Two threads ask at once, and both must get the same Library. The join comes before fromOther
    // is read, because the other thread writes it.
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
    // No binder is given, as the load fails before there is anything to bind.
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

TEST(NativeLibrary, BackgroundLoadsRunOnOneThreadInTheOrderStartedUnlessOneIsHurried) {
    std::mutex m;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    // firstBegun tells the test that "a" is being bound, and release holds it there while the
    // others are queued.
    std::promise<void> firstBegun, release;
    auto gate = release.get_future().share();
    auto binder = [&](std::string name, bool first) {
        // name and first are copied because they are gone once binder returns, long before the
        // loader calls this. The rest is captured by reference and outlives the libraries, being
        // declared before them.
        return [&, name, first](const Library&, std::string&) {
            if (first) {
                // A promise can be set only once, so just one library may be given first = true.
                firstBegun.set_value();
                gate.wait();
            }
            std::lock_guard lock(m);
            order.push_back(name);
            threads.push_back(std::this_thread::get_id());
            return true;
        };
    };
    BackgroundLibrary a(kPlugin.string(), binder("a", true));
    BackgroundLibrary b(kPlugin.string(), binder("b", false));
    BackgroundLibrary c(kPlugin.string(), binder("c", false));
    BackgroundLibrary d(kPlugin.string(), binder("d", false));
    a.start();
    // Without this wait, d might be hurried ahead of a before a had begun, and the order would
    // vary from run to run.
    firstBegun.get_future().wait(); // a is loading; the others wait behind it
    b.start();
    c.start();
    d.start();
    // The queue behind a is b, c, d. Hurrying d moves it to the head, which gives a, d, b, c.
    d.hurry();
    release.set_value();
    // get() hurries too: waiting in the order expected leaves the order to the loader.
    for (auto* l : {&d, &b, &c, &a})
        ASSERT_NE(l->get(), nullptr) << l->error();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "b", "c"}));
    for (auto id : threads)
        EXPECT_EQ(id, threads.front());
}
