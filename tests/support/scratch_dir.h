// CScratchDir: a fresh folder of its own under the system's temporary folder for one test, with
// everything in it removed when it goes (read-only files included, which Windows would keep).
// Its name is unique across the test processes that ctest runs side by side.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class CScratchDir {
public:
  CScratchDir() {
    static int counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("kelpa-test-" + std::to_string(std::random_device{}()) + "-" +
                      std::to_string(++counter));
    } while (std::filesystem::exists(path_));
    std::filesystem::create_directories(path_);
  }
  ~CScratchDir() {
    std::error_code ignored;
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;

  // The folder, and a name inside it, as engine paths.
  std::string str() const { return path_.string(); }
  std::string path(const std::string& name) const { return (path_ / name).string(); }
  std::string operator/(const std::string& name) const { return path(name); }
  const std::filesystem::path& native() const { return path_; }

private:
  std::filesystem::path path_;
};
