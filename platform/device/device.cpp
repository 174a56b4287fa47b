/*
 * Gathers host and locale facts into a DeviceInfo, keeps a stored identifier, and makes MD5 text
 * through a libcrypto opened at run time. queryDevice settles the identifier and platform first,
 * then the host facts and locale, and lays the remaining overrides on top so that they win. New
 * identifiers and digests both go through crypto(), which gives null when the library could not be
 * loaded: newIdentifier then turns to another random source, while md5hex returns an empty text.
 * Calling preloadLibrary beforehand is optional and shortens the wait of the first such call.
 */
#include "platform/device/device.h"

#include "platform/files/files.h"
#include "platform/native/native_library.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <random>
#include <sys/utsname.h>
#include <unistd.h>

namespace bm::device {
namespace {

constexpr std::string_view kIdFile = "device_id";

// libcrypto is not linked: it is large and bound at load (4,000 relocations), and only a new
// identifier and the digests of a few names need it. It is opened on the helper thread that loads
// libraries (preloadLibrary, or the first call, which waits for it).
struct Crypto {
    // decltype does not evaluate its operand, so these take the exact signatures from the OpenSSL
    // headers without creating a link-time reference to the functions.
    decltype(&::RAND_bytes) randBytes = nullptr;
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
};
Crypto g_crypto; // written once on the loading thread, read after cryptoLibrary().get()

native::BackgroundLibrary& cryptoLibrary() {
    // Never destroyed, as a linked library is never unloaded. The soname of OpenSSL 3.
    static auto* lib =
        new native::BackgroundLibrary("libcrypto.so.3", [](const native::Library& l, std::string& error) {
            // Filled locally and copied to g_crypto once the three symbols are bound, so a failure
            // partway leaves the shared pointers null.
            Crypto c;
            if (!native::bindSymbol(l, "RAND_bytes", c.randBytes, error) ||
                !native::bindSymbol(l, "EVP_Digest", c.digest, error) ||
                !native::bindSymbol(l, "EVP_md5", c.md5, error))
                return false;
            g_crypto = c;
            return true;
        });
    return *lib;
}

} // namespace

void preloadLibrary() {
    cryptoLibrary().start();
}

namespace {

// get() has to come before the address is handed out, because g_crypto may still be being written
// until it returns.
const Crypto* crypto() {
    return cryptoLibrary().get() ? &g_crypto : nullptr;
}
constexpr std::string_view kPlatformVersionText = "Brindlemoor platform 1.0.0";

// True for an empty text, so parseLocale tests lengths itself. The unsigned char parameter
// matters: isalpha is undefined for negative values, which bytes above 127 become where char is
// signed.
bool allAlpha(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    // Blank input must leave here, since substr with a start of npos would throw.
    if (b == std::string_view::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::string hex(const unsigned char* p, std::size_t n, bool upperCase) {
    static constexpr char lo[] = "0123456789abcdef";
    static constexpr char up[] = "0123456789ABCDEF";
    const char* digits = upperCase ? up : lo;
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // High nibble first: byte 0x4F gives "4" and then "F".
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::string newIdentifier() {
    std::array<unsigned char, 16> b{};
    const Crypto* c = crypto();
    if (!c || c->randBytes(b.data(), static_cast<int>(b.size())) != 1) {
        // No usable entropy source from OpenSSL: fall back to the OS device.
        std::random_device rd;
        for (auto& x : b)
            x = static_cast<unsigned char>(rd());
    }
    // The low four bits stay random: 0xA7 becomes 0x47, so the third group of the text starts with
    // 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    // Six random bits stay below a fixed binary 10: 0xFF becomes 0xBF, and the fourth group starts
    // with 8, 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string h = hex(b.data(), b.size(), true);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20);
}

// A variable that is set but empty is passed over like an unset one, so an empty LC_ALL still lets
// LANG decide.
std::string firstNonEmpty(const EnvLookup& env, std::initializer_list<std::string_view> names) {
    for (auto n : names) {
        auto v = env(n);
        if (v && !v->empty()) return *v;
    }
    return "";
}

std::string readTrimmed(const char* path) {
    auto s = files::readFile(path);
    return s ? trim(*s) : "";
}

} // namespace

Locale parseLocale(std::string_view name) {
    // Drop the code set and modifier: "zh_CN.UTF-8@x" -> "zh_CN".
    auto cut = name.find_first_of(".@");
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    std::string_view lang = name, country;
    auto sep = name.find_first_of("_-");
    if (sep != std::string_view::npos) {
        lang = name.substr(0, sep);
        country = name.substr(sep + 1);
    }
    // "C" is too short and "POSIX" too long, so both end here, as does an empty name.
    if (lang.size() < 2 || lang.size() > 3 || !allAlpha(lang)) return Locale{"en", "US", "en_US"};
    Locale l;
    l.language = lower(lang);
    // An unusable country is dropped while the language is kept: "zh-Hans-CN" splits at the first
    // dash, "Hans-CN" fails the letter test, and the identifier becomes "zh".
    if (!country.empty() && allAlpha(country) && country.size() <= 3) l.country = upper(country);
    l.identifier = l.country.empty() ? l.language : l.language + "_" + l.country;
    return l;
}

std::optional<Platform> parsePlatform(std::string_view text) {
    std::string t = lower(text);
    if (t == "ios") return Platform::Ios;
    if (t == "android") return Platform::Android;
    if (t == "desktop") return Platform::Desktop;
    return std::nullopt;
}

std::optional<std::string> parseEnvironment(std::string_view text) {
    std::string t = lower(text);
    if (t == kEnvironmentDevice || t == kEnvironmentSimulator) return t;
    return std::nullopt;
}

std::optional<std::string> processEnv(std::string_view name) {
    // The copy supplies the terminating null that getenv needs and a string_view does not promise.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string deviceIdentifier(const files::FileSystem& files) {
    if (auto stored = files.read(kIdFile, files::Dir::Documents)) {
        std::string id = trim(*stored);
        // Stored text of 1 to 128 bytes is used whatever its form; otherwise a new identifier
        // replaces it.
        if (!id.empty() && id.size() <= 128) return id;
    }
    std::string id = newIdentifier();
    files.write(kIdFile, files::Dir::Documents, id + "\n");
    return id;
}

DeviceInfo queryDevice(const files::FileSystem& files, const Overrides& o, const EnvLookup& env) {
    DeviceInfo d;
    d.deviceId = deviceIdentifier(files);
    d.platform = o.platform.value_or(Platform::Desktop);

    utsname u{};
    std::string sysName = "Linux", sysRelease, machine;
    if (uname(&u) == 0) {
        sysName = u.sysname;
        sysRelease = u.release;
        machine = u.machine;
    }
    // The zeroed buffer is one byte longer than the size passed, so a name that fills that size
    // still ends in a null.
    char host[256] = {};
    std::string hostName = gethostname(host, sizeof host - 1) == 0 ? std::string(host) : "";

    switch (d.platform) {
    case Platform::Ios:
        d.platformName = "iPhone OS";
        d.model = "iPhone";
        d.targetStore = "apple";
        d.vendorId = d.deviceId;
        break;
    case Platform::Android:
        d.platformName = "Android";
        d.model = "Android";
        d.targetStore = "google";
        break;
    case Platform::Desktop: {
        d.platformName = sysName;
        std::string product = readTrimmed("/sys/devices/virtual/dmi/id/product_name");
        d.model = product.empty() ? "PC" : product;
        d.targetStore = "none";
        break;
    }
    }
    // Release, host name and machine describe the real host even when the platform is Ios or
    // Android, unless overridden below.
    d.platformVersion = sysRelease;
    d.name = hostName;
    d.architecture = machine;
    d.environment = std::string(kEnvironmentSimulator);
    d.version = std::string(kPlatformVersionText);

    // An override, even an empty one, keeps the environment from being consulted.
    d.locale = parseLocale(o.locale ? *o.locale : firstNonEmpty(env, {"LC_ALL", "LANG"}));
    // LANGUAGE is a colon-separated preference list; its first entry is the interface language.
    std::string uiPref = firstNonEmpty(env, {"LANGUAGE"});
    // Without a colon, find gives npos and the whole text stays. "de_AT:en" is cut to "de_AT",
    // which yields "de".
    uiPref = uiPref.substr(0, uiPref.find(':'));
    d.uiLanguage = uiPref.empty() ? d.locale.language : parseLocale(uiPref).language;

    // These come after the platform switch so that an explicit model or store replaces the one
    // chosen there. uiLanguage is stored as given, without parseLocale.
    if (o.environment) d.environment = *o.environment;
    if (o.platformName) d.platformName = *o.platformName;
    if (o.platformVersion) d.platformVersion = *o.platformVersion;
    if (o.model) d.model = *o.model;
    if (o.name) d.name = *o.name;
    if (o.architecture) d.architecture = *o.architecture;
    if (o.targetStore) d.targetStore = *o.targetStore;
    if (o.uiLanguage) d.uiLanguage = *o.uiLanguage;
    return d;
}

std::string md5hex(std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const Crypto* c = crypto();
    // The null test comes first because c->md5() is called in the same expression. An empty result
    // means failure, as the digest of zero bytes also has 32 digits.
    if (!c || c->digest(bytes.data(), bytes.size(), out, &n, c->md5(), nullptr) != 1) return "";
    return hex(out, n, false);
}

} // namespace bm::device
