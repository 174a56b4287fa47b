#pragma once
// Device and locale information, the stable device identifier, and MD5 digests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bm::files {
class FileSystem;
}

namespace bm::device {

/// A locale split into its parts: "zh_CN.UTF-8" gives language "zh", country "CN", identifier "zh_CN".
struct Locale {
    std::string language;   ///< lower case, e.g. "zh"
    std::string country;    ///< upper case, e.g. "CN"; "" when the locale names none
    std::string identifier; ///< language "_" country, or the language alone
};

/// Parses a POSIX locale name ("zh_CN.UTF-8", "de_DE@euro", "pt-BR", "fr"). The unusable names
/// "", "C" and "POSIX" (and anything without a 2-3 letter language) give en / US / en_US.
Locale parseLocale(std::string_view name);

/// What the game runs as; chosen on the command line, else the host.
enum class Platform { Ios, Android, Desktop };
/// "ios", "android" or "desktop" (any letter case); nothing for anything else.
std::optional<Platform> parsePlatform(std::string_view text);

/// Run environment texts.
inline constexpr std::string_view kEnvironmentDevice = "device";
inline constexpr std::string_view kEnvironmentSimulator = "simulator";
/// "device" or "simulator" (any letter case) as its canonical text; nothing for anything else.
std::optional<std::string> parseEnvironment(std::string_view text);

struct DeviceInfo {
    std::string deviceId; ///< stable per installation (see deviceIdentifier)
    Platform platform = Platform::Desktop;
    std::string platformName;            ///< "iPhone OS", "Android", or the host system's name ("Linux")
    std::string platformVersion;         ///< the system's release text
    std::string model;                   ///< "iPhone", "Android", or the host's product name
    std::string name;                    ///< the device's name (host name)
    std::string architecture;            ///< "x86_64", "arm64", ...
    std::string environment;             ///< kEnvironmentDevice or kEnvironmentSimulator
    std::string targetStore;             ///< "apple", "google" or "none"
    std::optional<std::string> vendorId; ///< the iOS identifier for the vendor; only on "ios"
    std::string version;                 ///< this platform's own version text
    Locale locale;
    std::string uiLanguage; ///< user-interface language code, e.g. "zh"

    /// Largest texture side in pixels; set by the display once it knows the renderer (0 until then).
    int maxTextureSize = 0;
    /// Bytes of texture memory in use; installed by the display, 0 while none is installed.
    std::function<std::uint64_t()> textureMemory;
    std::uint64_t textureMemoryUsed() const { return textureMemory ? textureMemory() : 0; }

    bool isSimulator() const { return environment == kEnvironmentSimulator; }
};

/// Caller overrides (command-line flags) applied over what the host reports.
struct Overrides {
    std::optional<Platform> platform;
    std::optional<std::string> environment; ///< "device" or "simulator"
    std::optional<std::string> platformName, platformVersion, model, name, architecture, targetStore;
    std::optional<std::string> locale;     ///< a locale name, parsed like LANG
    std::optional<std::string> uiLanguage; ///< a language code
};

/// Reads an environment variable; nothing when unset. Injected so tests need not touch the process.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
/// The process environment.
std::optional<std::string> processEnv(std::string_view name);

/// The device identifier: read from "device_id" in the documents directory, or made once from 16
/// random bytes (upper-case UUID text) and stored there, so it is the same on the next start.
/// When the file cannot be written the new identifier still serves this run.
std::string deviceIdentifier(const files::FileSystem& files);

/// Fills the information from the host (uname, host name, LC_ALL / LANG, LANGUAGE) and applies the
/// overrides. Platform defaults to Desktop and the environment to "simulator": a desktop host is the
/// development environment unless told to act as a device.
DeviceInfo queryDevice(const files::FileSystem& files, const Overrides& overrides = {},
                       const EnvLookup& env = processEnv);

/// Starts loading the cryptography library on the helper thread that loads libraries (once per
/// process), ahead of the first identifier or digest made; those wait for it.
void preloadLibrary();

/// MD5 digest of bytes as 32 lower-case hex digits.
std::string md5hex(std::string_view bytes);

} // namespace bm::device
