#pragma once
// Files by directory kind: the read-only resource tree and the per-user writable directories.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bm::files {

enum class Dir {
    Resource,  ///< read-only: the folder that holds the packaged res/ tree (names start "res/")
    Documents, ///< persistent player data (settings, logs)
    Temporary, ///< may be cleared between runs
    Caches,    ///< downloaded data that can be fetched again
};

/// The roots of the four directory kinds. Writable roots are created on first use.
struct Roots {
    std::filesystem::path resource;
    std::filesystem::path documents;
    std::filesystem::path temporary;
    std::filesystem::path caches;

    /// Desktop defaults: the resource folder found from the executable (findResources), XDG data
    /// and cache homes.
    static Roots desktop(const std::filesystem::path& executable);
    /// Everything writable below one folder: DIR/documents, DIR/tmp, DIR/caches.
    static Roots underDataDir(const std::filesystem::path& resource, const std::filesystem::path& dataDir);
};

/// The folder holding res/ for a program at `executable`: BIN/../share/brindlemoor when the game
/// is installed, else the executable's own folder (a build tree, which has res/ beside it). A
/// folder counts when its res/dat exists; when neither does, the executable's folder, so the
/// first missing file names where it was looked for.
std::filesystem::path findResources(const std::filesystem::path& executable);

/// root / name, or nothing when name is empty, absolute or climbs out with "..": the one guard
/// every name that comes from a file or a server goes through.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root, std::string_view name);

class FileSystem {
  public:
    explicit FileSystem(Roots roots);

    const Roots& roots() const { return roots_; }
    const std::filesystem::path& root(Dir dir) const;

    /// Full path of name in the directory kind, or nothing when name is empty, absolute or climbs out with
    /// "..".
    std::optional<std::filesystem::path> path(std::string_view name, Dir dir) const;

    bool exists(std::string_view name, Dir dir) const;
    /// The whole file as bytes; nothing when it is missing or unreadable.
    std::optional<std::string> read(std::string_view name, Dir dir) const;
    /// Replaces the file with bytes (not in Resource). Atomic: a temporary file is written, flushed
    /// and renamed into place, so a crash leaves either the old or the new file.
    bool write(std::string_view name, Dir dir, std::string_view bytes) const;
    /// Appends bytes, creating the file when missing (not in Resource).
    bool append(std::string_view name, Dir dir, std::string_view bytes) const;
    /// Copies a file between directory kinds (destination not Resource), replacing the target.
    bool copy(std::string_view from, Dir fromDir, std::string_view to, Dir toDir) const;
    /// Deletes a file; false when it did not exist or could not be removed.
    bool remove(std::string_view name, Dir dir) const;

  private:
    Roots roots_;
};

/// Writes bytes to path atomically (temporary file in the same directory, fsync, rename).
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);
/// Reads a whole file; nothing when it cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& path);

} // namespace bm::files
