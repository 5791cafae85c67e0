// The terminal's counterpart of the progress dialog: one line on standard error for the whole
// job, redrawn at most ten times a second and fitted to the terminal's width, cleared when the
// command ends. Ctrl-C is Cancel: the command sees it at its next read or write of the archive.
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/front/progress_display.h"
#include "engine/front/progress_text.h"
#include "engine/front/run.h"

namespace {

// Set by the handler, read by the command's thread between its reads. The handler may run on
// another thread than the one that reads it (worker threads hold SIGINT back, but a thread the
// engine did not start may not), so a volatile flag is not enough: it must be an atomic that
// needs no lock, which a handler may touch.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the Ctrl-C flag needs no lock");

void OnInterrupt(int) {
  // The interrupted thread may be between a failed call and its look at errno.
  const int savedErrno = errno;
  if (interrupted.exchange(1) != 0) {
    // A second Ctrl-C while the first waits to be seen ends the program as usual.
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
  errno = savedErrno;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

size_t TerminalWidth() {
  winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

class CTerminalDisplay : public CProgressDisplay, public IProgressSink {
public:
  ~CTerminalDisplay() override { close(); }

  IProgressSink* open(CRunContext&) override {
    if (!isatty(STDERR_FILENO)) return nullptr;
    interrupted.store(0);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    shown_ = sigaction(SIGINT, &action, &previous_) == 0;
    start_ = Now();
    lastDraw_ = 0;
    return shown_ ? this : nullptr;
  }

  void close() override {
    if (!shown_) return;
    // The line goes: what stays on the terminal is what the command itself says.
    if (drawn_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    sigaction(SIGINT, &previous_, nullptr);
    shown_ = false;
    drawn_ = false;
  }

  bool notify(unsigned, const ProgressInfo&) override { return interrupted != 0; }

  bool advance(const JobProgress& job) override {
    const double now = Now();
    if (now - lastDraw_ >= 0.1) {
      lastDraw_ = now;
      draw(job, now - start_);
    }
    return interrupted != 0;
  }

private:
  void draw(const JobProgress& job, double seconds) {
    // One column short of the width: writing the last column makes some terminals wrap.
    const size_t width = TerminalWidth() - 1;
    std::string line = ProgressSummary(job, seconds);
    if (interrupted) line = "Cancelling...  " + line;
    const std::string name = DisplayName(job.entry ? job.entry : "");
    if (!name.empty() && line.size() + 2 < width) line += "  " + FitWidth(name, width - line.size() - 2);
    line = FitWidth(line, width);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  struct sigaction previous_ {};
  bool shown_ = false;
  bool drawn_ = false;
  double start_ = 0;
  double lastDraw_ = 0;
};

}  // namespace

std::unique_ptr<CProgressDisplay> CreateProgressDisplay() {
  return std::unique_ptr<CProgressDisplay>(new CTerminalDisplay);
}

void RunOnWorkerThread(CRunContext& run) { RunCommand(run); }
