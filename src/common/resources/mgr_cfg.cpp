/*
 * Loads the build configuration and resolves its keys for the store the program runs under. Both
 * constructors end in apply, which picks the store, fills values_ from the records and then copies
 * the known keys into the plain public fields; each step needs the one before. Afterwards get,
 * getBool and getStr answer from values_, while linkOf answers from the plain fields. Content that
 * is not a JSON object ends in a ConfigError, so no half-filled Cfg is handed out.
 */
#include "src/common/resources/mgr_cfg.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "src/common/frame/jsonutil.h"

namespace bm {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A record field as text; a non-text field (a hand-edited file) counts by its JSON text.
std::string field(const nlohmann::json& rec, const char* name) {
    if (!rec.is_object()) return "";
    auto it = rec.find(name);
    if (it == rec.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Being noreturn lets the file constructor dereference text and doc straight after its checks. The
// line is printed before the throw, so it shows whatever the caller does with the exception.
[[noreturn]] void fail(const std::string& why) {
    std::string line = "cfg: cannot load " + std::string(Cfg::kFile) + ": " + why;
    console::print(line);
    throw ConfigError(line);
}

} // namespace

Cfg::Cfg(const files::FileSystem& fs, std::string_view platformName) {
    auto text = loadStringfromFile(fs, kFile, files::Dir::Resource);
    if (!text) fail("file missing or unreadable");
    std::string error;
    auto doc = safeJsnDecode(*text, &error);
    if (!doc) fail("not valid JSON (" + error + ")");
    if (!doc->is_object()) fail("not a JSON object");
    apply(*doc, platformName);
}

Cfg::Cfg(const nlohmann::json& doc, std::string_view platformName) {
    if (!doc.is_object()) throw ConfigError("cfg: configuration is not a JSON object");
    apply(doc, platformName);
}

// Defined here because the header sees only a forward declaration of the json type, which
// unique_ptr cannot delete.
Cfg::~Cfg() = default;

void Cfg::apply(const nlohmann::json& doc, std::string_view platformName) {
    doc_ = std::make_unique<nlohmann::json>(doc);
    store_ = isiOS(platformName) ? "apple" : isAndroid(platformName) ? "google" : "default";
    for (const auto& [key, rec] : doc.items()) {
        // With store_ "google", the record {"google": "", "default": "x"} gives "x", and so does
        // one without "google". A record that is not an object yields "" for every field, so its
        // key exists with empty text instead of being nil.
        std::string v = field(rec, store_.c_str());
        if (v.empty()) v = field(rec, "default");
        // Only the word true, in any case, switches a bool on: "TRUE" or a JSON true gives true,
        // while "1", "yes" and "" give false.
        if (equalsNoCase(field(rec, "type"), "bool"))
            values_[key] = Value(equalsNoCase(v, "true"));
        else
            values_[key] = Value(std::move(v));
    }

    // Must follow the loop, since both helpers read values_.
    auto b = [this](const char* k) { return getBool(k); };
    auto s = [this](const char* k) { return getStr(k); };
    debug = b("debug"), debugprint = b("debugprint"), debuglog = b("debuglog");
    errorprint = b("errorprint"), errorlog = b("errorlog"), debugfps = b("debugfps");
    debugdisabledaudio = b("debugdisabledaudio"), debuglabel = b("debuglabel");
    settings_compressed = b("settings_compressed"), simulatorpretendios = b("simulatorpretendios");
    guest = b("guest");
    appName = s("appName"), productid = s("productid"), ver = s("ver"), version = s("version");
    font = s("font"), zh_font = s("zh_font"), supportemail = s("supportemail");
    websiteurl = s("websiteurl"), weibourl = s("weibourl"), weixinurl = s("weixinurl");
    facebookurl = s("facebookurl"), twitterurl = s("twitterurl"), appstoreRateURL = s("appstoreRateURL");
    chartboost_id = s("chartboost_id"), chartboost_sign = s("chartboost_sign"), vungle_id = s("vungle_id");
    vungle_interstitial = s("vungle_interstitial"), vungle_rewarded = s("vungle_rewarded");
    pangle_appid = s("pangle_appid"), pangle_appname = s("pangle_appname");
    pangle_interstitial = s("pangle_interstitial"), pangle_rewarded = s("pangle_rewarded");
    serverurl = s("serverurl"), cloudpswd = s("cloudpswd");
}

Value Cfg::get(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

bool Cfg::getBool(std::string_view key) const {
    return get(key).asBool();
}

std::string Cfg::getStr(std::string_view key) const {
    Value v = get(key);
    return v.isNil() ? std::string() : v.toText();
}

// A known button with no configured address gives "", and btnEmail then gives a bare "mailto:";
// only an unknown id gives nothing.
std::optional<std::string> Cfg::linkOf(std::string_view buttonId) const {
    if (buttonId == "btnWebsite") return websiteurl;
    if (buttonId == "btnSina") return weibourl;
    if (buttonId == "btnFacebook") return facebookurl;
    if (buttonId == "btnTwitter") return twitterurl;
    if (buttonId == "btnEmail") return "mailto:" + supportemail;
    return std::nullopt;
}

} // namespace bm
