// The desktop build of the native plug-in. A desktop has no advert networks and no leaderboard
// service, so it holds stand-ins that behave the way the game expects of the real ones:
//  - Chartboost, Vungle and Pangle show house adverts: each init answers a little later, and an
//    advert asks the game (through the presenter) to draw a full-screen card with a countdown;
//  - the leaderboard service keeps a local record in the data directory; the player is "local";
//  - a test mode makes a network fail to init, fail to show, or never answer.
//
// Test mode: "network:mode" entries separated by "|" in the file plugin_test.txt of the data
// directory and in the environment variable BRINDLEMOOR_PLUGIN_TEST (which wins), read by
// bmp_init. Modes: initfail, showfail, silent. Example: "vungle:initfail|pangle:silent". The
// entry "player:ID" gives the player another id (the rest of the entry, colons included).
#include "plugin/brindlemoor_plugin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordFile = "leaderboard.json";
constexpr const char* kTestModeFile = "plugin_test.txt";
constexpr const char* kTestModeEnv = "BRINDLEMOOR_PLUGIN_TEST";
constexpr const char* kPlayer = "local";
constexpr const char* kPlayerName = "Local player";
constexpr double kShowDelayMs = 300; // the advert "loads"
constexpr double kCachedDelayMs = 300;
constexpr int kRewardedSeconds = 5;
constexpr int kInterstitialSeconds = 3;

struct Due {
    double at = 0;
    std::function<void()> run;
};

struct Showing {
    std::string network, kind;
};

struct State {
    bmp_handler handler = nullptr;
    void* user = nullptr;
    bmp_presenter presenter = nullptr;
    void* presenterUser = nullptr;
    fs::path dataDir;
    double now = 0;
    std::deque<Due> queue; // in order of due time, equal times in order of queueing
    std::map<std::string, std::string> testMode;
    std::map<std::string, bool> ready; // network -> initialised
    std::optional<Showing> showing;
    bool gcReady = false;
    bool recording = false;
    nlohmann::json record;
    std::string vungleInterstitial, vungleRewarded;
    std::string nameOut, idOut, gcIdOut;
    std::string player = kPlayer;
};

State& st() {
    static State s;
    return s;
}

std::string str(const char* s) {
    return s ? std::string(s) : std::string();
}

void later(double delayMs, std::function<void()> fn) {
    auto& q = st().queue;
    double at = st().now + delayMs;
    auto it = std::find_if(q.begin(), q.end(), [&](const Due& d) { return d.at > at; });
    q.insert(it, Due{at, std::move(fn)});
}

void send(double delayMs, std::string message) {
    later(delayMs, [m = std::move(message)] {
        if (st().handler) st().handler(st().user, m.c_str());
    });
}

// The phase an advert event of a network carries.
std::string advertPhase(const std::string& network) {
    return network == "pangle" ? "ttad" : network;
}

std::string modeOf(const std::string& network) {
    auto it = st().testMode.find(network);
    return it == st().testMode.end() ? std::string() : it->second;
}

