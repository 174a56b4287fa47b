#pragma once
// Native libraries opened at run time (the game's plug-in): open by path, look symbols up by name.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bm::native {

class Library {
  public:
    /// Opens the shared library at path; nullptr and the reason in *error when it cannot be opened.
    static std::unique_ptr<Library> open(const std::filesystem::path& path, std::string* error = nullptr);
    /// Closes the library: every symbol looked up from it becomes invalid.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    /// The address of an exported symbol; nullptr and the reason in *error when it is not there.
    void* symbol(const std::string& name, std::string* error = nullptr) const;
    const std::filesystem::path& path() const { return path_; }

  private:
    Library(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::filesystem::path path_;
};

/// A library opened on a helper thread, so that mapping and relocating it (and the libraries it
/// needs) overlaps the caller's other start-up work instead of delaying the process's start.
/// bind runs on that thread once the library is open (to look its symbols up); what it writes is
/// visible to every caller of get(). One thread opens every such library, in the order their loads
/// were started.
class BackgroundLibrary {
  public:
    /// Opens nothing yet. name is passed to the system's loader as it is (a soname such as
    /// "libcurl.so.4" is looked up on the library path). bind returns false and the reason in
    /// error when a symbol is missing.
    using Bind = std::function<bool(const Library&, std::string& error)>;
    BackgroundLibrary(std::string name, Bind bind);
    /// Waits for a load under way.
    ~BackgroundLibrary();
    BackgroundLibrary(const BackgroundLibrary&) = delete;
    BackgroundLibrary& operator=(const BackgroundLibrary&) = delete;

    /// Starts the load on its helper thread unless it has started already. Thread-safe.
    void start();
    /// Starts the load if needed and, when it is still waiting behind others, moves it first.
    void hurry();
    /// Starts the load if needed, hurries it and waits for it: the library, or nullptr when it could not be
    /// opened or bound (see error()). Thread-safe.
    const Library* get();
    /// Why get() gave nullptr; empty before then.
    const std::string& error() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Waits for every background load started in this process. A process must not end while one is
/// under way: a library's initialisation (OpenSSL's, inside curl's) could meet its own exit
/// handlers. Call it before leaving main (the App does as it ends).
void finishBackgroundLoads();

/// Looks name up in lib and stores it in fn, a function pointer of the symbol's type; false and the
/// reason in error when it is missing.
template <class F> bool bindSymbol(const Library& lib, const char* name, F& fn, std::string& error) {
    void* p = lib.symbol(name, &error);
    if (!p) {
        error = std::string("no ") + name + ": " + error;
        return false;
    }
    fn = reinterpret_cast<F>(p);
    return true;
}

/// The file name this system gives a library called name: "libNAME.so" on Linux.
std::string libraryFileName(std::string_view name);

/// The folder of the running executable (the system's answer where it has one, else argv0's).
std::filesystem::path executableDir(const std::filesystem::path& argv0);

} // namespace bm::native
