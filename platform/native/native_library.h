#pragma once
// Native libraries opened at run time (the game's plug-in): open by path, look symbols up by name.
#include <filesystem>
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

/// The file name this system gives a library called name: "libNAME.so" on Linux.
std::string libraryFileName(std::string_view name);

/// The folder of the running executable (the system's answer where it has one, else argv0's).
std::filesystem::path executableDir(const std::filesystem::path& argv0);

} // namespace bm::native
