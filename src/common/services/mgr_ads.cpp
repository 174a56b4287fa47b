/*
 * Fetches a JSON object of settings over HTTP, keeps it as a cached file and copies its members
 * into the settings store. init sets the product number that requestUrl reads, then vorliskTouch
 * claims the busy flag and starts downloadFiletoCache, whose success leads to apply. apply stores
 * the values first and then runs the notice, the caller's callback and the plug-in start, so each
 * of these works with the new settings. The completions capture this, so the object has to outlive
 * a running request.
 */
#include "src/common/services/mgr_ads.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/device/device.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_cfg.h"

namespace bm {
namespace {

// What the server must never see inside a value: they used to be stripped from the whole URL.
std::string stripBreaks(std::string_view text) {
    // Works byte by byte, so multi-byte UTF-8 characters pass unchanged: "Tab 12, 1" becomes
    // "Tab121".
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != ',' && c != '\r' && c != '\n') out += c;
    return out;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

MgrAds::MgrAds(MgrAdsDeps deps) : d_(std::move(deps)) {}

void MgrAds::init(Callback onApplied) {
    cid = readNumber(d_.cfg.productid).value_or(0);
    vorliskTouch(std::move(onApplied));
}

std::string MgrAds::requestUrl() const {
    auto& s = d_.settings;
    std::string lang = s.get("lang").isNil() ? d_.deviceLanguage : s.getStr("lang");
    const std::vector<std::pair<const char*, std::string>> query = {
        {"pid", numberToText(cid)},
        {"ver", d_.cfg.ver},
        {"device_id", d_.deviceId},
        {"os", d_.platformName},
        {"dv", d_.architecture + "[" + d_.model + "]"},
        {"sw", numberToText(d_.contentWidth)},
        {"sh", numberToText(d_.contentHeight)},
        {"device_lang", d_.deviceLanguage},
        {"lang", lang},
        {"paid", s.getBoolStr("paiduser")},
        {"launchTimes", numberToText(s.getInt("launchTimes"))},
        {"jb", "0"},
        {"gcid", s.getStr("gameCenterID")},
        {"extra", s.getStr("info.extra")},
    };
    // The address is stripped but not percent-encoded, because its "://" has to survive.
    std::string url = stripBreaks(d_.serverUrl) + std::string(kPath) + "?";
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (i > 0) url += '&';
        url += query[i].first;
        url += '=';
        url += net::percentEncode(stripBreaks(query[i].second));
    }
    // Goes last and without a field name, as in "&4821". A result of 0 becomes 1 and 20000 becomes
    // 10000; with no random source it is 1.
    long long r = d_.random ? d_.random() : 1;
    url += "&" + std::to_string(std::clamp(r, 1LL, 10000LL));
    return url;
}

void MgrAds::vorliskTouch(Callback onApplied) {
    if (adbar_busy) return;
    std::string url = requestUrl();
    // Set before the request starts, so a failure callback clears a flag that is already up.
    adbar_busy = true;
    d_.settings.set("svr_time", Value());
    downloadFiletoCache(
        url, std::string(kCacheFile),
        [this, onApplied = std::move(onApplied)](const std::string&) { apply(onApplied); },
        [this] {
            d_.log.debug("mgr_ads: request failed");
            adbar_busy = false;
        },
        isJsonObjectFile); // a cut-short answer must not replace the last good copy
}

void MgrAds::downloadFiletoCache(const std::string& url, std::string name,
                                 std::function<void(const std::string& path)> onDone,
                                 std::function<void()> onError, std::function<bool(std::string_view)> check) {
    if (name.empty()) name = device::md5hex(url);
    net::Request req;
    req.method = net::Method::Get;
    req.url = url;
    req.responseFile = net::FileRef{name, files::Dir::Temporary};
    req.timeoutMs = d_.timeoutMs;
    req.maxResponseBytes = d_.maxAnswerBytes;
    req.check = std::move(check);
    d_.http.request(std::move(req), [this, name, onDone = std::move(onDone),
                                     onError = std::move(onError)](const net::Event& e) {
        // Events of earlier phases carry no outcome and are skipped.
        if (e.phase != net::Event::Phase::Ended) return;
        // Only a saved 2xx answer counts: an error page would otherwise leave the previous copy
        // in the caches directory to be read as if it had just arrived.
        if (e.isError || !e.responseFile) {
            if (onError) onError();
            return;
        }
        // Both paths are resolved before anything is copied, so a directory that has no path
        // counts as a failure.
        auto from = d_.files.path(name, files::Dir::Temporary);
        auto to = d_.files.path(name, files::Dir::Caches);
        if (!from || !to) {
            if (onError) onError();
            return;
        }
        // If both directories lead to the same file, the removal after the copy would delete the
        // answer itself, so both steps are skipped.
        if (*from != *to) {
            if (!d_.files.copy(name, files::Dir::Temporary, name, files::Dir::Caches)) {
                d_.files.remove(name, files::Dir::Temporary);
                if (onError) onError();
                return;
            }
            d_.files.remove(name, files::Dir::Temporary);
        }
        if (onDone) onDone(to->string());
    });
}

void MgrAds::apply(const Callback& onApplied) {
    auto text = loadStringfromFile(d_.files, kCacheFile, files::Dir::Caches);
    auto doc = text ? safeJsnDecode(*text) : std::nullopt;
    if (!doc || !doc->is_object()) {
        d_.log.debug("mgr_ads: the answer is not a JSON object");
        adbar_busy = false;
        return;
    }
    auto& s = d_.settings;
    for (const auto& [name, value] : doc->items()) {
        if (value.is_string()) {
            // Text such as "TRUE" or "False" is stored as a boolean, whatever its letter case.
            std::string l = lowered(value.get_ref<const std::string&>());
            if (l == "true" || l == "false") {
                s.set(name, Value(l == "true"));
                continue;
            }
        }
        if (value.is_string() || value.is_number() || value.is_boolean()) {
            // The answer's own "lang" is passed over, which keeps the language already stored;
            // nulls, arrays and other objects are dropped.
            if (name != "lang") s.set(name, valueFromJson(value), true);
        } else if (value.is_object() && name == "override_content") {
            // These members are stored under their own keys; a null leaves the stored value as it
            // is.
            for (const auto& [key, inner] : value.items())
                if (!inner.is_null()) s.set(key, valueFromJson(inner), true);
        }
    }
    s.setInt("touchTimes", Value(s.getInt("touchTimes") + 1));
    showAdMsg();
    // Set before the callback runs, so the callback already sees it.
    inited = true;
    if (onApplied) safe_call("mgr_ads.callback", nullptr, onApplied);
    if (s.getBool("policy.accept") && d_.pluginInit) d_.pluginInit();
}

// last_ad_msg makes a repeated text alternate. With "Hi" sent at each start, the first shows it
// and remembers it, the second finds last == msg and just forgets it, and the third shows it
// again.
void MgrAds::showAdMsg() {
    auto& s = d_.settings;
    Value msg = s.get("ad_msg"), url = s.get("ad_url"), last = s.get("last_ad_msg");
    if (msg.isNil() || url.isNil()) return;
    if (!last.isNil() && last == msg) {
        s.set("last_ad_msg", Value());
        return;
    }
    // Copied into the listener, since ad_url is cleared below while the alert may still be open.
    std::string link = url.toText();
    if (d_.alert)
        d_.alert(msg.toText(), {"OK", "Cancel"}, [this, link](int button) {
            // The link comes from the network: only a web page is opened, never another scheme.
            bool web = link.starts_with("https://") || link.starts_with("http://");
            if (button == 0 && web && d_.openURL) d_.openURL(link);
        });
    s.set("ad_url", Value(), true);
    s.set("ad_msg", Value(), true);
    s.set("last_ad_msg", msg);
}

} // namespace bm
