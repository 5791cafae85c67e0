// The terminal's counterpart of the progress dialog: one line on standard error, redrawn with
// each notification, and Ctrl-C answered as Cancel at the next notification.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/front/progress_display.h"
#include "engine/front/run.h"
#include "platform/platform.h"

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  if (interrupted) {
    // A second Ctrl-C while the first waits for the next notification (a create or a list,
    // which send none) ends the program as usual.
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  interrupted = 1;
}

class CTerminalDisplay : public CProgressDisplay, public IProgressSink {
public:
  ~CTerminalDisplay() override { close(); }

  IProgressSink* open(CRunContext&) override {
    if (!isatty(STDERR_FILENO)) return nullptr;
    interrupted = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    shown_ = sigaction(SIGINT, &action, &previous_) == 0;
    return shown_ ? this : nullptr;
  }

  void close() override {
    if (!shown_) return;
    if (drawn_) std::fputc('\n', stderr);
    std::fflush(stderr);
    sigaction(SIGINT, &previous_, nullptr);
    shown_ = false;
    drawn_ = false;
  }

  bool notify(unsigned phase, const ProgressInfo& info) override {
    // The notifications that frame the whole archive carry no destination.
    if (info.destPath[0] != '\0') draw(phase, info);
    return interrupted != 0;
  }

private:
  void draw(unsigned phase, const ProgressInfo& info) {
    constexpr int kNameWidth = 40;
    constexpr int kBarWidth = 20;
    std::string name = platform::NativePath(std::string(info.destPath, strnlen(info.destPath, sizeof info.destPath)));
    if (name.size() > static_cast<size_t>(kNameWidth)) {
      name = "..." + name.substr(name.size() - (kNameWidth - 3));
    }
    const unsigned long long size = info.entrySize;
    const unsigned long long done = phase == ProgressEnd && size != 0xFFFFFFFFu ? size : info.bytesDone;
    size_t filled = 0;
    if (size != 0 && size != 0xFFFFFFFFu) {
      filled = static_cast<size_t>(done >= size ? kBarWidth : done * kBarWidth / size);
    } else if (phase == ProgressEnd) {
      filled = kBarWidth;
    }
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
    if (size == 0xFFFFFFFFu) {
      std::fprintf(stderr, "\r%-*s %llu bytes [%s]\033[K", kNameWidth, name.c_str(), done, bar.c_str());
    } else {
      std::fprintf(stderr, "\r%-*s %llu/%llu [%s]\033[K", kNameWidth, name.c_str(), done, size, bar.c_str());
    }
    std::fflush(stderr);
    drawn_ = true;
  }

  struct sigaction previous_ {};
  bool shown_ = false;
  bool drawn_ = false;
};

}  // namespace

std::unique_ptr<CProgressDisplay> CreateProgressDisplay() {
  return std::unique_ptr<CProgressDisplay>(new CTerminalDisplay);
}

void RunOnWorkerThread(CRunContext& run) { RunCommand(run); }
