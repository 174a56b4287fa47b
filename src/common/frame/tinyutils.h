#pragma once
// `tinyutils`: the table-string codec, UTF-8 characters, Chinese numerals, remaining-time text and
// small list and table operations, all static (randTable draws from the generator it is given);
// and, on the instance start-up binds, the cloud transfers of the settings copy.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http.h"
#include "src/common/frame/value.h"

namespace bm {

class Random;

class Log;

/// What the cloud transfers need; every reference must outlive the TinyUtils instance.
struct CloudDeps {
    net::HttpClient& http;
    const Log& log;
    std::function<std::int64_t()> wallSeconds; ///< whole seconds since the epoch
    std::string serverUrl;                     ///< base address: scheme and host
    std::string password;                      ///< sent as `pswd`; never logged or printed
    std::function<void()> hideActivityIndicator;
};

class TinyUtils {
  public:
    /// The temporary file both transfers use.
    static constexpr std::string_view kSettingsCopy = "settings.jsn";
    /// Uploads started less than this many seconds apart are held back (unless forced).
    static constexpr std::int64_t kUploadInterval = 30;

    /// Without cloud dependencies: the transfers send nothing.
    TinyUtils();
    explicit TinyUtils(CloudDeps cloud);
    ~TinyUtils();
    TinyUtils(const TinyUtils&) = delete;
    TinyUtils& operator=(const TinyUtils&) = delete;

    /// Fetches the server's copy of the settings into the temporary file "settings.jsn". Returns
    /// 0 without a request when either identifier is "", else the request's id. onDone(success) is
    /// called once: false when the transfer fails or the server answers other than 2xx (the
    /// activity indicator is hidden then), true when the answer was saved.
    net::RequestId downloadSettings(const std::string& productId, const std::string& playerId,
                                    std::function<void(bool success)> onDone);
    /// Sends the temporary file "settings.jsn" to the server. Returns false without a request when
    /// an upload started less than 30 s ago (unless force) or an identifier is "". Otherwise
    /// exactly one of onDone(response text) (the server answered, whatever its status) or
    /// onFailed() (no answer) follows.
    bool uploadSettings(const std::string& productId, const std::string& playerId,
                        std::function<void(const std::string& response)> onDone, bool force = false,
                        std::function<void()> onFailed = {});

    /// Decodes a table string: items split at itemSep, fields at fieldSep, every field trimmed of
    /// spaces and typed (boolean, number, text). One field: a list entry; two or more: key → value.
    /// Empty items are skipped. "" gives an empty table.
    static TablePtr parseTable(std::string_view text, std::string_view itemSep = "|",
                               std::string_view fieldSep = ":");
    /// Encodes a table as "key:value" items joined by "|"; anything but a table gives "".
    static std::string table2Str(const Value& table);
    /// Loose truth: number > 0, a boolean itself, non-empty text, a table with an entry; nil false.
    static bool test(const Value& v);

    /// The UTF-8 characters of text, each its own byte string (utf8::chars: malformed bytes dropped).
    static std::vector<std::string> utf8_str2Tab(std::string_view text);
    /// Same number of characters, equal one by one.
    static bool utf8_compare(std::string_view a, std::string_view b);

    /// Chinese numeral of a whole number (1 to 16 digits; 0 gives "零", a minus sign "负").
    /// Throws std::invalid_argument when the value is neither a number nor text that reads as one.
    static std::string convert_arab_to_chinese(const Value& number);
    /// Remaining-time text: "1d 1h1m1s"; parts below 1 are left out; 0 (or less) gives "".
    static std::string getTimeStringBySec(double seconds, std::string_view dayUnit = "d ",
                                          std::string_view hourUnit = "h", std::string_view minuteUnit = "m",
                                          std::string_view secondUnit = "s");

    /// True when an element of the list part equals value (same type and value).
    static bool isExistsInTable(const Table& list, const Value& value);
    /// Shuffles the list part in place: every position swaps with a partner drawn from the whole list.
    static void randTable(Table& list, Random& random);
    /// Deep copy; nested tables are copied (a table reached twice is copied once); nil stays nil.
    static Value tableCopy(const Value& table);
    /// Each given 0–255 component divided by 255; absent components stay absent.
    static std::array<std::optional<double>, 4> convColor(std::optional<double> r,
                                                          std::optional<double> g = {},
                                                          std::optional<double> b = {},
                                                          std::optional<double> a = {});

  private:
    std::unique_ptr<CloudDeps> cloud_;
    std::int64_t lastUpload_ = 0; ///< when the last upload was handed to the client; 0: never
};

} // namespace bm
