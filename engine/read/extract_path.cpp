// Where an entry may be extracted: its name made safe below the base, or refused.
#include "engine/read/extract_path.h"

#include "platform/path_text.h"
#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Drive prefixes and separators may repeat ("C:C:x", "/C:/x", "\\server\share"): every one of
// them is taken off, or the rest would still be an absolute or drive-relative path.
size_t RootLength(const std::string& name) {
  size_t i = 0;
  for (;;) {
    if (i + 1 < name.size() && IsAsciiLetter(name[i]) && name[i + 1] == ':') {
      i += 2;
    } else if (i < name.size() && IsSeparator(name[i])) {
      ++i;
    } else {
      return i;
    }
  }
}

bool AllComponentsPlain(const std::string& name) {
  for (const std::string& component : PathComponents(name)) {
    if (component == ".." || !platform::IsPlainFileName(component)) return false;
  }
  return true;
}

}  // namespace

std::string ExtractName(const std::string& entryName, bool useDirectory) {
  std::string name = useDirectory ? entryName : FileNamePart(entryName);
  name.erase(0, RootLength(name));
  if (name.empty() || !AllComponentsPlain(name)) return std::string();
  return name;
}

bool IsUnsafeName(const std::string& entryName, bool useDirectory) {
  std::string name = useDirectory ? entryName : FileNamePart(entryName);
  name.erase(0, RootLength(name));
  return !name.empty() && !AllComponentsPlain(name);
}

std::string ExtractPath(const std::string& baseDir, const std::string& entryName, bool useDirectory) {
  std::string name = ExtractName(entryName, useDirectory);
  return name.empty() ? name : JoinPath(baseDir, name);
}
