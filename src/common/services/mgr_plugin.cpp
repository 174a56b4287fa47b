/*
 * Loads a native library at run time, passes the game's advert, score and recording requests to it
 * and brings its messages back as events. load fills a table of function pointers, and a null api_
 * means there is no library, which the requests test before calling it. Once init has registered
 * the message callback, the per-frame service polls the library, and each message goes through
 * handleEvent: parsed into a table, given to onEvent, then routed to the listeners of the current
 * screen. For an advert the library asks for a card through showCard and waits for advertClosed,
 * which closeCard sends.
 */
#include "src/common/services/mgr_plugin.h"

#include <exception>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/native/native_library.h"
#include "plugin/brindlemoor_plugin.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/services/mgr_plugin_card.h"
#include "src/common/sprites/sptools.h"

namespace bm {

// The plug-in's functions, looked up by name when the library is loaded.
struct PluginApi {
    // The pointers below lead into this library and are valid as long as it stays loaded, so they
    // are kept and dropped together.
    std::unique_ptr<native::Library> lib;
    // decltype takes each signature from the plug-in's header without evaluating the function
    // name, so nothing here needs to be linked against the library.
    decltype(&bmp_init) init = nullptr;
    decltype(&bmp_initGC) initGC = nullptr;
    decltype(&bmp_initChartboost) initChartboost = nullptr;
    decltype(&bmp_initVungle) initVungle = nullptr;
    decltype(&bmp_initPangle) initPangle = nullptr;
    decltype(&bmp_showChartboostInterstitial) showChartboostInterstitial = nullptr;
    decltype(&bmp_showChartboostRewarded) showChartboostRewarded = nullptr;
    decltype(&bmp_showVungleAd) showVungleAd = nullptr;
    decltype(&bmp_showPangleInterstitial) showPangleInterstitial = nullptr;
    decltype(&bmp_showPangleRewarded) showPangleRewarded = nullptr;
    decltype(&bmp_reportGCAchievement) reportGCAchievement = nullptr;
    decltype(&bmp_setGCScore) setGCScore = nullptr;
    decltype(&bmp_showGCLeaderboard) showGCLeaderboard = nullptr;
    decltype(&bmp_isGameCenterAvailable) isGameCenterAvailable = nullptr;
    decltype(&bmp_getGCPlayerName) getGCPlayerName = nullptr;
    decltype(&bmp_getGCPlayerID) getGCPlayerID = nullptr;
    decltype(&bmp_getId) getId = nullptr;
    decltype(&bmp_recordStart) recordStart = nullptr;
    decltype(&bmp_recordStop) recordStop = nullptr;
    decltype(&bmp_setDataDir) setDataDir = nullptr;
    decltype(&bmp_setPresenter) setPresenter = nullptr;
    decltype(&bmp_advertClosed) advertClosed = nullptr;
    decltype(&bmp_poll) poll = nullptr;
};

namespace {

// Lets the caller of dispatchPlugin return before its event arrives, as a real advert's reward
// would.
constexpr double kDispatchDelayMs = 100;

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The number is tried first, then the two booleans, and anything else stays text: "3" gives 3,
// "TRUE" gives true, "init" gives "init".
Value typedValue(const std::string& text) {
    if (auto n = readNumber(text)) return *n;
    if (equalsNoCase(text, "true")) return true;
    if (equalsNoCase(text, "false")) return false;
    return text;
}

// Unlike a value, a key reading "true" stays text.
Value typedKey(const std::string& text) {
    if (auto n = readNumber(text)) return *n;
    return text;
}

// Nothing for a result that is not text.
std::optional<std::string> text(const char* s) {
    if (!s) return std::nullopt;
    return std::string(s);
}

// The plug-in calls this from bmp_poll, on the event thread.
void onMessage(void* user, const char* message) {
    // user is the MgrPlugin that init passed to bmp_init; a null message is handled as empty text.
    auto record = Table::make();
    record->set("message", message ? std::string(message) : std::string());
    static_cast<MgrPlugin*>(user)->handleEvent(*record);
}

} // namespace

// "phase:chartboost|action:earnReward" gives phase = "chartboost" and action = "earnReward". An
// entry without a colon is appended by position. Fields after the second are dropped, so "a:b:c"
// stores a = "b" and a value cannot contain a colon.
TablePtr MgrPlugin::parseMessage(std::string_view message) {
    auto t = Table::make();
    for (const auto& entry : SpTools::splitString(message, "|")) {
        if (entry.empty() || entry == " ") continue;
        auto fields = SpTools::splitString(entry, ":");
        if (fields.size() == 1)
            t->push(typedValue(fields[0]));
        else if (fields.size() >= 2)
            t->set(typedKey(fields[0]), typedValue(fields[1]));
    }
    return t;
}

MgrPlugin::MgrPlugin(MgrPluginDeps deps) : d_(std::move(deps)) {
    // The plug-in's queue is drained once per frame, before the frame's listeners and timers.
    service_ = d_.platform.addService([this](double now) {
        // Messages and card requests arrive inside this call, so listeners run from here too.
        if (api_) api_->poll(now);
        // An advert card stays above whatever joined the system layer later (the spinner).
        if (auto* c = card_.get())
            if (auto* r = c->root()) r->toFront();
    });
}

MgrPlugin::~MgrPlugin() {
    // The service and the pending timers capture this, so they go first; then the card is
    // destroyed, and the library is released last.
    d_.platform.removeService(service_);
    for (auto id : timers_)
        d_.platform.timer().cancel(id);
    card_.reset();
    unload();
}

bool MgrPlugin::isiOS() const {
    return d_.sptools.isiOS();
}
bool MgrPlugin::isAndroid() const {
    return d_.sptools.isAndroid();
}
bool MgrPlugin::isSimulator() const {
    return d_.sptools.isSimulator();
}

std::filesystem::path MgrPlugin::libraryPath() const {
    return d_.libraryDir / native::libraryFileName(kLibraryName);
}

// All or nothing: api_ is set once every function has been found, so other methods test api_ alone
// and not the single pointers. Calling it again with the library loaded changes nothing.
bool MgrPlugin::load() {
    if (api_) return true;
    auto path = libraryPath();
    std::string error;
    auto lib = native::Library::open(path, &error);
    if (!lib) {
        console::print("mgr_plugin: no plug-in: cannot load " + path.string() + ": " + error);
        return false;
    }
    auto api = std::make_unique<PluginApi>();
    bool complete = true;
    auto bind = [&](auto& fn, const char* name) {
        // After the first missing name the remaining calls do nothing, so one line is printed and
        // it names the first gap.
        if (!complete) return;
        void* p = lib->symbol(name, &error);
        if (!p) {
            console::print("mgr_plugin: no plug-in: " + path.string() + " lacks " + name);
            complete = false;
            return;
        }
        // fn is a reference, so decltype gives a reference type; with that removed, the cast
        // yields the exact function pointer type of the member.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    bind(api->init, "bmp_init");
    bind(api->initGC, "bmp_initGC");
    bind(api->initChartboost, "bmp_initChartboost");
    bind(api->initVungle, "bmp_initVungle");
    bind(api->initPangle, "bmp_initPangle");
    bind(api->showChartboostInterstitial, "bmp_showChartboostInterstitial");
    bind(api->showChartboostRewarded, "bmp_showChartboostRewarded");
    bind(api->showVungleAd, "bmp_showVungleAd");
    bind(api->showPangleInterstitial, "bmp_showPangleInterstitial");
    bind(api->showPangleRewarded, "bmp_showPangleRewarded");
    bind(api->reportGCAchievement, "bmp_reportGCAchievement");
    bind(api->setGCScore, "bmp_setGCScore");
    bind(api->showGCLeaderboard, "bmp_showGCLeaderboard");
    bind(api->isGameCenterAvailable, "bmp_isGameCenterAvailable");
    bind(api->getGCPlayerName, "bmp_getGCPlayerName");
    bind(api->getGCPlayerID, "bmp_getGCPlayerID");
    bind(api->getId, "bmp_getId");
    bind(api->recordStart, "bmp_recordStart");
    bind(api->recordStop, "bmp_recordStop");
    bind(api->setDataDir, "bmp_setDataDir");
    bind(api->setPresenter, "bmp_setPresenter");
    bind(api->advertClosed, "bmp_advertClosed");
    bind(api->poll, "bmp_poll");
    // Returning here drops the local lib and api, and api_ stays null.
    if (!complete) return false;
    // The library moves in beside its pointers before api_ is set, so resetting api_ later
    // releases both.
    api->lib = std::move(lib);
    api_ = std::move(api);

    // The text is a temporary that lasts for this call alone.
    api_->setDataDir(d_.dataDir.string().c_str());
    // A lambda without captures converts to a plain C function pointer, so the object travels as
    // the user argument instead.
    api_->setPresenter(
        [](void* user, const char* network, const char* kind, int seconds) {
            static_cast<MgrPlugin*>(user)->showCard(network ? network : "", kind ? kind : "", seconds);
        },
        this);
    return true;
}

void MgrPlugin::unload() {
    if (!api_) return;
    // Both callbacks carry this object's address, so they are withdrawn while the functions can
    // still be called; resetting api_ then releases the library.
    api_->setPresenter(nullptr, nullptr);
    api_->init(nullptr, nullptr);
    api_.reset();
}

void MgrPlugin::init() {
    // A simulator does not load the library here; showADRewarded and the player getters have their
    // own answers for it.
    if (!isSimulator()) load();
    if (!isAvailabled()) return;
    auto& s = d_.settings;
    const auto& cfg = d_.cfg;
    auto test = [](const Value& v) { return TinyUtils::test(v); };

    // Registered before the networks are started, so that messages about their start have
    // somewhere to go.
    api_->init(&onMessage, this);
    api_->initGC();

    // Settings, which the downloaded configuration can fill, win over the built-in configuration.
    // The id and signature come from one source as a pair: an id in the settings without its
    // signature falls through to the configuration's pair.
    if (test(s.get("chartboost_id")) && test(s.get("chartboost_sign")))
        api_->initChartboost(s.getStr("chartboost_id").c_str(), s.getStr("chartboost_sign").c_str());
    else if (test(cfg.get("chartboost_id")) && test(cfg.get("chartboost_sign")))
        api_->initChartboost(cfg.getStr("chartboost_id").c_str(), cfg.getStr("chartboost_sign").c_str());

    // With an id from the settings no placements are passed; with the configuration's id, its two
    // placements go along.
    if (test(s.get("vungle_id")))
        api_->initVungle(s.getStr("vungle_id").c_str(), nullptr, nullptr);
    else if (test(cfg.get("vungle_id")))
        api_->initVungle(cfg.getStr("vungle_id").c_str(), cfg.getStr("vungle_interstitial").c_str(),
                         cfg.getStr("vungle_rewarded").c_str());

    // The settings count only with both id and name, while the configuration's id is enough by
    // itself.
    if (test(s.get("pangle_appid")) && test(s.get("pangle_appname")))
        api_->initPangle(s.getStr("pangle_appid").c_str(), s.getStr("pangle_appname").c_str());
    else if (test(cfg.get("pangle_appid")))
        api_->initPangle(cfg.getStr("pangle_appid").c_str(), cfg.getStr("pangle_appname").c_str());
}

// The key ties the listener to the screen showing at this moment: the first one added in scene
// "menu" with no overlay gets "menu$#$" plus the counter. The counter keeps keys apart when one
// screen adds several. Keep the returned key, as removeListener needs it.
std::string MgrPlugin::addListener(Listener fn) {
    const auto& composer = d_.platform.composer();
    std::string overlay = composer.overlayName();
    std::string key = composer.currentSceneName() + "$" + (overlay.empty() ? "#" : overlay) + "$" +
                      std::to_string(listenerCounter_++);
    listeners_[key] = std::move(fn);
    return key;
}

void MgrPlugin::removeListener(const std::string& key) {
    listeners_.erase(key);
}

// Sends a made-up record down the same path as a library message, after a short delay; a null
// record becomes an empty one.
void MgrPlugin::dispatchPlugin(TablePtr record) {
    if (!record) record = Table::make();
    // The timer's id is known only after performWithDelay returns, yet the lambda needs it to
    // remove itself from timers_. The shared number is filled in by then, because the timer fires
    // later.
    auto id = std::make_shared<std::uint64_t>(0);
    *id = d_.platform.timer().performWithDelay(kDispatchDelayMs, [this, record, id](const app::TimerEvent&) {
        timers_.erase(*id);
        handleEvent(*record);
    });
    // Remembered so the destructor can cancel a timer that has not fired.
    timers_.insert(*id);
}

// A record whose message is missing or not text is handled as an empty message, and the resulting
// empty event still reaches onEvent and the listeners.
void MgrPlugin::handleEvent(const Table& record) {
    Value raw = record.get("message");
    std::string message = raw.isString() ? raw.asString() : std::string();
    d_.log.debug(message);

    auto event = parseMessage(message);
    Value phase = event->get("phase"), action = event->get("action");
    if (action.isString()) {
        const std::string& a = action.asString();
        // The comparison with Value(true) works because parseMessage has already turned the text
        // "true" into a boolean. These branches only write debug lines; the event goes on
        // unchanged.
        if (a == "init" && event->get("result") == Value(true) && phase.isString() &&
            (phase.asString() == "chartboost" || phase.asString() == "vungle" ||
             phase.asString() == "pangle"))
            d_.log.debug(phase.asString() + " init successfully");
        else if (a == "cached")
            d_.log.debug(event->get("style"), event->get("result"));
    }
    if (onEvent) onEvent(*event);
    route(*event);
}

// Matches the prefix that addListener built. With scene "menu" and no overlay it is "menu$#$",
// which accepts "menu$#$7" but not "menu$shop$8", so a scene's listeners get nothing while an
// overlay is open. A further '$' after the prefix also rules a key out.
void MgrPlugin::route(const Table& event) {
    const auto& composer = d_.platform.composer();
    const std::string scene = composer.currentSceneName();
    const std::string overlay = composer.overlayName().empty() ? "#" : composer.overlayName();
    const std::string prefix = scene + "$" + overlay + "$";
    // A listener may add or remove listeners: walk a copy of the matching keys.
    std::vector<std::string> keys;
    for (const auto& [key, fn] : listeners_)
        if (key.compare(0, prefix.size(), prefix) == 0 && key.find('$', prefix.size()) == std::string::npos)
            keys.push_back(key);
    for (const auto& key : keys) {
        // Looked up again, since a listener called earlier in this loop may have removed this one.
        auto it = listeners_.find(key);
        if (it == listeners_.end()) continue;
        // Called through a copy, so a listener that removes itself does not destroy the function
        // while it runs.
        Listener fn = it->second;
        // A listener that throws is logged and the rest still get the event.
        try {
            fn(event);
        } catch (const std::exception& e) {
            d_.log.error("mgr_plugin: listener " + key + " failed:", e.what());
        } catch (...) {
            d_.log.error("mgr_plugin: listener " + key + " failed");
        }
    }
}

// Draws one entry of a list such as "vungle|pangle|pangle", here with an index from 0 to 2, so a
// network listed twice takes two of the three places. An empty list gives "", which matches no
// network.
std::string MgrPlugin::pickNetwork() const {
    auto list = SpTools::splitString(d_.settings.getStr("ad"), "|");
    if (list.empty()) return "";
    return list[static_cast<std::size_t>(d_.random.integer(0, static_cast<long long>(list.size()) - 1))];
}

// The result says whether a request was made, not whether the advert was watched; the reward comes
// later as an event. False means adverts of this kind are switched off, or that there is no
// library or no network list.
bool MgrPlugin::showADRewarded() {
    if (!d_.settings.getBool("ad_rewarded")) return false;
    // Tested before api_, so a simulator without the library still earns its reward.
    if (isSimulator()) {
        auto record = Table::make();
        record->set("message", "phase:chartboost|action:earnReward");
        dispatchPlugin(record);
        return true;
    }
    if (!api_ || SpTools::splitString(d_.settings.getStr("ad"), "|").empty()) return false;
    std::string network = pickNetwork();
    if (network == "vungle") {
        api_->showVungleAd(d_.cfg.getStr("vungle_rewarded").c_str());
    } else if (network == "chartboost") {
        api_->showChartboostRewarded();
    } else if (network == "pangle") {
        // A slot from the settings takes precedence over the configuration's.
        std::string slot = d_.settings.getStr("pangle_rewarded");
        if (slot.empty()) slot = d_.cfg.getStr("pangle_rewarded");
        api_->showPangleRewarded(slot.c_str());
    }
    return true;
}

// Counts calls down to the next advert. With an interval of 3, the first call stores 2, the second
// stores 1, and the third finds 1, clears the counter and shows one. An interval of 1 or less
// shows one at each call.
void MgrPlugin::showADInterstitial() {
    if (!api_ || !d_.settings.getBool("ad_interstitial")) return;
    double countdown = 3;
    if (interstitial_interval_) {
        countdown = *interstitial_interval_;
    } else {
        // The interval is read when a new count begins, so a changed setting takes effect after
        // the current count. It may be a number or numeric text; anything else leaves 3.
        Value v = d_.settings.get("ad_interstitial_interval");
        if (v.isNumber())
            countdown = v.asNumber();
        else if (auto n = v.isString() ? readNumber(v.asString()) : std::nullopt)
            countdown = *n;
    }
    if (countdown > 1) {
        interstitial_interval_ = countdown - 1;
        return;
    }
    // Cleared before the list is checked, so an empty list also starts a new count.
    interstitial_interval_.reset();
    if (SpTools::splitString(d_.settings.getStr("ad"), "|").empty()) return;
    std::string network = pickNetwork();
    if (network == "vungle") {
        api_->showVungleAd(d_.cfg.getStr("vungle_interstitial").c_str());
    } else if (network == "chartboost") {
        api_->showChartboostInterstitial();
    } else if (network == "pangle") {
        std::string slot = d_.settings.getStr("pangle_interstitial");
        if (slot.empty()) slot = d_.cfg.getStr("pangle_interstitial");
        api_->showPangleInterstitial(slot.c_str());
    }
}

// Like the two methods after it, this does nothing off iOS or without the library.
void MgrPlugin::reportGCAchievement(const std::string& achievementId, double progress) {
    if (api_ && isiOS()) api_->reportGCAchievement(achievementId.c_str(), progress);
}

void MgrPlugin::setGCScore(const std::string& boardId, double score) {
    if (api_ && isiOS()) api_->setGCScore(boardId.c_str(), score);
}

void MgrPlugin::showGCLeaderboard(const std::string& boardId) {
    if (api_ && isiOS()) api_->showGCLeaderboard(boardId.c_str());
}

// Without the library a simulator gets a fixed id and other devices get "". A missing id also
// gives "", so callers test for empty text.
std::string MgrPlugin::getGCPlayerID() const {
    if (!api_) return isSimulator() ? std::string(kSimulatorPlayerId) : std::string();
    if (isiOS()) {
        auto id = text(api_->getGCPlayerID());
        if (!id) return "";
        // Removes every colon: "G:123" becomes "G123".
        std::erase(*id, ':');
        return *id;
    }
    if (isAndroid()) return text(api_->getId()).value_or("");
    return "";
}

std::string MgrPlugin::getGCPlayerName() const {
    if (!api_) return isSimulator() ? std::string(kSimulatorPlayerName) : std::string();
    if (isiOS()) return text(api_->getGCPlayerName()).value_or("");
    // Android has no separate name here; this is the same text getGCPlayerID returns.
    if (isAndroid()) return text(api_->getId()).value_or("");
    return "";
}

bool MgrPlugin::isGameCenterAvailable() const {
    if (!api_) return true;
    // A player id is needed as well as the library's own flag; on Android the id alone decides.
    if (isiOS()) return api_->isGameCenterAvailable() != 0 && !getGCPlayerID().empty();
    if (isAndroid()) return !getGCPlayerID().empty();
    return false;
}

// True means the request was passed on, not that recording has begun; recordStop reports in the
// same way.
bool MgrPlugin::recordStart() {
    if (!api_ || !isiOS()) return false;
    api_->recordStart();
    return true;
}

bool MgrPlugin::recordStop() {
    if (!api_ || !isiOS()) return false;
    api_->recordStop();
    return true;
}

void MgrPlugin::showCard(const std::string& network, const std::string& kind, int seconds) {
    if (card_) {
        // One card at a time: the plug-in does not ask for a second, but never leave it waiting.
        if (api_) api_->advertClosed(0);
        return;
    }
    AdvertCard::Options o;
    o.network = network;
    o.kind = kind;
    o.seconds = seconds;
    o.fonts = d_.fonts;
    o.fontFile = d_.fontFile;
    // Without a path resolver both files keep the defaults of the card's options.
    if (d_.resourcePath) {
        o.logoFile = d_.resourcePath("res/images/logo_icon1.png");
        o.closeFile = d_.resourcePath("res/images/btn_close.png");
    }
    // The callback can hold a plain this because the card belongs to this object and is destroyed
    // with it.
    card_ =
        std::make_unique<AdvertCard>(d_.platform, std::move(o), [this](bool watched) { closeCard(watched); });
}

void MgrPlugin::closeCard(bool watchedToEnd) {
    // The card is destroyed first, so the events the plug-in sends find the screen below on top.
    card_.reset();
    // 1 reports an advert watched to its end, 0 one closed early. The flag was passed by value, so
    // it outlasts the card.
    if (api_) api_->advertClosed(watchedToEnd ? 1 : 0);
}

} // namespace bm
