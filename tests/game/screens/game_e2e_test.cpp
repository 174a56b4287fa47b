// The whole game as a player plays it, through the screens' own buttons (the autoplay driver),
// against the real server process on loopback: the full loop of a first launch, a second launch
// over the same data, and a clock jump that regains energy.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "src/common/widgets/ui_customlist.h"
#include "src/game/screens/scn_achievement.h"
#include "src/game/startup/game_driver.h"
#include "tests/game/screens/screens_fixture.h"

extern char** environ;

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;
namespace fs = std::filesystem;

namespace {

/// brindlemoor-server on a free loopback port with its own data folder, stopped at the end.
class ServerProcess {
  public:
    explicit ServerProcess(const fs::path& dir) {
        fs::create_directories(dir);
        // The server checks the password the game sends: the game's own configuration value.
        std::ifstream cfg(fs::path(BM_SOURCE_DIR) / "res/dat/cfgex.jsn");
        auto doc = nlohmann::json::parse(cfg);
        std::ofstream(dir / "password") << doc["cloudpswd"]["default"].get<std::string>() << "\n";
        const std::string out = (dir / "listening").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string data = (dir / "data").string(), pw = (dir / "password").string();
        std::vector<std::string> args{BM_SERVER_EXE,           "--port", "0", "--data-dir", data,
                                      "--cloud-password-file", pw};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, BM_SERVER_EXE, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        for (int i = 0; i < 100 && pid_ > 0 && url.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(out);
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("listening on ", 0) == 0) url = line.substr(13);
        }
    }
    ~ServerProcess() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::string url;

  private:
    pid_t pid_ = -1;
};

struct GameE2eTest : ScreensTest {
    /// What happened, one entry per change of the screen on top, with the run's state then.
    struct Seen {
        std::string screen;
        double energy = 0;
        int level = 0;
        bool revivalOffered = false;
        bool revived = false;
    };
    std::vector<Seen> seen;
    /// Steps, noting every change of the screen on top, until cond holds; false after `frames`.
    bool play(const std::function<bool()>& cond, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (cond()) return true;
            step();
            const std::string now = top();
            if (seen.empty() || seen.back().screen != now) {
                if (composer().isChanging() || composer().hasPending()) continue;
                const auto& run = game().getGlobalData();
                seen.push_back(
                    {now, game().getInt("energy"), run.level, visible("btnRevival"), run.isRevivaled});
            }
        }
        return cond();
    }
    std::string trail() const {
        std::string out;
        for (const auto& s : seen)
            out += s.screen + " e" + std::to_string(int(s.energy)) + " L" + std::to_string(s.level) +
                   (s.revivalOffered ? " R" : "") + "\n";
        return out;
    }
};

} // namespace

