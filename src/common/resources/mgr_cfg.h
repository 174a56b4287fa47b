#pragma once
// The read-only build configuration `cfg`, read once from res/dat/cfgex.jsn (plain or scrambled,
// optional byte-order mark). Every key of the file takes the value of the store the program runs
// under: "apple" on iOS, "google" on Android, "default" elsewhere; an empty store column falls
// back to `default`. "bool" records become booleans, everything else stays text.
//
// Dependencies: the file system (resource directory) and the platform name. Bind it right after
// the scrambler; a missing or undecodable file throws ConfigError, which start-up turns into a
// non-zero exit (the error line has already been printed).
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/files/files.h"
#include "src/common/frame/value.h"

namespace bm {

class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Cfg {
  public:
    /// The configuration file, a resource name.
    static constexpr std::string_view kFile = "res/dat/cfgex.jsn";

    /// Reads kFile from the resource directory. Throws ConfigError (after printing one console
    /// line naming the file) when it is missing, unreadable or not one JSON object.
    Cfg(const files::FileSystem& fs, std::string_view platformName);
    /// From an already decoded file content (tests, tools). Throws ConfigError when not an object.
    Cfg(const nlohmann::json& doc, std::string_view platformName);
    ~Cfg();
    Cfg(const Cfg&) = delete;
    Cfg& operator=(const Cfg&) = delete;

    /// The effective value of a key: a boolean for "bool" records, text otherwise; nil when absent.
    Value get(std::string_view key) const;
    /// Boolean test of a key: true only for a "bool" record that is on (absent keys are false).
    bool getBool(std::string_view key) const;
    /// Text of a key; "" when absent.
    std::string getStr(std::string_view key) const;

    /// "apple", "google" or "default".
    const std::string& targetappstore() const { return store_; }
    /// The decoded file content, unchanged.
    const nlohmann::json& cfgex() const { return *doc_; }

    // The keys the program reads, as plain fields (false or "" when the file lacks them).
    bool debug = false, debugprint = false, debuglog = false, errorprint = false, errorlog = false;
    bool debugfps = false, debugdisabledaudio = false, debuglabel = false;
    bool settings_compressed = false, simulatorpretendios = false, guest = false;
    std::string appName, productid, ver, version, font, zh_font;
    std::string supportemail, websiteurl, weibourl, weixinurl, facebookurl, twitterurl, appstoreRateURL;
    std::string chartboost_id, chartboost_sign, vungle_id, vungle_interstitial, vungle_rewarded;
    std::string pangle_appid, pangle_appname, pangle_interstitial, pangle_rewarded;
    std::string serverurl, cloudpswd;

    /// The address a link button opens (btnWebsite, btnSina, btnFacebook, btnTwitter, btnEmail);
    /// nothing for any other id.
    std::optional<std::string> linkOf(std::string_view buttonId) const;

  private:
    void apply(const nlohmann::json& doc, std::string_view platformName);

    std::unique_ptr<nlohmann::json> doc_;
    std::string store_;
    std::map<std::string, Value, std::less<>> values_;
};

} // namespace bm
