// The engine's command line: words, response files, the letter table walked, options parsed.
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

}  // namespace

// The texts are the tool's help, kept beside what the letters do.
const CommandLetter kCommandLetters[] = {
    {"c", "c", "create ARCHIVE from the FILEs (a directory with its tree)", LetterEffect::Create},
    {"x", "x", "extract the entries a FILE pattern matches (all when none)", LetterEffect::Extract},
    {"tl", "t, l", "list: a heading, then each selected entry's name, tab, size", LetterEffect::List},
    {"p", "p", "print the matching entries' data to standard output", LetterEffect::Print},
    {"f", "f", "the next word is the archive", LetterEffect::ArchiveName},
    {"o", "o", "the next word is the base directory of the FILEs after it",
     LetterEffect::BaseDirectory},
    {"z", "z[N]", "gzip: .tar.gz (.gz with G), level N 1-9, default 6", LetterEffect::Gzip},
    {"Z", "Z[N]", "compress (.Z): read by every command, not written by c", LetterEffect::Compress},
    {"B", "B[N]", "bzip2: .tar.bz2 (.bz2 with G), level N 1-9, default 9", LetterEffect::Bzip2},
    {"J", "J[N]", "xz: .tar.xz (.xz with G), level N 0-9, default 6", LetterEffect::Xz},
    {"G", "G", "no tar: the FILEs' bytes alone (gzip, or the kind chosen)", LetterEffect::NoTar},
    {"v", "v", "c, x: name each entry as it is taken; t: the long list", LetterEffect::Verbose},
    {"Nb", "N, b", "take the next word as a value, which is not used", LetterEffect::TakeWord},
    {"A", "A", "ignored, with the character after it", LetterEffect::SkipNext},
    {"U", "U[N]", "ignored, with a digit after it", LetterEffect::SkipDigit},
    {"IRSVaegi", "I R S V a e g i", "ignored", LetterEffect::Ignored},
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

class CWordWalk;

// The long options (--NAME=VALUE), one table of two kinds of row: a number, read the way atoi
// reads one, or a text, taken as it stands after the '='. The walk looks names up here and
// LongOptionNames lists them from here, so the two cannot differ.
struct LongOption {
  const char* name;
  void (*number)(CWordWalk& walk, int32_t value);           // a row of a number, else null
  void (*text)(CWordWalk& walk, const std::string& value);  // a row of a text, else null
};

constexpr LongOption Number(const char* name, void (*apply)(CWordWalk&, int32_t)) {
  return {name, apply, nullptr};
}
constexpr LongOption Text(const char* name, void (*apply)(CWordWalk&, const std::string&)) {
  return {name, nullptr, apply};
}

// A list of names to read once the walk is over (--files-from), when --null, which may come
// after it, is known: its names become file arguments where it stood.
struct PendingNameList {
  std::string path;
  std::string baseDir;
  size_t position;  // where in the file list its names go
};

// One walk over the words, filling the options as it goes.
class CWordWalk {
public:
  CWordWalk(CCommandOptions& options, std::vector<std::string> words, bool refuseUnknown)
      : options_(options), words_(std::move(words)), refuseUnknown_(refuseUnknown) {}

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
  CCommandOptions& options() { return options_; }
  bool nullSeparated() const { return nullSeparated_; }
  void setNullSeparated(bool on) { nullSeparated_ = on; }
  void addNameList(const std::string& path) {
    nameLists_.push_back(PendingNameList{path, baseDir_, options_.fileList.size()});
  }
  const std::vector<PendingNameList>& nameLists() const { return nameLists_; }

private:
  void word(size_t position);
  void plainWord(const std::string& w) {
    if (EndsWithCharacter(w, '\\')) {
      baseDir_ = w;
    } else if (options_.archiveName.empty()) {
      options_.archiveName = w;
    } else {
      options_.fileList.push_back(FileSpec{w, baseDir_});
    }
  }
  void longOption(const std::string& rest);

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

  void letters(const std::string& w, size_t start);

  CCommandOptions& options_;
  const std::vector<std::string> words_;
  const bool refuseUnknown_;
  size_t nextFree_ = 1;
  std::string baseDir_;
  char command_ = '\0';
  bool nullSeparated_ = false;
  std::vector<PendingNameList> nameLists_;
};

// The settings of what stands at an entry's name: any value but 0 chooses mode, 0 takes back
// the one it chose.
void Existing(CCommandOptions& o, int32_t v, ExistingFiles mode) {
  if (v != 0) {
    o.existingFiles = mode;
  } else if (o.existingFiles == mode) {
    o.existingFiles = ExistingFiles::Replace;
  }
}

constexpr LongOption kLongOptions[] = {
    Number("use-directory", [](CWordWalk& w, int32_t v) { w.options().useDirectory = v != 0; }),
    Number("display-dialog", [](CWordWalk& w, int32_t v) { w.options().displayDialog = v != 0; }),
    Number("message-loop", [](CWordWalk& w, int32_t v) { w.options().messageLoop = v != 0; }),
    Number("utf8", [](CWordWalk& w, int32_t v) { w.options().utf8 = v != 0; }),
    Number("bzip2",
           [](CWordWalk& w, int32_t v) {
             w.options().compressionType = command_type::Bzip2;
             w.options().levelDigit = v >= 1 && v <= 9 ? v : -1;
           }),
    // Levels outside what the kind has are refused rather than quietly made another.
    Number("xz",
           [](CWordWalk& w, int32_t v) {
             if (v < 0 || v > 9) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
             w.options().compressionType = command_type::Xz;
             w.options().levelDigit = v;
           }),
    Number("zstd",
           [](CWordWalk& w, int32_t v) {
             if (v < 0 || v > 19) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
             w.options().compressionType = command_type::Zstd;
             w.options().levelDigit = v == 0 ? -1 : v;
           }),
    // Read, never written: create names the kind when it refuses them.
    Number("lzma", [](CWordWalk& w, int32_t) { w.options().compressionType = command_type::Lzma; }),
    Number("lzip", [](CWordWalk& w, int32_t) { w.options().compressionType = command_type::Lzip; }),
    Number("lz4", [](CWordWalk& w, int32_t) { w.options().compressionType = command_type::Lz4; }),
    Number("threads",
           [](CWordWalk& w, int32_t v) {
             if (v < 0 || v > 64) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
             w.options().threads = v;
           }),
    Text("exclude", [](CWordWalk& w, const std::string& v) { w.options().excludePatterns.push_back(v); }),
    Text("files-from", [](CWordWalk& w, const std::string& v) { w.addNameList(v); }),
    Number("null", [](CWordWalk& w, int32_t v) { w.setNullSeparated(v != 0); }),
    Number("strip-components",
           [](CWordWalk& w, int32_t v) {
             if (v < 0) throw CKelpaException(msg::InvalidArguments, ErrCommandLine);
             w.options().stripComponents = v;
           }),
    Number("keep-old-files", [](CWordWalk& w, int32_t v) { Existing(w.options(), v, ExistingFiles::KeepOld); }),
    Number("skip-old-files", [](CWordWalk& w, int32_t v) { Existing(w.options(), v, ExistingFiles::SkipOld); }),
    Number("keep-newer-files",
           [](CWordWalk& w, int32_t v) { Existing(w.options(), v, ExistingFiles::KeepNewer); }),
    Number("dereference", [](CWordWalk& w, int32_t v) { w.options().dereference = v != 0; }),
    Number("numeric-owner", [](CWordWalk& w, int32_t v) { w.options().numericOwner = v != 0; }),
};

void CWordWalk::word(size_t position) {
  const std::string& w = words_[position];
  if (position > 0 && (!StartsWith(w, "-") || w == "-")) {
    plainWord(w);
  } else if (StartsWith(w, "--") && w.size() > 2) {
    longOption(w.substr(2));
  } else {
    letters(w, StartsWith(w, "-") ? 1 : 0);
  }
}

void CWordWalk::longOption(const std::string& rest) {
  const size_t equals = rest.find('=');
  const std::string name = rest.substr(0, equals);
  for (const LongOption& option : kLongOptions) {
    if (name != option.name) continue;
    // A name without a value matches nothing in the command language; where unknown names are
    // refused, a value left out is no less a mistake.
    if (equals == std::string::npos) {
      if (!refuseUnknown_) return;
      throw CKelpaException(msg::OptionValuePrefix + ("--" + name) + "' wants a value: --" + name + "=VALUE",
                            ErrCommandLine);
    }
    const std::string value = rest.substr(equals + 1);
    if (option.number) {
      option.number(*this, DecimalValue(value));
    } else {
      option.text(*this, value);
    }
    return;
  }
  if (refuseUnknown_) throw CKelpaException(msg::UnknownOptionPrefix + ("--" + name) + "'", ErrCommandLine);
}

void CWordWalk::letters(const std::string& w, size_t start) {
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
      case LetterEffect::Verbose: options_.verbose = true; break;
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

namespace {

// The parts of text between separators, empty ones left out; with lines, a "\r" before each
// "\n" (and at the end) is part of the line end, as a list written on Windows has it.
std::vector<std::string> SplitNames(const std::string& text, char separator, bool lines) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    size_t length = end - start;
    if (lines && length > 0 && text[start + length - 1] == '\r') --length;
    if (length > 0) names.push_back(text.substr(start, length));
    start = end + 1;
  }
  return names;
}

// The whole of what a descriptor reads, to its end (a pipe and a FIFO as a file); false when a
// read fails.
bool ReadToEnd(int fd, std::string& content) {
  char block[64 * 1024];
  for (;;) {
    const int64_t n = platform::ReadDescriptor(fd, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    content.append(block, static_cast<size_t>(n));
  }
}

// The names of a list file (--files-from): its path, or "-" for standard input. Throws
// ErrNameList when it cannot be read whole.
std::vector<std::string> ReadNameList(const std::string& path, bool nullSeparated) {
  std::string content;
  bool read = false;
  if (platform::IsStandardStreamName(path)) {
    read = ReadToEnd(platform::StandardInputDescriptor(), content);
  } else {
    platform::FileStatus status;
    const int fd = platform::GetFileStatus(path, status) && !status.isDirectory
                       ? platform::OpenReadDescriptor(path)
                       : -1;
    read = fd >= 0 && ReadToEnd(fd, content);
    platform::CloseDescriptor(fd);
  }
  if (!read) throw CKelpaException(msg::NameListPrefix + path + "]", ErrNameList);
  return nullSeparated ? SplitNames(content, '\0', false) : SplitNames(content, '\n', true);
}

}  // namespace

bool ExpandResponseWords(const std::vector<std::string>& words, std::vector<std::string>& expanded,
                         bool lines) {
  try {
    expanded.clear();
    for (const std::string& word : words) {
      if (word.empty() || word[0] != '@') {
        expanded.push_back(word);
        continue;
      }
      std::string content;
      if (!ReadWholeFile(word.substr(1), content)) return false;
      for (std::string& inner : lines ? SplitNames(content, '\n', true) : SplitCommandLine(content.c_str())) {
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

void ParseCommandWords(CCommandOptions& options, const std::vector<std::string>& given, const WordRules& rules) {
  std::vector<std::string> words;
  if (!ExpandResponseWords(given, words, rules.responseFileLines)) {
    throw CKelpaException(msg::SplitError, ErrCommandLine);
  }

  // --utf8=1 speaks for every word of the line, those before it too: a first walk finds it, so
  // that the walk that counts steps through the words by the right characters (in code page
  // 932 a UTF-8 byte may look like a lead byte and hide a trailing backslash). Only the
  // characters differ between the two walks; what fails, fails in the first.
  CCommandOptions probe;
  CWordWalk(probe, words, rules.refuseUnknownOptions).run();
  const platform::CUtf8NamesScope names(probe.utf8);

  CWordWalk walk(options, std::move(words), rules.refuseUnknownOptions);
  walk.run();

  if (options.archiveName.empty()) throw CKelpaException(msg::NoArchiveName, ErrMissingName);
  // The lists' names stand where their option stood; the last list is put in first, so that
  // the places of those before it still hold.
  const std::vector<PendingNameList>& lists = walk.nameLists();
  for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
    std::vector<FileSpec> named;
    for (std::string& name : ReadNameList(list->path, walk.nullSeparated())) {
      named.push_back(FileSpec{std::move(name), list->baseDir});
    }
    options.fileList.insert(options.fileList.begin() + static_cast<std::ptrdiff_t>(list->position),
                            named.begin(), named.end());
  }

  if (options.fileList.empty()) {
    if (walk.command() != 'x' && walk.command() != 'l') {
      throw CKelpaException(msg::NoFileSpecified, ErrMissingName);
    }
    options.fileList.push_back(FileSpec{"*", walk.baseDir(), true});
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