TEST_F(GameE2eTest, FirstLaunchPlaysFiveRunsThenARewardedOneAndASecondLaunchKeepsEverything) {
    ServerProcess server(dir / "server");
    ASSERT_FALSE(server.url.empty()) << "the server did not start";
    CliArgs a;
    a.server = server.url;
    a.autoplay = "mixed";
    launch("", {}, a);

    // First launch: the policy comes first and the driver accepts it.
    ASSERT_TRUE(play([&] { return settings().getBool("policy.accept"); }, 2000));
    ASSERT_TRUE(app->ads().inited);
    // Five runs spend the five units; then the energy box's OK grants a rewarded run, which is lost,
    // revived, lost again and left for the main menu.
    auto rewardedRunOver = [&] {
        int boxes = 0;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].screen == "msgbox" && seen[i].energy == 0) ++boxes;
            if (boxes == 1 && seen[i].screen == "scn_mainmenu" && i > 0 && seen[i - 1].screen == "pop_defeat")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(play(rewardedRunOver, 200000)) << trail();

    std::vector<double> startEnergies; // energy as each run's first level began
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i].screen == "scn_level_transit" && seen[i].level == 1)
            startEnergies.push_back(seen[i].energy);
    EXPECT_EQ(startEnergies, (std::vector<double>{4, 3, 2, 1, 0, 0}));
    // Every run: a defeat offering the revival, then a defeat without it.
    int offered = 0, refused = 0;
    for (const auto& s : seen)
        if (s.screen == "pop_defeat") (s.revivalOffered ? offered : refused) += 1;
    EXPECT_EQ(offered, 6);
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(game().getInt("energy"), 0);
    const std::string progress = game().getString("achievement");
    EXPECT_TRUE(game().achievementData.at("level_1").completed);
    EXPECT_GE(game().getInt("sum_killed"), 10);

    // The achievements list, opened from the main menu's button, shows the completed ones.
    app->driver()->paused = true;
    ASSERT_TRUE(reach("scn_mainmenu"));
    stepMs(500);
    ASSERT_TRUE(tap("btnAchievement"));
    ASSERT_TRUE(reach(ScnAchievement::kName));
    auto* list = dynamic_cast<ScnAchievement*>(composer().currentScene());
    ASSERT_TRUE(list && list->list());
    stepMs(100.0 * static_cast<double>(list->items.size()) + 200);
    int completedShown = 0;
    for (const auto& item : list->items) {
        EXPECT_EQ(item.completed, game().achievementData.at(item.id).completed) << item.id;
        if (item.completed) ++completedShown;
    }
    EXPECT_GE(completedShown, 3);
    EXPECT_EQ(list->list()->count(), static_cast<int>(list->items.size()));

    // A second launch over the same data: energy, achievements and acceptance are kept.
    app.reset();
    CliArgs b;
    b.server = server.url;
    launch("", {}, b);
    ASSERT_TRUE(reach("scn_mainmenu", 600));
    stepMs(1000);
    EXPECT_EQ(top(), "scn_mainmenu"); // no policy pop-up
    EXPECT_EQ(game().getInt("energy"), 0);
    EXPECT_EQ(game().getString("achievement"), progress);
    EXPECT_TRUE(game().achievementData.at("level_1").completed);

    // A third launch, the server gone (the device clock counts then): a jump of 5,500 s regains three.
    app.reset();
    server.stop();
    launch("", {}, b);
    ASSERT_TRUE(reach("scn_mainmenu", 600));
    step(2);
    ASSERT_EQ(game().getInt("energy"), 0);
    platform().jumpWallTime(5500);
    step(2);
    EXPECT_EQ(game().getInt("energy"), 3);
}

TEST_F(GameE2eTest, TheMenuWalkVisitsEveryMenuScreenOnceAndEnds) {
    CliArgs a;
    a.autoplay = "menu";
    launch("", {}, a);
    ASSERT_TRUE(play([&] { return platform().quitRequested(); }, 20000)) << trail();
    EXPECT_EQ(app->driver()->walked(), GameDriver::menuWalk().size());
    EXPECT_EQ(top(), "scn_mainmenu");

    // Each screen of the walk came on top in the walk's order, after the splash and the main menu's
    // first look.
    std::vector<std::string> screens, expected;
    for (const auto& s : seen)
        if (screens.empty() || screens.back() != s.screen) screens.push_back(s.screen);
    for (const auto& s : GameDriver::menuWalk())
        if (expected.empty() || expected.back() != s.screen) expected.push_back(s.screen);
    expected.push_back("scn_mainmenu"); // where it ends
    EXPECT_EQ(std::vector<std::string>(screens.end() - static_cast<long>(expected.size()), screens.end()),
              expected)
        << trail();

    // The policy links and the maker's chat address were opened; the policy is accepted.
    const auto& urls = platform().openedURLs();
    auto opened = [&](const std::string& tail) {
        return std::any_of(urls.begin(), urls.end(), [&](const std::string& u) {
            return u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    EXPECT_TRUE(opened("/policy/privacy.html"));
    EXPECT_TRUE(opened("/policy/potocol.html"));
    EXPECT_TRUE(opened(app->cfg().weixinurl));
    EXPECT_TRUE(settings().getBool("policy.accept"));
    // The switches went off and on again, and the reset's box was cancelled: nothing was reset.
    EXPECT_NE(settings().get("Settings.Music"), Value(0));
    EXPECT_NE(settings().get("Settings.Sound"), Value(0));
    EXPECT_TRUE(settings().getBool("settings.inited"));
}
