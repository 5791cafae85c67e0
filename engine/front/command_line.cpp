#include "engine/front/command_line.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/common/kelpa_exception.h"
#include "platform/path_text.h"
#include "platform/platform.h"

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The Shift_JIS byte ranges, fixed whatever the process's code page: splitting must keep a pair
// together so that its trail byte is never read as a character of its own.
bool IsShiftJisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
bool IsShiftJisTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A decimal value read the way atoi reads one (leading white space, a sign, digits, and 0 when
// there are none), saturating instead of overflowing.
int32_t DecimalValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<int32_t>::max()) {
      value = std::numeric_limits<int32_t>::max();
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// The tar form of a compression the letters chose; any other code stays as it is.
int32_t TarTypeOf(int32_t type) {
  switch (type) {
    case command_type::None: return command_type::Tar;
    case command_type::Gzip: return command_type::TarGzip;
    case command_type::Compress: return command_type::TarCompress;
    case command_type::Bzip2: return command_type::TarBzip2;
    case command_type::Xz: return command_type::TarXz;
    case command_type::Zstd: return command_type::TarZstd;
    case command_type::Lzma: return command_type::TarLzma;
    case command_type::Lzip: return command_type::TarLzip;
    case command_type::Lz4: return command_type::TarLz4;
    default: return type;
  }
}

// The long options (--NAME=N), each with what its value does to the options. The walk looks
// names up here and LongOptionNames lists them from here, so the two cannot differ. Names not
// in the table are ignored.
struct LongOption {
  const char* name;
  void (*apply)(CCommandOptions& options, int32_t value);
};

constexpr LongOption kLongOptions[] = {
    {"use-directory", [](CCommandOptions& o, int32_t v) { o.useDirectory = v != 0; }},
    {"display-dialog", [](CCommandOptions& o, int32_t v) { o.displayDialog = v != 0; }},
    {"message-loop", [](CCommandOptions& o, int32_t v) { o.messageLoop = v != 0; }},
    {"utf8", [](CCommandOptions& o, int32_t v) { o.utf8 = v != 0; }},
    {"bzip2",
     [](CCommandOptions& o, int32_t v) {
       o.compressionType = command_type::Bzip2;
       o.levelDigit = v >= 1 && v <= 9 ? v : -1;
     }},
    // Levels outside what the kind has are refused rather than quietly made another.
    {"xz",
     [](CCommandOptions& o, int32_t v) {
       if (v < 0 || v > 9) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
       o.compressionType = command_type::Xz;
       o.levelDigit = v;
     }},
    {"zstd",
     [](CCommandOptions& o, int32_t v) {
       if (v < 0 || v > 19) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
       o.compressionType = command_type::Zstd;
       o.levelDigit = v == 0 ? -1 : v;
     }},
    // Read, never written: create names the kind when it refuses them.
    {"lzma", [](CCommandOptions& o, int32_t) { o.compressionType = command_type::Lzma; }},
    {"lzip", [](CCommandOptions& o, int32_t) { o.compressionType = command_type::Lzip; }},
    {"lz4", [](CCommandOptions& o, int32_t) { o.compressionType = command_type::Lz4; }},
    {"threads",
     [](CCommandOptions& o, int32_t v) {
       if (v < 0 || v > 64) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
       o.threads = v;
     }},
};

}  // namespace

// The texts are the tool's help, kept beside what the letters do.
const CommandLetter kCommandLetters[] = {
    {"c", "c", "create ARCHIVE from the FILEs (a directory with its tree)", LetterEffect::Create},
    {"x", "x", "extract the entries a FILE pattern matches (all when none)", LetterEffect::Extract},
    {"tl", "t, l", "list: a heading line, then each entry's name, tab, size", LetterEffect::List},
    {"p", "p", "print the matching entries' data to standard output", LetterEffect::Print},
    {"f", "f", "the next word is the archive", LetterEffect::ArchiveName},
    {"o", "o", "the next word is the base directory of the FILEs after it",
     LetterEffect::BaseDirectory},
    {"z", "z[N]", "gzip: .tar.gz (.gz with G), level N 1-9, default 6", LetterEffect::Gzip},
    {"Z", "Z[N]", "compress (.Z): read by every command, not written by c", LetterEffect::Compress},
    {"B", "B[N]", "bzip2: .tar.bz2 (.bz2 with G), level N 1-9, default 9", LetterEffect::Bzip2},
    {"J", "J[N]", "xz: .tar.xz (.xz with G), level N 0-9, default 6", LetterEffect::Xz},
    {"G", "G", "no tar: the FILEs' bytes alone (gzip, or the kind chosen)", LetterEffect::NoTar},
    {"Nb", "N, b", "take the next word as a value, which is not used", LetterEffect::TakeWord},
    {"A", "A", "ignored, with the character after it", LetterEffect::SkipNext},
    {"U", "U[N]", "ignored, with a digit after it", LetterEffect::SkipDigit},
    {"IRSVaegiv", "I R S V a e g i v", "ignored", LetterEffect::Ignored},
};
const size_t kCommandLetterCount = sizeof kCommandLetters / sizeof kCommandLetters[0];

