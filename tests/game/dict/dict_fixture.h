#pragma once
// Shared helpers of the dictionary tests: a temporary folder with the fixture sources, a line sink
// that keeps both the screen and the log, and a frame loop that runs paced jobs by hand.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "src/game/dict/dict_build.h"
#include "src/game/dict/dict_db.h"

namespace dict_test {

namespace fs = std::filesystem;

inline const fs::path kFixtures = fs::path(BM_SOURCE_DIR) / "tests/fixtures/dict";

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

/// A fresh folder under the system temp dir, removed at the end of the test.
struct TempDir {
    fs::path path;
    TempDir() {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("bm_dict_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

/// Runs SQL text on a database file, failing the test on an error.
inline void execSql(const std::string& dbPath, const std::string& sql) {
    auto db = bm::dict::Db::open(dbPath, bm::dict::Db::Mode::Create);
    ASSERT_TRUE(db) << dbPath;
    ASSERT_EQ(db->exec(sql), bm::dict::kOk) << db->errorMessage();
}

/// The first column of the first row, as text ("" when there is none).
inline std::string scalar(const std::string& dbPath, const std::string& sql) {
    auto db = bm::dict::Db::open(dbPath, bm::dict::Db::Mode::ReadOnly);
    if (!db) return "<no db>";
    auto st = db->prepare(sql);
    if (!st) return "<bad sql: " + db->errorMessage() + ">";
    return st.step() == bm::dict::kRow ? st.text(0) : "";
}

/// The fixture sources copied into `dir` (idiom.db built from its SQL text).
inline void copySources(const TempDir& dir) {
    for (const char* f : {"word.json", "ci.json", "xiehouyu.json", "idiom.json", "nearwords.json"})
        fs::copy_file(kFixtures / f, dir.path / f);
    execSql(dir / "idiom.db", readFile(kFixtures / "idiom.sql"));
}

/// Keeps what the console would show (setLast replaces the last line) and everything recorded.
struct RecordingSink : bm::dict::LineSink {
    std::vector<std::string> screen, log;
    void add(std::string_view line) override {
        screen.emplace_back(line);
        log.emplace_back(line);
    }
    void setLast(std::string_view line) override {
        if (!screen.empty()) screen.pop_back();
        screen.emplace_back(line);
        log.emplace_back(line);
    }
    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

/// A frame loop driven by the test: each frame() runs one step of every live job.
struct ManualFrames : bm::dict::FrameScheduler {
    struct Job {
        std::size_t left;
        std::function<bool()> step;
    };
    std::vector<Job> jobs;
    void schedule(std::size_t count, std::function<bool()> step) override {
        jobs.push_back({count, std::move(step)});
    }
    void frame() {
        for (auto& j : jobs) {
            if (j.left == 0) continue;
            --j.left;
            if (!j.step()) j.left = 0;
        }
    }
    bool idle() const {
        for (const auto& j : jobs)
            if (j.left) return false;
        return true;
    }
};

} // namespace dict_test
