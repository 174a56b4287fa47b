/*
 * Maps names to paths under four root directories and does the file work there. FileSystem's
 * methods turn a name into a path through inside(), and stop when it refuses the name. Those that
 * change files turn down Dir::Resource before touching the disk. Reading and replacing are done by
 * the free functions readFile and writeFileAtomic, which take full paths and make no such checks
 * themselves.
 */
#include "platform/files/files.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bm::files {
namespace {

fs::path envOr(const char* var, const fs::path& fallback) {
    const char* v = std::getenv(var);
    // A variable set to nothing counts as unset; otherwise the root would become the relative path
    // "brindlemoor" in the current directory.
    if (v && *v) return fs::path(v);
    return fallback;
}

fs::path home() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::temp_directory_path();
}

bool ensureParent(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    // create_directories returns false for a folder that already exists, so only ec tells a
    // failure.
    return !ec;
}

} // namespace

fs::path findResources(const fs::path& executable) {
    std::error_code ec;
    fs::path exe = executable;
    // A bare name was found on PATH by the shell; /proc knows where.
    if (!exe.has_parent_path()) {
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        // The link is used only when its file name matches the one given; where /proc cannot be
        // read, exe stays as it was.
        if (!ec && self.filename() == exe.filename()) exe = self;
    }
    // Symlinks are resolved first, so a link to the program leads to its real folder. For
    // /opt/x/bin/game, beside is /opt/x/bin and installed is /opt/x/share/brindlemoor.
    fs::path beside = fs::weakly_canonical(fs::absolute(exe, ec), ec).parent_path();
    const fs::path installed = beside.parent_path() / "share" / "brindlemoor";
    // The installed folder is tried first and wins when both hold res/dat.
    for (const fs::path& candidate : {installed, beside})
        if (fs::is_directory(candidate / "res" / "dat", ec)) return candidate;
    return beside;
}

Roots Roots::desktop(const fs::path& executable) {
    Roots r;
    r.resource = findResources(executable);
    r.documents = envOr("XDG_DATA_HOME", home() / ".local/share") / "brindlemoor";
    r.caches = envOr("XDG_CACHE_HOME", home() / ".cache") / "brindlemoor";
    // The user id keeps users of a shared temporary directory apart.
    r.temporary = fs::temp_directory_path() / ("brindlemoor-" + std::to_string(getuid()));
    return r;
}

Roots Roots::underDataDir(const fs::path& resource, const fs::path& dataDir) {
    // The order must match the fields of Roots: all four are paths, so a swap would still compile.
    return Roots{resource, dataDir / "documents", dataDir / "tmp", dataDir / "caches"};
}

FileSystem::FileSystem(Roots roots) : roots_(std::move(roots)) {}

const fs::path& FileSystem::root(Dir dir) const {
    switch (dir) {
    case Dir::Resource:
        return roots_.resource;
    case Dir::Documents:
        return roots_.documents;
    case Dir::Temporary:
        return roots_.temporary;
    case Dir::Caches:
        return roots_.caches;
    }
    return roots_.resource;
}

std::optional<fs::path> inside(const fs::path& root, std::string_view name) {
    if (name.empty()) return std::nullopt;
    fs::path rel{std::string(name)};
    // Tested before the join because root / rel drops root when rel is absolute.
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
    // Compares whole components: "a..b" passes, while "a/../b" is refused even though it would
    // stay inside.
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    return root / rel;
}

std::optional<fs::path> FileSystem::path(std::string_view name, Dir dir) const {
    return inside(root(dir), name);
}

bool FileSystem::exists(std::string_view name, Dir dir) const {
    auto p = path(name, dir);
    std::error_code ec;
    return p && fs::is_regular_file(*p, ec);
}

std::optional<std::string> readFile(const fs::path& p) {
    std::error_code ec;
    // Keeps directories out, which a stream may open on Linux and fail only on reading.
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file sets the fail bit on ss, not on in, so it comes back as an empty string.
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

std::optional<std::string> FileSystem::read(std::string_view name, Dir dir) const {
    auto p = path(name, dir);
    if (!p) return std::nullopt;
    return readFile(*p);
}

bool writeFileAtomic(const fs::path& p, std::string_view bytes) {
    if (!ensureParent(p)) return false;
    // The temporary file sits beside the target because a rename cannot cross file systems. The
    // process id keeps two processes from writing the same one.
    fs::path tmp = p;
    tmp += ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* data = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        // write may take fewer bytes than asked: if 4 of 10 go out, the next round sends the other
        // 6.
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents. A failed close also counts, since it can report a late write error.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), p.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool FileSystem::write(std::string_view name, Dir dir, std::string_view bytes) const {
    if (dir == Dir::Resource) return false;
    auto p = path(name, dir);
    return p && writeFileAtomic(*p, bytes);
}

bool FileSystem::append(std::string_view name, Dir dir, std::string_view bytes) const {
    if (dir == Dir::Resource) return false;
    auto p = path(name, dir);
    if (!p || !ensureParent(*p)) return false;
    std::ofstream out(*p, std::ios::binary | std::ios::app);
    // If the file did not open, this writes nothing and the stream's state gives false below.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool FileSystem::copy(std::string_view from, Dir fromDir, std::string_view to, Dir toDir) const {
    if (toDir == Dir::Resource) return false;
    // The source is read whole before the target is touched, so a failed read leaves the target as
    // it was.
    auto bytes = read(from, fromDir);
    return bytes && write(to, toDir, *bytes);
}

bool FileSystem::remove(std::string_view name, Dir dir) const {
    if (dir == Dir::Resource) return false;
    auto p = path(name, dir);
    std::error_code ec;
    return p && fs::remove(*p, ec);
}

} // namespace bm::files