void parseTestMode(const std::string& text, std::map<std::string, std::string>& out) {
    std::stringstream ss(text);
    std::string entry;
    while (std::getline(ss, entry, '|')) {
        entry.erase(std::remove_if(entry.begin(), entry.end(),
                                   [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                    entry.end());
        auto colon = entry.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        out[entry.substr(0, colon)] = entry.substr(colon + 1);
    }
}

void readTestMode() {
    auto& s = st();
    s.testMode.clear();
    if (!s.dataDir.empty()) {
        std::ifstream in(s.dataDir / kTestModeFile);
        if (in) {
            std::stringstream buf;
            buf << in.rdbuf();
            parseTestMode(buf.str(), s.testMode);
        }
    }
    if (const char* env = std::getenv(kTestModeEnv)) parseTestMode(env, s.testMode);
    auto p = s.testMode.find("player");
    s.player = p == s.testMode.end() ? kPlayer : p->second;
}

// ---- the local leaderboard record ----

fs::path recordPath() {
    return st().dataDir / kRecordFile;
}

void loadRecord() {
    auto& s = st();
    s.record = nlohmann::json::object();
    if (s.dataDir.empty()) return;
    std::ifstream in(recordPath(), std::ios::binary);
    if (in) {
        auto doc = nlohmann::json::parse(in, nullptr, false);
        if (doc.is_object()) {
            s.record = std::move(doc);
        } else {
            // Keep what cannot be read for a look later; start a fresh record.
            in.close();
            std::error_code ec;
            fs::rename(recordPath(), recordPath().string() + ".bad", ec);
        }
    }
    s.record["player"] = s.player;
    if (!s.record["achievements"].is_object()) s.record["achievements"] = nlohmann::json::object();
    if (!s.record["scores"].is_object()) s.record["scores"] = nlohmann::json::object();
}

// Temporary file in the same folder, flushed to disk, renamed over the record.
bool saveRecord() {
    auto& s = st();
    if (s.dataDir.empty()) return false;
    std::error_code ec;
    fs::create_directories(s.dataDir, ec);
    std::string text = s.record.dump(2) + "\n";
    std::string tmpl = (s.dataDir / (std::string(kRecordFile) + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = std::rename(tmpl.c_str(), recordPath().c_str()) == 0;
    if (!ok) std::remove(tmpl.c_str());
    return ok;
}

// ---- adverts ----

// Message values may hold neither "|" nor ":".
std::string clean(std::string s) {
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '|' || c == ':'; }, '_');
    return s;
}

// The answer names the app id it was given (never a signature), so a log shows which
// identifiers the game used.
void initNetwork(const std::string& network, const std::string& phase, const std::string& appId, bool hasIds,
                 const std::string& extra = {}) {
    const std::string mode = modeOf(network);
    if (mode == "silent") return;
    const double delay = network == "chartboost" ? 200 : network == "vungle" ? 350 : 500;
    bool ok = hasIds && mode != "initfail";
    std::string msg = "phase:" + phase + "|action:init|result:" + (ok ? "true" : "false");
    if (!hasIds)
        msg += "|reason:no_id";
    else if (!ok)
        msg += "|reason:init_failed";
    if (!appId.empty()) msg += "|appid:" + clean(appId);
    msg += extra;
    later(delay, [network, ok, msg] {
        st().ready[network] = ok;
        if (st().handler) st().handler(st().user, msg.c_str());
    });
    if (ok)
        send(delay + kCachedDelayMs,
             "phase:" + advertPhase(network) + "|action:cached|style:rewarded|result:true");
}

void showAdvert(const std::string& network, const std::string& kind) {
    const std::string mode = modeOf(network);
    if (mode == "silent") return;
    const std::string action = kind == "rewarded" ? "showRewarded" : "showInterstitial";
    const std::string head = "phase:" + advertPhase(network) + "|action:" + action;
    auto& s = st();
    std::string reason;
    if (!s.ready[network])
        reason = "not_initialised";
    else if (mode == "showfail")
        reason = "show_failed";
    else if (s.showing)
        reason = "busy";
    else if (!s.presenter)
        reason = "no_presenter";
    if (!reason.empty()) {
        send(kShowDelayMs, head + "|result:false|reason:" + reason);
        return;
    }
    s.showing = Showing{network, kind};
    later(kShowDelayMs, [network, kind, head] {
        auto& s = st();
        if (!s.showing) return;
        // Shown first, then the game draws: a game that turns its spinner off on "shown" sees
        // the card as soon as it is up.
        if (s.handler) s.handler(s.user, (head + "|result:true").c_str());
        if (s.presenter)
            s.presenter(s.presenterUser, network.c_str(), kind.c_str(),
                        kind == "rewarded" ? kRewardedSeconds : kInterstitialSeconds);
    });
}

} // namespace

extern "C" {

void bmp_setDataDir(const char* path) {
    st().dataDir = str(path);
}

void bmp_setPresenter(bmp_presenter presenter, void* user) {
    st().presenter = presenter;
    st().presenterUser = user;
}

void bmp_init(bmp_handler handler, void* user) {
    auto& s = st();
    s.handler = handler;
    s.user = user;
    if (!handler) {
        // Detached (the game unloads us): start from nothing, whether or not the library stays
        // mapped for the next load.
        s = State{};
        return;
    }
    readTestMode();
}

void bmp_poll(double nowMs) {
    auto& s = st();
    s.now = std::max(s.now, nowMs);
    // A delivery may queue more (a listener asking for an advert); what becomes due is run too.
    while (!s.queue.empty() && s.queue.front().at <= s.now) {
        auto fn = std::move(s.queue.front().run);
        s.queue.pop_front();
        fn();
    }
}

void bmp_advertClosed(int watchedToEnd) {
    auto& s = st();
    if (!s.showing) return;
    Showing sh = *s.showing;
    s.showing.reset();
    if (sh.kind != "rewarded") return;
    const std::string phase = "phase:" + advertPhase(sh.network);
    if (watchedToEnd)
        send(0, phase + "|action:earnReward");
    else
        send(0, phase + "|action:showRewarded|result:false|reason:closed");
}

void bmp_initGC(void) {
    auto& s = st();
    if (!s.gcReady) loadRecord();
    s.gcReady = true;
}

void bmp_initChartboost(const char* appId, const char* appSignature) {
    initNetwork("chartboost", "chartboost", str(appId), !str(appId).empty() && !str(appSignature).empty());
}

void bmp_initVungle(const char* appId, const char* interstitialPlacement, const char* rewardedPlacement) {
    st().vungleInterstitial = str(interstitialPlacement);
    st().vungleRewarded = str(rewardedPlacement);
    int placements = !st().vungleInterstitial.empty() + !st().vungleRewarded.empty();
    initNetwork("vungle", "vungle", str(appId), !str(appId).empty(),
                "|placements:" + std::to_string(placements));
}

void bmp_initPangle(const char* appId, const char* appName) {
    initNetwork("pangle", "pangle", str(appId), !str(appId).empty(), "|appname:" + clean(str(appName)));
}

void bmp_showChartboostInterstitial(void) {
    showAdvert("chartboost", "interstitial");
}

void bmp_showChartboostRewarded(void) {
    showAdvert("chartboost", "rewarded");
}

void bmp_showVungleAd(const char* placementId) {
    // Vungle has one call for both kinds; the placement says which. Placements unknown to us
    // (the game had only the app id) are told apart by name; a rewarded one when in doubt.
    const auto& s = st();
    std::string p = str(placementId);
    bool interstitial = false;
    if (!p.empty() && p == s.vungleInterstitial)
        interstitial = true;
    else if (!p.empty() && p == s.vungleRewarded)
        interstitial = false;
    else
        interstitial = p.find("inter") != std::string::npos;
    showAdvert("vungle", interstitial ? "interstitial" : "rewarded");
}

void bmp_showPangleInterstitial(const char* slotId) {
    (void)slotId;
    showAdvert("pangle", "interstitial");
}

void bmp_showPangleRewarded(const char* slotId) {
    (void)slotId;
    showAdvert("pangle", "rewarded");
}

void bmp_reportGCAchievement(const char* achievementId, double progress) {
    auto& s = st();
    std::string id = str(achievementId);
    if (!s.gcReady || id.empty() || !std::isfinite(progress)) return;
    progress = std::clamp(progress, 0.0, 1.0);
    auto& a = s.record["achievements"];
    // Like the service: progress never goes back.
    if (a.contains(id) && a[id].is_number() && a[id].get<double>() >= progress) return;
    a[id] = progress;
    saveRecord();
}

void bmp_setGCScore(const char* boardId, double score) {
    auto& s = st();
    std::string id = str(boardId);
    if (!s.gcReady || id.empty() || !std::isfinite(score)) return;
    auto& b = s.record["scores"];
    if (b.contains(id) && b[id].is_number() && b[id].get<double>() >= score) return;
    b[id] = score;
    saveRecord();
}

void bmp_showGCLeaderboard(const char* boardId) {
    auto& s = st();
    if (!s.gcReady) return;
    std::string id = str(boardId);
    // Message text may hold neither "|" nor ":".
    std::replace_if(
        id.begin(), id.end(), [](char c) { return c == '|' || c == ':'; }, '_');
    std::string best = "none";
    const auto& b = s.record["scores"];
    if (b.contains(str(boardId)) && b[str(boardId)].is_number()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.14g", b[str(boardId)].get<double>());
        best = buf;
    }
    send(0,
         "phase:gamecenter|action:showLeaderboard|result:true|message:leaderboard " + id + " best " + best);
}

int bmp_isGameCenterAvailable(void) {
    return st().gcReady ? 1 : 0;
}

const char* bmp_getGCPlayerName(void) {
    auto& s = st();
    if (!s.gcReady) return nullptr;
    s.nameOut = kPlayerName;
    return s.nameOut.c_str();
}

const char* bmp_getGCPlayerID(void) {
    auto& s = st();
    if (!s.gcReady) return nullptr;
    s.gcIdOut = s.player;
    return s.gcIdOut.c_str();
}

const char* bmp_getId(void) {
    auto& s = st();
    s.idOut = s.player;
    return s.idOut.c_str();
}

void bmp_recordStart(void) {
    st().recording = true;
}

void bmp_recordStop(void) {
    st().recording = false;
}

} // extern "C"
