#include "src/common/frame/mgr_settings.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_cfg.h"

namespace bm {
namespace {

// Text values may hold any bytes; invalid UTF-8 is replaced rather than failing the whole save.
std::string dumpValue(const nlohmann::json& j, int indent = -1) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

MgrSettings::MgrSettings(const files::FileSystem& fs, const Cfg& cfg, std::string deviceId, Alert alert)
    : fs_(fs), cfg_(cfg), deviceId_(std::move(deviceId)), alert_(std::move(alert)),
      store_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

MgrSettings::~MgrSettings() = default;

void MgrSettings::init() {
    load();
    setInt("launchTimes", getInt("launchTimes") + 1);
}

void MgrSettings::load() {
    removeStaleTemporaries();
    LoadResult r = loadImpl(kFile);
    if (r == LoadResult::Loaded) return;
    *store_ = nlohmann::json::object();
    if (r == LoadResult::Undecodable) {
        keepAside();
        save();
    }
}

// Keeps the unreadable file before the empty store replaces it: the last kKeptBad of them as
// settings.jsn.bad.1 (newest) to .bad.N, so a second damaged file does not lose the first.
void MgrSettings::keepAside() const {
    auto p = fs_.path(kFile, files::Dir::Documents);
    if (!p) return;
    auto bad = [&](int n) {
        std::filesystem::path b = *p;
        b += ".bad." + std::to_string(n);
        return b;
    };
    std::error_code ec;
    std::filesystem::remove_all(bad(kKeptBad), ec);
    for (int n = kKeptBad - 1; n >= 1; --n)
        if (std::filesystem::exists(bad(n), ec)) std::filesystem::rename(bad(n), bad(n + 1), ec);
    std::filesystem::rename(*p, bad(1), ec);
    if (ec) console::print("mgr_settings: could not keep " + bad(1).string() + ": " + ec.message());
}

// A save cut off by a crash leaves its temporary file beside the settings file; the settings
// file itself is still whole, so the leftover is only litter.
void MgrSettings::removeStaleTemporaries() const {
    auto p = fs_.path(kFile, files::Dir::Documents);
    if (!p) return;
    std::error_code ec;
    std::string stem = p->filename().string() + ".tmp";
    for (const auto& entry : std::filesystem::directory_iterator(p->parent_path(), ec))
        if (entry.path().filename().string().starts_with(stem)) std::filesystem::remove(entry.path(), ec);
}

bool MgrSettings::loadFrom(std::string_view name) {
    return loadImpl(name) == LoadResult::Loaded;
}

MgrSettings::LoadResult MgrSettings::loadImpl(std::string_view name) {
    auto bytes = fs_.read(name, files::Dir::Documents);
    if (!bytes) {
        *store_ = nlohmann::json::object();
        // There but unreadable: saving over it would lose whatever it holds.
        auto p = fs_.path(name, files::Dir::Documents);
        std::error_code ec;
        if (p && std::filesystem::exists(*p, ec)) {
            console::print("mgr_settings: " + std::string(name) + " exists but cannot be read");
            return LoadResult::Undecodable;
        }
        return LoadResult::Missing;
    }
    std::string error;
    auto doc = safeJsnDecode(enc::unscrambleFile(*bytes), &error);
    if (!doc) {
        console::print("mgr_settings: " + std::string(name) + " does not decode: " + error);
        if (alert_) alert_("Error", "Saved file load failed\r\n" + error);
        return LoadResult::Undecodable;
    }
    if (!doc->is_object()) {
        console::print("mgr_settings: " + std::string(name) + " does not hold a JSON object");
        return LoadResult::Undecodable;
    }
    *store_ = std::move(*doc);
    return LoadResult::Loaded;
}

void MgrSettings::set(std::string_view key, const Value& value, bool noSave) {
    std::string k(key);
    if (value.isNil())
        store_->erase(k);
    else
        (*store_)[k] = jsonFromValue(value);
    if (!noSave) save();
}

void MgrSettings::setJson(std::string_view key, nlohmann::json value, bool noSave) {
    std::string k(key);
    if (value.is_null())
        store_->erase(k);
    else
        (*store_)[k] = std::move(value);
    if (!noSave) save();
}

Value MgrSettings::get(std::string_view key) const {
    auto it = store_->find(std::string(key));
    return it == store_->end() ? Value() : valueFromJson(*it);
}

std::string MgrSettings::getStr(std::string_view key) const {
    Value v = get(key);
    if (v.isNil()) return "";
    if (v.isTable()) return dumpValue(jsonFromValue(v));
    return v.toText();
}

double MgrSettings::getInt(std::string_view key) const {
    Value v = get(key);
    if (v.isNumber()) return v.asNumber();
    if (v.isString()) return readNumber(v.asString()).value_or(0.0);
    return 0;
}

bool MgrSettings::getBool(std::string_view key) const {
    Value v = get(key);
    if (v.isBool()) return v.asBool();
    if (v.isNumber()) return v.asNumber() > 0;
    if (v.isString()) {
        const std::string& s = v.asString();
        return s == "TRUE" || s == "True" || s == "true";
    }
    return false;
}

void MgrSettings::setInt(std::string_view key, const Value& value, bool noSave) {
    set(key, value.isNumber() ? value : Value(0), noSave);
}

void MgrSettings::incInt(std::string_view key, bool noSave) {
    setInt(key, getInt(key) + 1, noSave);
}
void MgrSettings::decInt(std::string_view key, bool noSave) {
    setInt(key, getInt(key) - 1, noSave);
}

void MgrSettings::clear() {
    *store_ = nlohmann::json::object();
    save();
}

std::string MgrSettings::encodeStore() const {
    // The stored layout: the compact object with CR LF after each comma between its members; each
    // name and value is the JSON library's own compact text, so nothing is re-lexed.
    if (!store_->is_object() || store_->empty()) return dumpValue(*store_);
    std::string out = "{";
    for (const auto& member : store_->items()) {
        if (out.size() > 1) out += ",\r\n";
        out += dumpValue(nlohmann::json(member.key()));
        out += ':';
        out += dumpValue(member.value());
    }
    out += '}';
    return out;
}

bool MgrSettings::saveTo(std::string_view name) {
    auto path = fs_.path(name, files::Dir::Documents);
    if (!path) return false;
    // Only these two members change here; they are put back when the write fails.
    auto previous = [this](const char* k) {
        auto it = store_->find(k);
        return it == store_->end() ? std::optional<nlohmann::json>() : std::optional<nlohmann::json>(*it);
    };
    std::optional<nlohmann::json> oldKey = previous("key"), oldSync = previous("sync_ver");
    double nextSync = getInt("sync_ver") + 1;
    (*store_)["key"] = deviceId_;
    (*store_)["sync_ver"] = jsonFromValue(nextSync);
    std::string text = encodeStore();
    if (cfg_.settings_compressed && !cfg_.debug) text = enc::scrambleFile(text);
    if (!files::writeFileAtomic(*path, text)) {
        auto restore = [this](const char* k, std::optional<nlohmann::json>& v) {
            if (v)
                (*store_)[k] = std::move(*v);
            else
                store_->erase(k);
        };
        restore("key", oldKey);
        restore("sync_ver", oldSync);
        return false;
    }
    return true;
}

bool MgrSettings::saveToTemp() {
    (*store_)["key"] = deviceId_;
    return fs_.write(kFile, files::Dir::Temporary, dumpValue(*store_, 2));
}

} // namespace bm
