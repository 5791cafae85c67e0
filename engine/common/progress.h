// The progress record that the extract command fills and the small interface through which its
// notifications reach a progress display (the Windows dialog, the terminal line, or a test).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// 1074 bytes, 8-bit texts; every byte not set is zero. Its address travels as the long parameter
// of the "wm_arcextract" window message, so the layout is fixed: its byte counts stay 32-bit,
// and the engine, which counts in 64 bits, holds a count past 4 GiB - 1 at 4 GiB - 1 there.
struct ProgressInfo {
  uint32_t entrySize;
  uint32_t bytesDone;
  char sourcePath[513];
  char reserved1[3];
  char destPath[513];
  char reserved2[3];
  uint32_t packedSize;
  uint32_t checksum;
  uint32_t systemType;
  uint16_t ratioPerMille;
  uint16_t dosDate;
  uint16_t dosTime;
  char attributeText[8];
  char typeText[8];
};
#pragma pack(pop)

static_assert(sizeof(ProgressInfo) == 1074, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, sourcePath) == 8, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, destPath) == 524, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, packedSize) == 1040, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, ratioPerMille) == 1052, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, dosDate) == 1054, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, dosTime) == 1056, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, attributeText) == 1058, "ProgressInfo layout");
static_assert(offsetof(ProgressInfo, typeText) == 1066, "ProgressInfo layout");

// The word parameter of a notification.
enum ProgressPhase : unsigned {
  ProgressStart = 0,
  ProgressStep = 1,
  ProgressEnd = 2,
};

// The whole job as a display shows it: bytes done of the total (the archive's size when
// extracting, the selected files' sizes when creating) and the entry at hand.
struct JobProgress {
  uint64_t done = 0;
  uint64_t total = 0;      // 0 when not known
  const char* entry = "";  // the current entry's name, engine separators
};

// Where notifications go while a progress display exists. The engine sends them only through
// CCommandContext::progress, which is set exactly while a display is open.
class IProgressSink {
public:
  virtual ~IProgressSink() = default;
  // Delivers one notification and waits for the display to show it. True when the user has
  // asked to cancel.
  virtual bool notify(unsigned phase, const ProgressInfo& info) = 0;
  // The whole job moved on. Called between reads and writes of the archive, so it must be
  // cheap: a display redraws at its own pace. True once the user has asked to cancel.
  virtual bool advance(const JobProgress& /*job*/) { return false; }
};
