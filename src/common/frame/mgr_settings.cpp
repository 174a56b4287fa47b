#include "src/common/frame/mgr_settings.h"

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/core/threads.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_cfg.h"

namespace bm {
namespace {

// Text values may hold any bytes; invalid UTF-8 is replaced rather than failing the whole save.
std::string dumpValue(const nlohmann::json& j, int indent = -1) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every store in the process writes through the same temporary name (the file's name and the
// process id), so two writers must never be inside writeFileAtomic at once.
std::mutex& atomicWriteMutex() {
    static std::mutex m;
    return m;
}

} // namespace

// The writer thread sees only paths and byte strings; the store stays on the caller's thread.
struct MgrSettings::Writer {
    struct Job {
        std::filesystem::path path;
        std::string bytes;
        double syncVer = 0;
    };
    struct Outcome {
        bool ok = false;
        double syncVer = 0;
    };

    std::mutex m;
    std::condition_variable cv; // a job or stop for the thread; the end of a write for flush()
    std::optional<Job> queued;  // the newest save not yet started; a newer one replaces it
    bool writing = false;
    bool stop = false;
    std::optional<Outcome> done; // the newest finished write, until the caller takes it
    std::future<void> thread;    // started by the first save; ready once run() has returned

    ~Writer() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        cv.notify_all();
        if (thread.valid()) thread.wait();
    }

    void put(Job job) {
        {
            std::lock_guard lock(m);
            queued = std::move(job);
            if (!thread.valid()) thread = threads::start([this] { run(); });
        }
        cv.notify_all();
    }

    // The outcome finished since the last call, and whether nothing is queued or being written.
    std::pair<std::optional<Outcome>, bool> take(bool wait) {
        std::unique_lock lock(m);
        if (wait) cv.wait(lock, [this] { return !queued && !writing; });
        return {std::exchange(done, std::nullopt), !queued && !writing};
    }

    void run() {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [this] { return stop || queued; });
            if (!queued) return; // stopping with nothing left to write
            Job job = std::move(*queued);
            queued.reset();
            writing = true;
            lock.unlock();
            bool ok;
            {
                std::lock_guard io(atomicWriteMutex());
                ok = files::writeFileAtomic(job.path, job.bytes);
            }
            lock.lock();
            writing = false;
            done = Outcome{ok, job.syncVer};
            cv.notify_all();
        }
    }
};

MgrSettings::MgrSettings(const files::FileSystem& fs, const Cfg& cfg, std::string deviceId, Alert alert)
    : fs_(fs), cfg_(cfg), deviceId_(std::move(deviceId)), alert_(std::move(alert)),
      store_(std::make_unique<nlohmann::json>(nlohmann::json::object())),
      confirmed_(std::make_unique<nlohmann::json>(nlohmann::json::object())),
      writer_(std::make_unique<Writer>()) {}

// writer_ goes first (the last member): the save still queued is written before the thread ends.
MgrSettings::~MgrSettings() = default;

void MgrSettings::init() {
    load();
    setInt("launchTimes", getInt("launchTimes") + 1);
}

void MgrSettings::load() {
    flush(); // before the leftovers go: the writer's own temporary file may be among them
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
    flush(); // a save still on its way would otherwise land after, or under, this read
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
    if (!noSave) queueSave(kFile);
}

void MgrSettings::setJson(std::string_view key, nlohmann::json value, bool noSave) {
    std::string k(key);
    if (value.is_null())
        store_->erase(k);
    else
        (*store_)[k] = std::move(value);
    if (!noSave) queueSave(kFile);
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
    queueSave(kFile);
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

// A synchronous save's result: the flush waits for this write and reports on it.
bool MgrSettings::saveTo(std::string_view name) {
    return queueSave(name) && flush();
}

bool MgrSettings::queueSave(std::string_view name) {
    auto path = fs_.path(name, files::Dir::Documents);
    if (!path) return false;
    // With nothing in flight, this save is the first that may fail: a failure goes back to here.
    if (settle(false)) {
        *confirmed_ = nlohmann::json::object();
        for (const char* k : {"key", "sync_ver"})
            if (auto it = store_->find(k); it != store_->end()) (*confirmed_)[k] = *it;
    }
    double nextSync = getInt("sync_ver") + 1;
    (*store_)["key"] = deviceId_;
    (*store_)["sync_ver"] = jsonFromValue(nextSync);
    std::string text = encodeStore();
    if (cfg_.settings_compressed && !cfg_.debug) text = enc::scrambleFile(text);
    writer_->put({std::move(*path), std::move(text), nextSync});
    return true;
}

// A failed write is reported as a synchronous save reported it: flush() (and so save()) answers
// false, and key and sync_ver are put back, once no newer save is left to decide the outcome.
bool MgrSettings::settle(bool wait) {
    auto [outcome, idle] = writer_->take(wait);
    if (outcome) {
        lastWriteOk_ = outcome->ok;
        if (outcome->ok) *confirmed_ = {{"key", deviceId_}, {"sync_ver", jsonFromValue(outcome->syncVer)}};
    }
    if (idle && outcome && !outcome->ok) {
        for (const char* k : {"key", "sync_ver"}) {
            if (auto it = confirmed_->find(k); it != confirmed_->end())
                (*store_)[k] = *it;
            else
                store_->erase(k);
        }
    }
    return idle;
}

bool MgrSettings::flush() {
    settle(true);
    return lastWriteOk_;
}

bool MgrSettings::saveToTemp() {
    flush(); // the backup is taken when the local file must be durable too
    (*store_)["key"] = deviceId_;
    return fs_.write(kFile, files::Dir::Temporary, dumpValue(*store_, 2));
}

} // namespace bm
