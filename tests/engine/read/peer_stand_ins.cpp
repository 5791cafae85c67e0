// TEMPORARY: minimal stand-ins for the streams and create code that has not landed yet, so that
// the reader tests link. Deleted as soon as the real code is on main.
#include <cstring>
#include <cstdio>

#include "engine/create/archive.h"
#include "engine/create/paths.h"
#include "engine/read/read_commands.h"
#include "platform/platform.h"

uint32_t TarChecksum(const unsigned char* block) {
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : block[i];
  return sum;
}

int64_t CArchiveFile::seek(int64_t offset, int origin) {
  if (origin != 1) return -1;
  char scratch[1000];
  while (offset > 0) {
    int want = offset < 1000 ? static_cast<int>(offset) : 1000;
    if (read(scratch, want) < want) return -1;
    offset -= want;
  }
  return 0;
}

std::string CArchiveFile::extractedName() const {
  return storedName_.empty() ? path_ + "_extracted" : storedName_;
}

namespace {
class CPlain : public CArchiveFile {
public:
  bool open(const std::string& path, const char* mode) override {
    path_ = path;
    file_ = platform::OpenFile(path, mode);
    return file_ != nullptr;
  }
  int read(void* b, int n) override { return static_cast<int>(std::fread(b, 1, n, file_)); }
  int write(const void* b, int n) override { return static_cast<int>(std::fwrite(b, 1, n, file_)); }
  int64_t seek(int64_t o, int origin) override { return std::fseek(file_, static_cast<long>(o), origin) == 0 ? 0 : -1; }
  void close() override {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
  int compressionCode() const override { return 0; }
  ~CPlain() override { close(); }

private:
  std::FILE* file_ = nullptr;
};
}  // namespace

std::unique_ptr<CArchiveFile> CreateArchiveFile(const std::string& path, const char* mode, int32_t type) {
  if (type != -1 && type != 0 && type != 1 && type != 32 && type != 48) return nullptr;
  auto s = std::make_unique<CPlain>();
  if (!s->open(path, mode)) return nullptr;
  return s;
}

bool ArchiveTypeName(int32_t type, char* buffer, size_t length) {
  if (length < 6) return false;
  const char* name = type == 1 ? "-tar-" : type == 32 ? "cpio" : type == 48 ? "ar" : "-err-";
  std::strncpy(buffer, name, length);
  return true;
}

CArchive::~CArchive() { close(); }

bool CArchive::open(const std::string& path, const char* mode, int32_t t) {
  type = t;
  writing = std::strchr(mode, 'w') != nullptr;
  if (!writing && type == -1) {
    type = DetectArchiveType(path);
    if (type == -1 || type == 0) return false;
  }
  stream = CreateArchiveFile(path, mode, type);
  return stream != nullptr;
}

bool CArchive::close() {
  stream.reset();
  nameTable.reset();
  return true;
}

static bool Sep(char c) { return c == '/' || c == '\\'; }

std::string DirectoryPart(const std::string& path) {
  size_t i = path.find_last_of("/\\");
  if (i == std::string::npos) return "";
  return i == 0 ? path.substr(0, 1) : path.substr(0, i);
}

std::string FileNamePart(const std::string& path) {
  size_t i = path.find_last_of("/\\");
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty() || (!name.empty() && name[0] == '\\') ||
      (name.size() > 2 && name[1] == ':' && name[2] == '\\')) {
    return name;
  }
  return base + (base.back() == '\\' ? "" : "\\") + name;
}

void MakeDirectories(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (Sep(path[i])) platform::MakeDirectory(path.substr(0, i));
  }
  platform::MakeDirectory(path);
}

static bool Match(const char* p, const char* n) {
  if (!*p) return !*n;
  if (*p == '*') return Match(p + 1, n) || (*n && Match(p, n + 1));
  if (!*n) return false;
  if (*p == '?' || *p == *n || (Sep(*p) && Sep(*n))) return Match(p + 1, n + 1);
  return false;
}

bool MatchName(const std::string& pattern, const std::string& name) { return Match(pattern.c_str(), name.c_str()); }
