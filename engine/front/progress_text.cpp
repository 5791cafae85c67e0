// The words of the whole job's progress, shared by the terminal line and the dialog.
#include "engine/front/progress_text.h"

#include <cstdio>

#include "engine/common/shown_text.h"
#include "platform/path_text.h"

namespace {

#ifdef _WIN32
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

std::string Format(const char* format, double value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, format, value, unit);
  return text;
}

std::string Duration(double seconds) {
  const unsigned long long s = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string HumanBytes(uint64_t bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1023.95 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
  return Format(format, value, units[unit]);
}

std::string ProgressSummary(const JobProgress& job, double seconds) {
  std::string text;
  const uint64_t done = job.total && job.done > job.total ? job.total : job.done;
  if (job.total) {
    text = std::to_string(static_cast<unsigned>(done * 100 / job.total)) + "%  " + HumanBytes(done) +
           " of " + HumanBytes(job.total);
  } else {
    text = HumanBytes(done);
  }
  // A rate from the first fraction of a second would say little.
  if (seconds >= 0.5 && done > 0) {
    const double rate = done / seconds;
    text += "  " + HumanBytes(static_cast<uint64_t>(rate)) + "/s";
    if (job.total) text += "  " + Duration((job.total - done) / rate) + " left";
  }
  return text;
}

std::string DisplayName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  // Whether out ends with a separator of its own: its last byte may be the trail byte 0x5C of a
  // double-byte character, which is none.
  bool endsWithSeparator = false;
  for (size_t i = 0; i < name.size();) {
    const size_t n = platform::CharacterLength(name, i);
    const char c = name[i];
    if (n == 1 && (c == '/' || c == '\\')) {
      if (out == ".") {
        out.clear();
      } else if (!endsWithSeparator) {
        out += Separator;
        endsWithSeparator = true;
      }
    } else if (n == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
      // A control character from an archive would move the terminal's cursor or break the
      // dialog's line: shown as its escape.
      out += EscapedText(std::string(1, c));
      endsWithSeparator = false;
    } else {
      out.append(name, i, n);
      endsWithSeparator = false;
    }
    i += n;
  }
  return out;
}

std::string FitWidth(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return text.substr(0, width);
  // Keep the end (the file's own name) and as much of the start as fits.
  const size_t tail = (width - 3) * 2 / 3;
  size_t head = width - 3 - tail;
  size_t cut = text.size() - tail;
  // Step over whole characters from the front so that neither cut splits one: the head ends
  // at the last boundary within it, the tail starts at the first boundary from its cut on (the
  // end of the text when the cut falls inside its last character).
  size_t i = 0, headEnd = 0;
  while (i < cut) {
    const size_t n = platform::CharacterLength(text, i);
    if (i + n <= head) headEnd = i + n;
    i += n;
  }
  cut = i;
  return text.substr(0, headEnd) + "..." + text.substr(cut);
}