namespace {

// The row of the letter c; null when no row has it.
const CommandLetter* RowOf(char c) {
  for (size_t r = 0; r < kCommandLetterCount; ++r) {
    for (const char* l = kCommandLetters[r].letters; *l; ++l) {
      if (*l == c) return &kCommandLetters[r];
    }
  }
  return nullptr;
}

// One walk over the words, filling the options as it goes.
class CWordWalk {
public:
  CWordWalk(CCommandOptions& options, std::vector<std::string> words)
      : options_(options), words_(std::move(words)) {}

  void run() {
    size_t position = 0;
    while (position < words_.size()) {
      nextFree_ = std::max(nextFree_, position + 1);
      word(position);
      position = nextFree_;
    }
  }

  char command() const { return command_; }
  const std::string& baseDir() const { return baseDir_; }

private:
  void word(size_t position) {
    const std::string& w = words_[position];
    if (position > 0 && (!StartsWith(w, "-") || w == "-")) {
      plainWord(w);
    } else if (StartsWith(w, "--") && w.size() > 2) {
      longOption(w.substr(2));
    } else {
      letters(w, StartsWith(w, "-") ? 1 : 0);
    }
  }

  void plainWord(const std::string& w) {
    if (EndsWithCharacter(w, '\\')) {
      baseDir_ = w;
    } else if (options_.archiveName.empty()) {
      options_.archiveName = w;
    } else {
      options_.fileList.push_back(FileSpec{w, baseDir_});
    }
  }

  void longOption(const std::string& rest) {
    const size_t equals = rest.find('=');
    if (equals == std::string::npos) return;  // a name without a value matches nothing
    const std::string name = rest.substr(0, equals);
    for (const LongOption& option : kLongOptions) {
      if (name == option.name) {
        option.apply(options_, DecimalValue(rest.substr(equals + 1)));
        return;
      }
    }
  }

  // The word after the last one reached or taken, marked as taken; null when none is left.
  const std::string* take() {
    if (nextFree_ >= words_.size()) return nullptr;
    return &words_[nextFree_++];
  }

  const std::string& takeOrFail(const char* message) {
    const std::string* taken = take();
    if (!taken) throw CKelpaException(message, ErrCommandLine);
    return *taken;
  }

  // A compression letter: its type, and the level digit after it, if one is written.
  void compression(const std::string& w, size_t& i, int32_t type) {
    options_.compressionType = type;
    if (i + 1 < w.size() && w[i + 1] >= '0' && w[i + 1] <= '9') {
      options_.levelDigit = w[++i] - '0';
    } else {
      options_.levelDigit = -1;
    }
  }

  void letters(const std::string& w, size_t start) {
    for (size_t i = start; i < w.size(); ++i) {
      const CommandLetter* row = RowOf(w[i]);
      if (!row) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
      switch (row->effect) {
        case LetterEffect::Create: command_ = 'c'; break;
        case LetterEffect::Extract: command_ = 'x'; break;
        case LetterEffect::Print: command_ = 'x'; options_.printToOutput = true; break;
        case LetterEffect::List: command_ = 'l'; break;
        case LetterEffect::ArchiveName: options_.archiveName = takeOrFail(msg::FNoName); break;
        case LetterEffect::BaseDirectory: baseDir_ = takeOrFail(msg::ONoName); break;
        case LetterEffect::Gzip: compression(w, i, command_type::Gzip); break;
        case LetterEffect::Compress: compression(w, i, command_type::Compress); break;
        case LetterEffect::Bzip2: compression(w, i, command_type::Bzip2); break;
        case LetterEffect::Xz: compression(w, i, command_type::Xz); break;
        case LetterEffect::NoTar:
          options_.makeTar = false;
          if (options_.compressionType == command_type::None) {
            options_.compressionType = command_type::Gzip;
          }
          break;
        case LetterEffect::TakeWord:
          // The value is not used. With no word left there is nothing to take, and the walk
          // must not step past the last word.
          take();
          return;
        case LetterEffect::SkipNext: ++i; break;
        case LetterEffect::SkipDigit:
          if (i + 1 < w.size() && w[i + 1] >= '0' && w[i + 1] <= '9') ++i;
          break;
        case LetterEffect::Ignored: break;
      }
    }
  }

