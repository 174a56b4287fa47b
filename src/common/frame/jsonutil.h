#pragma once
// The global file and JSON functions every module may use: reading a possibly scrambled file,
// protected JSON decoding, prefix test, protected call and the store-platform tests; plus the
// conversions between JSON values and Values.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "platform/files/files.h"
#include "src/common/frame/value.h"

namespace bm {

/// The whole file (binary); when it begins with "nz", the rest unscrambled. Nothing when the name
/// is empty or the file cannot be opened.
std::optional<std::string> loadStringfromFile(const files::FileSystem& fs, std::string_view name,
                                              files::Dir dir = files::Dir::Resource);

/// Deepest nesting of arrays and objects a decoded JSON text may have.
inline constexpr std::size_t kMaxJsonDepth = 256;

/// Skips a leading UTF-8 byte-order mark and decodes the JSON text. Nothing on any decoding error
/// or when nested deeper than kMaxJsonDepth; the decoder's position and message go to *error.
std::optional<nlohmann::json> safeJsnDecode(std::string_view text, std::string* error = nullptr);

/// True when bytes, unscrambled when they begin with "nz", decode as one JSON object: the content
/// check of downloaded configuration and settings copies.
bool isJsonObjectFile(std::string_view bytes);

/// True when the first bytes of text, as many as prefix has, equal prefix ("" always matches).
bool beginWith(std::string_view text, std::string_view prefix);

/// Calls fn(args...) inside a protected call. On success: its result (true for a function without
/// one). On an exception: onError() when it is callable, then nothing. The label only names the call.
template <class OnError, class Fn, class... Args>
auto safe_call(std::string_view label, OnError&& onError, Fn&& fn, Args&&... args) {
    (void)label;
    using R = std::invoke_result_t<Fn, Args...>;
    using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto failed = [&]() -> std::optional<Out> {
        if constexpr (std::is_invocable_v<OnError>) onError();
        return std::nullopt;
    };
    try {
        if constexpr (std::is_void_v<R>) {
            std::forward<Fn>(fn)(std::forward<Args>(args)...);
            return std::optional<Out>(true);
        } else {
            return std::optional<Out>(std::forward<Fn>(fn)(std::forward<Args>(args)...));
        }
    } catch (...) {
        return failed();
    }
}

/// The platform reports iOS under one of the names "iOS", "iPhoneOS", "iPhone OS".
bool isiOS(std::string_view platformName);
/// The platform reports "Android".
bool isAndroid(std::string_view platformName);

/// JSON to Value: objects and arrays become tables (arrays fill the list part), null becomes nil.
Value valueFromJson(const nlohmann::json& j);
/// Value to JSON: whole numbers become JSON integers, tables with only a list part become arrays,
/// other tables objects with the keys' text as names; nil becomes null.
nlohmann::json jsonFromValue(const Value& v);

} // namespace bm
