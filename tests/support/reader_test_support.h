// Opening in-memory archives of a given type and walking them, for the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/common/type_codes.h"
#include "engine/common/kelpa_exception.h"
#include "engine/archive/entry_reader.h"
#include "tests/support/memory_file.h"

// type is a type code of the command language (TypeTar, TypeGzip, ...), the shortest way to
// name the pair.
struct MemoryArchive {
  MemoryArchive(int32_t type, std::string bytes) {
    auto stream = std::make_unique<CMemoryFile>(std::move(bytes));
    file = stream.get();
    archive.attach(std::move(stream), FormatOfType(type).value());
  }
  CArchive archive;
  CMemoryFile* file;
};

// The owner, mode and time fields every kind fills.
inline void ExpectOwnerModeTime(const CEntryHeader& h, uint32_t mode, uint32_t uid, uint32_t gid, int64_t mtime) {
  EXPECT_EQ(h.mode, mode) << h.name;
  EXPECT_EQ(h.uid, uid) << h.name;
  EXPECT_EQ(h.gid, gid) << h.name;
  ASSERT_TRUE(h.mtime.has_value()) << h.name;
  EXPECT_EQ(h.mtime->seconds, mtime) << h.name;
  EXPECT_EQ(h.mtime->nanoseconds, 0u) << h.name;
}

// Each entry's kind and link target, in order.
struct KindAndTarget {
  std::string name;
  EntryKind kind;
  std::string target;
  bool operator==(const KindAndTarget& o) const { return name == o.name && kind == o.kind && target == o.target; }
};

inline std::ostream& operator<<(std::ostream& out, const KindAndTarget& k) {
  return out << k.name << " kind " << static_cast<int>(k.kind) << " -> " << k.target;
}

// Every entry with its data, read through a CEntryReader.
struct ReadEntry {
  CEntryHeader header;
  std::string data;
};

inline std::vector<ReadEntry> ReadAll(CArchive& archive) {
  std::vector<ReadEntry> entries;
  CEntryHeader header;
  while (archive.readHeader(header)) {
    ReadEntry e{header, {}};
    CEntryReader reader;
    reader.init(archive);
    char buffer[4096];
    int n;
    while ((n = reader.read(buffer, sizeof buffer)) > 0) e.data.append(buffer, n);
    EXPECT_TRUE(reader.finish());
    entries.push_back(e);
  }
  return entries;
}

inline std::vector<std::string> Names(CArchive& archive) {
  std::vector<std::string> names;
  for (const ReadEntry& e : ReadAll(archive)) names.push_back(e.header.name);
  return names;
}

// The error that walking the archive ends with; code 0 when it ends cleanly.
struct WalkResult {
  int32_t code = 0;
  std::string message;
  std::vector<std::string> names;
};

inline std::vector<KindAndTarget> Kinds(CArchive& archive) {
  std::vector<KindAndTarget> kinds;
  for (const ReadEntry& e : ReadAll(archive)) kinds.push_back({e.header.name, e.header.kind, e.header.linkTarget});
  return kinds;
}

inline WalkResult Walk(int32_t type, const std::string& bytes) {
  MemoryArchive m(type, bytes);
  WalkResult result;
  try {
    CEntryHeader header;
    while (m.archive.readHeader(header)) {
      result.names.push_back(header.name);
      m.archive.skipData();
    }
  } catch (const CKelpaException& e) {
    result.code = e.code;
    result.message = e.message;
  }
  return result;
}

// A damaged input and the error that walking it must end with.
struct DamagedCase {
  const char* what;
  std::string bytes;
  int32_t code;
  const char* message;
};

inline void ExpectDamaged(int32_t type, const std::vector<DamagedCase>& cases, const std::string& prefix = "") {
  for (const DamagedCase& c : cases) {
    WalkResult r = Walk(type, prefix + c.bytes);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
  }
}
