// The main menu against a web server on loopback that fails at the launch and recovers later: Start
// offers to ask again, OK sends a new request, and once an answer is applied a run starts.
#include <chrono>
#include <thread>

#include "tests/common/remote/remote_fixture.h"
#include "tests/game/screens/screens_fixture.h"

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

struct MenuNetworkTest : ScreensTest {
    bm::testing::AnswerServer server;
    // Frames with a little real time each, so answers from the server thread come in.
    bool untilAnswered(const std::function<bool()>& cond) {
        for (int i = 0; i < 2000 && !cond(); ++i) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }
};

TEST_F(MenuNetworkTest, AFailedLaunchRequestIsAskedAgainFromStartAndThenARunBegins) {
    const char* broken[] = {"<html>502 Bad Gateway</html>", "\xEF\xBB\xBF[\"not an object\"]",
                            "{\"svr_time\": 17"};
    for (const char* answer : broken) {
        SCOPED_TRACE(answer);
        fresh();
        server.answer(200, answer);
        CliArgs a;
        a.server = server.base();
        launch(
            "scn_mainmenu",
            [](App& app) {
                app.settings().set("policy.accept", Value(true));
                app.settings().set(app.game().property("energy")->key, Value(5));
            },
            a);
        ASSERT_TRUE(untilAnswered([&] { return !app->ads().adbar_busy; }));
        EXPECT_FALSE(app->ads().inited);
        ASSERT_TRUE(reach("scn_mainmenu"));

        ASSERT_TRUE(tap("btnStart"));
        ASSERT_TRUE(reach("msgbox"));
        server.answer(200, R"({"svr_time": 1766600000, "ad_rewarded": "true"})"); // the server is back
        ASSERT_TRUE(tapBox("btnOk"));
        ASSERT_TRUE(untilAnswered([&] { return app->ads().inited; }));
        EXPECT_EQ(settings().getInt("svr_time"), 1766600000);
        EXPECT_EQ(game().getInt("energy"), 5) << "no run was started by the box";

        ASSERT_TRUE(reach("scn_mainmenu"));
        ASSERT_TRUE(tap("btnStart"));
        ASSERT_TRUE(reach("scn_level_transit"));
        EXPECT_EQ(game().getInt("energy"), 4);
    }
}

} // namespace
