#pragma once
// The settings store `mgr_settings`: one flat table of named values (text, numbers, booleans),
// mirrored to "settings.jsn" in the documents directory after every change.
//
// File form: compact JSON with CR LF after every comma between members; scrambled ("nz" + text)
// when cfg.settings_compressed is on and cfg.debug is off. Either form is read back. Every save
// is atomic (temporary file, flush, rename), and a file that exists but does not decode is kept
// as "settings.jsn.bad" before the empty store replaces it.
//
// A change saves off the calling thread: the file's bytes are made at once, one writer thread
// puts them on disk, newest last (saves queued behind a write collapse into the newest). flush()
// waits for it; everything that reads the file, and the destructor, flushes first.
//
// Dependencies: the file system (documents and temporary directories), the configuration, the
// device identifier and the platform's native alert (title, message).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/files/files.h"
#include "src/common/frame/value.h"

namespace bm {

class Cfg;

class MgrSettings {
  public:
    using Alert = std::function<void(const std::string& title, const std::string& message)>;

    static constexpr std::string_view kFile = "settings.jsn";
    /// Damaged settings files kept aside, as kFile + ".bad.1" (newest) to ".bad.3".
    static constexpr int kKeptBad = 3;

    MgrSettings(const files::FileSystem& fs, const Cfg& cfg, std::string deviceId, Alert alert);
    ~MgrSettings();
    MgrSettings(const MgrSettings&) = delete;
    MgrSettings& operator=(const MgrSettings&) = delete;

    /// load(), then counts the launch in "launchTimes" (which saves).
    void init();
    /// Reads the settings file; a file that exists but does not decode is set aside and the empty
    /// store is saved at once. Any failure leaves the store empty. Temporary files left by a save
    /// that a crash cut off are removed.
    void load();
    /// Reads the named documents file into the store; true when it held a JSON object. A missing
    /// file empties the store; a decoding error shows the alert "Error" / "Saved file load failed".
    bool loadFrom(std::string_view name);

    /// Stores value under key (nil removes it) and saves unless noSave; the write happens on the
    /// writer thread.
    void set(std::string_view key, const Value& value, bool noSave = false);
    /// Stores a JSON value under key as it stands (null removes it) and saves unless noSave; for
    /// modules that keep structured records.
    void setJson(std::string_view key, nlohmann::json value, bool noSave = false);
    /// The stored value; nil when absent.
    Value get(std::string_view key) const;
    /// "" when absent, else the value's text (numbers shortest, booleans "true"/"false").
    std::string getStr(std::string_view key) const;
    /// 0 when absent; a number unchanged (fractions stay); text that is entirely a number; else 0.
    double getInt(std::string_view key) const;
    /// A boolean itself; a number > 0; only the texts "TRUE", "True", "true"; else false.
    bool getBool(std::string_view key) const;
    std::string getBoolStr(std::string_view key) const { return getBool(key) ? "true" : "false"; }
    /// A value that is not a number is stored as 0.
    void setInt(std::string_view key, const Value& value, bool noSave = false);
    void incInt(std::string_view key, bool noSave = false);
    void decInt(std::string_view key, bool noSave = false);
    /// Empties the store and saves.
    void clear();

    /// Saves the store to the named documents file and waits for the write: sets "key", bumps
    /// "sync_ver". False (and sync_ver unchanged) when the file cannot be written.
    bool saveTo(std::string_view name);
    bool save() { return saveTo(kFile); }
    /// Waits until every save handed to the writer is on disk. False when the newest write failed:
    /// the file then lacks the latest changes, and "key" and "sync_ver" are back to what the last
    /// good write (or the store before it) held, as after a failed save().
    bool flush();
    /// Writes the indented, never scrambled copy "settings.jsn" in the temporary directory, for the
    /// cloud backup. False when it cannot be written.
    bool saveToTemp();
    /// The device identifier.
    const std::string& getKey() const { return deviceId_; }

    /// The file text a save writes (before scrambling).
    std::string encodeStore() const;
    /// The whole store (a JSON object).
    const nlohmann::json& store() const { return *store_; }

  private:
    enum class LoadResult { Missing, Undecodable, Loaded };
    struct Writer;
    LoadResult loadImpl(std::string_view name);
    /// Stamps and encodes the store and hands the bytes to the writer; false without a path.
    bool queueSave(std::string_view name);
    /// Takes the writer's newest outcome (waiting for it when wait is set); true when the writer
    /// has nothing left to do.
    bool settle(bool wait);
    void removeStaleTemporaries() const;
    void keepAside() const;

    const files::FileSystem& fs_;
    const Cfg& cfg_;
    std::string deviceId_;
    Alert alert_;
    std::unique_ptr<nlohmann::json> store_;
    // Touched only on the caller's thread: "key" and "sync_ver" as a failed newest write leaves
    // them, and whether the newest finished write succeeded.
    std::unique_ptr<nlohmann::json> confirmed_;
    bool lastWriteOk_ = true;
    // Last member: destroyed first, it writes what is still queued and joins its thread.
    std::unique_ptr<Writer> writer_;
};

} // namespace bm