  CCommandOptions& options_;
  const std::vector<std::string> words_;
  size_t nextFree_ = 1;
  std::string baseDir_;
  char command_ = '\0';
};

}  // namespace

std::vector<std::string> LongOptionNames() {
  std::vector<std::string> names;
  for (const LongOption& option : kLongOptions) names.emplace_back(option.name);
  return names;
}

std::vector<std::string> SplitCommandLine(const char* text) {
  std::vector<std::string> words;
  if (!text) return words;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  bool quoted = false;
  while (IsSpace(*p)) ++p;
  while (*p) {
    std::string word;
    while (*p && (quoted || !IsSpace(*p))) {
      if (*p == '"') {
        quoted = !quoted;
        ++p;
      } else if (IsShiftJisLead(p[0]) && IsShiftJisTrail(p[1])) {
        word.append(reinterpret_cast<const char*>(p), 2);
        p += 2;
      } else {
        word.push_back(static_cast<char>(*p++));
      }
    }
    words.push_back(std::move(word));
    while (IsSpace(*p)) ++p;
  }
  return words;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  platform::FileStatus status;
  if (!platform::GetFileStatus(path, status) || status.isDirectory) return false;
  if (status.size >= std::numeric_limits<size_t>::max()) return false;
  std::FILE* file = platform::OpenFile(path, "rb");
  if (!file) return false;
  bool complete = false;
  try {
    content.assign(static_cast<size_t>(status.size), '\0');
    complete = std::fread(&content[0], 1, content.size(), file) == content.size();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  std::fclose(file);
  return complete;
}

bool ExpandResponseWords(const std::vector<std::string>& words, std::vector<std::string>& expanded) {
  try {
    expanded.clear();
    for (const std::string& word : words) {
      if (word.empty() || word[0] != '@') {
        expanded.push_back(word);
        continue;
      }
      std::string content;
      if (!ReadWholeFile(word.substr(1), content)) return false;
      for (std::string& inner : SplitCommandLine(content.c_str())) {
        expanded.push_back(std::move(inner));
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool ExpandResponseFiles(const char* commandLine, std::vector<std::string>& words) {
  try {
    return ExpandResponseWords(SplitCommandLine(commandLine), words);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

void ParseCommandWords(CCommandOptions& options, const std::vector<std::string>& given) {
  std::vector<std::string> words;
  if (!ExpandResponseWords(given, words)) {
    throw CKelpaException(msg::SplitError, ErrCommandLine);
  }

  // --utf8=1 speaks for every word of the line, those before it too: a first walk finds it, so
  // that the walk that counts steps through the words by the right characters (in code page
  // 932 a UTF-8 byte may look like a lead byte and hide a trailing backslash). Only the
  // characters differ between the two walks; what fails, fails in the first.
  CCommandOptions probe;
  CWordWalk(probe, words).run();
  const platform::CUtf8NamesScope names(probe.utf8);

  CWordWalk walk(options, std::move(words));
  walk.run();

  if (options.archiveName.empty()) throw CKelpaException(msg::NoArchiveName, ErrMissingName);
  if (options.fileList.empty()) {
    if (walk.command() != 'x' && walk.command() != 'l') {
      throw CKelpaException(msg::NoFileSpecified, ErrMissingName);
    }
    options.fileList.push_back(FileSpec{"*", walk.baseDir()});
  }
  if (options.makeTar) options.compressionType = TarTypeOf(options.compressionType);
  options.command = walk.command();
}

void ParseCommandLine(CCommandOptions& options, const char* commandLine) {
  std::vector<std::string> words;
  try {
    words = SplitCommandLine(commandLine);
  } catch (const std::bad_alloc&) {
    throw CKelpaException(msg::SplitError, ErrCommandLine);
  } catch (const std::length_error&) {
    throw CKelpaException(msg::SplitError, ErrCommandLine);
  }
  ParseCommandWords(options, words);
}

std::string ShownLine(const std::vector<std::string>& words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    bool quote = word.empty();
    for (char c : word) quote = quote || IsSpace(static_cast<unsigned char>(c));
    if (i > 0) line += ' ';
    if (quote) line += '"';
    line += word;
    if (quote) line += '"';
  }
  return line;
}
