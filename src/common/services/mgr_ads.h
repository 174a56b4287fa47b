#pragma once
// The remote configuration `mgr_ads`: once per launch it asks the maker's server for the game's
// configuration ("/ad/ad.php"), writes every member of the answer into the settings store, shows a
// pending notice, marks itself `inited` and, when the policy has been accepted, initialises the
// native plug-in.
//
// One request at a time: `adbar_busy` is set while a request runs and stays set once an answer has
// been applied, so a launch applies at most one answer. A failed request or an answer that is not
// a JSON object clears it, and a later init() asks again.
//
// Query values are percent-encoded after spaces, commas, CR and LF have been removed from them, so
// no setting can add or cut a query field. Everything runs on the platform's event thread: the
// HTTP client delivers its completions from its poll().
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http.h"

namespace bm {

class Cfg;
class Log;
class MgrSettings;

struct MgrAdsDeps {
    const files::FileSystem& files;
    const Cfg& cfg;
    MgrSettings& settings;
    net::HttpClient& http;
    const Log& log;
    std::string serverUrl; ///< base address (scheme and host); the configuration's `serverurl` or a flag
    // What the request tells the server about the device.
    std::string deviceId, platformName, architecture, model, deviceLanguage;
    double contentWidth = 0, contentHeight = 0;
    /// A native alert with an empty title, the text and the buttons; the listener gets the button
    /// index (from 0), or -1 when the alert was dismissed otherwise.
    std::function<void(const std::string& text, std::vector<std::string> buttons,
                       std::function<void(int button)> listener)>
        alert;
    /// Opens a link in the system browser.
    std::function<void(const std::string& url)> openURL;
    /// Initialises the native plug-in (`mgr_plugin.init`).
    std::function<void()> pluginInit;
    /// The number appended to the query so no cache answers it; 1 to 10000.
    std::function<long long()> random;
    int timeoutMs = 15000;                    ///< for the whole request
    std::int64_t maxAnswerBytes = 256 * 1024; ///< a longer answer counts as a failed request
};

class MgrAds {
  public:
    using Callback = std::function<void()>;

    /// The downloaded answer, in the temporary directory and then in the caches directory.
    static constexpr std::string_view kCacheFile = "vk.jsn";
    static constexpr std::string_view kPath = "/ad/ad.php";

    explicit MgrAds(MgrAdsDeps deps);
    MgrAds(const MgrAds&) = delete;
    MgrAds& operator=(const MgrAds&) = delete;

    /// Takes `cid` from the configuration and sends the request (vorliskTouch). onApplied is called,
    /// in a protected call, after an answer has been applied.
    void init(Callback onApplied = {});
    /// Builds and sends the request unless one is under way or an answer was applied.
    void vorliskTouch(Callback onApplied = {});
    /// Shows the pending notice, if any: every second start when the server repeats one text.
    void showAdMsg();
    /// Downloads url with a GET into the temporary directory under name (the URL's MD5 when name
    /// is ""), moves it to the caches directory and calls onDone with its full path there. A
    /// failed transfer, an answer other than 2xx or one that fails check (when given) calls onError
    /// instead and leaves the cached copy as it was.
    void downloadFiletoCache(const std::string& url, std::string name,
                             std::function<void(const std::string& path)> onDone,
                             std::function<void()> onError, std::function<bool(std::string_view)> check = {});

    /// The request URL as vorliskTouch sends it (without changing any state).
    std::string requestUrl() const;

    /// True once an answer has been applied in this launch.
    bool inited = false;
    /// The configuration's `productid` as a number (0 until init).
    double cid = 0;
    /// True while a request runs and after an answer was applied.
    bool adbar_busy = false;

  private:
    void apply(const Callback& onApplied);

    MgrAdsDeps d_;
};

} // namespace bm
