// The worker mode and the progress dialog through the engine entry, as a caller with a window
// sees them. The command itself is replaced by the test's own where the test needs to look at
// the dialog from the command's side; the real extract is exercised at the end.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "engine/create/create_archive.h"
#include "engine/common/kelpa_exception.h"
#include "engine/read/read_commands.h"
#include "engine/common/progress.h"
#include "engine/front/run.h"
#include "engine/front/command_entry.h"
#include "engine/front/progress_display.h"
#include "engine/front/run_context.h"
#include "resources/progress_dialog_ids.h"

namespace {

// The overrides and the window procedure write here and the test bodies read it after Tar has
// returned, since the overrides are lambdas without captures or a plain function. timerTicks is
// atomic because the caller's thread counts it up in CallerProc while the command's thread is
// reading it.
struct Observed {
  DWORD commandThread = 0;
  unsigned threadEndMessage = 0;
  DWORD callerThreadAtTimer = 0;
  std::atomic<int> timerTicks{0};
  int ticksDuringCommand = 0;
  HWND dialog = nullptr;
  HWND dialogOwner = nullptr;
  std::string shownPath;
  UINT shownBytes = 0;
  // The three answers start out as the opposite of what the dialog test expects, so an answer that
  // was not recorded fails the test.
  bool answerBeforeCancel = true;
  bool answerAfterCancel = false;
  bool answerLater = false;
};
Observed observed;

LRESULT CALLBACK CallerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A timer set without a callback reaches the window procedure through the thread's message
  // queue, so a tick counted here proves that somebody on that thread is taking messages out and
  // dispatching them.
  if (message == WM_TIMER) {
    observed.callerThreadAtTimer = GetCurrentThreadId();
    ++observed.timerTicks;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeCallerWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = CallerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "kelpa_test_caller";
  // This runs again for every test. From the second time on the registration fails because the
  // class is already there; the result is ignored and the window is made from the first
  // registration.
  RegisterClassA(&wc);
  return CreateWindowA("kelpa_test_caller", "caller", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                       nullptr, wc.hInstance, nullptr);
}

class Gui : public ::testing::Test {
protected:
  void SetUp() override {
    // The atomic member makes Observed impossible to assign, so the reset destroys the global and
    // builds it anew in place. Every test thus starts from the initial values above.
    observed.~Observed();
    new (&observed) Observed;
    window_ = MakeCallerWindow();
    ASSERT_NE(window_, nullptr) << "needs an X display; scripts/test.sh starts one";
  }
  void TearDown() override {
    // A test's override would otherwise run in place of the command in the next test too. TearDown
    // also runs after a failed SetUp, when window_ is still null.
    commandOverrideForTesting = nullptr;
    DestroyWindow(window_);
  }
  // Sends the line through Tar, the engine's entry; a window asks for the worker mode, null for a
  // run on the calling thread. The buffer is not initialised, so a caller that passes text relies
  // on Tar leaving a terminated string in it.
  int32_t Run(HWND window, const char* line, std::string* text = nullptr) {
    char buffer[4096];
    int32_t code = Tar(window, line, buffer, sizeof buffer);
    if (text) *text = buffer;
    return code;
  }
  HWND window_ = nullptr;
};

TEST_F(Gui, CallerWindowRunsTheCommandOnAWorkerWhileItsMessagesAreDispatched) {
  // At 5 ms a tick, 400 ms of Sleep leave room for 80 ticks at the very most, fewer where the
  // system rounds the period up. The test asks for more than 5, which a slow machine still reaches
  // but a blocked caller does not.
  SetTimer(window_, 1, 5, nullptr);
  commandOverrideForTesting = [](CRunContext& run) {
    observed.commandThread = GetCurrentThreadId();
    observed.threadEndMessage = run.threadEndMessage;
    // Ticks may have come in before the command began, so only the difference over the Sleep is
    // counted.
    const int before = observed.timerTicks;
    Sleep(400);
    observed.ticksDuringCommand = observed.timerTicks - before;
  };
  EXPECT_EQ(Run(window_, "x a.tar"), 0);
  KillTimer(window_, 1);
  EXPECT_NE(observed.commandThread, GetCurrentThreadId());
  EXPECT_EQ(observed.callerThreadAtTimer, GetCurrentThreadId());
  EXPECT_GT(observed.ticksDuringCommand, 5) << "the caller's timer kept firing during the command";
  EXPECT_EQ(observed.threadEndMessage, RegisterWindowMessageA("wm_main_thread_end"));
  // No end message is left behind for the caller's own loop.
  MSG message;
  // A window handle of -1 limits the peek to messages posted to the thread itself, and the equal
  // bounds limit it to the end message. PM_NOREMOVE leaves the queue as it was.
  EXPECT_FALSE(PeekMessageA(&message, reinterpret_cast<HWND>(-1), observed.threadEndMessage,
                            observed.threadEndMessage, PM_NOREMOVE));
}

TEST_F(Gui, WithoutWindowOrWithTheLoopOffTheCommandRunsOnTheCallersThread) {
  struct Case {
    bool withWindow;
    // The first case has no window, the second has one but turns the loop off, and the third shows
    // that asking for the loop does nothing without a window.
    const char* line;
  } cases[] = {{false, "x a.tar"}, {true, "x a.tar --message-loop=0"}, {false, "x a.tar --message-loop=1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Neither value can pass: 0 is no thread's id, and 12345 is not the 0 expected below. An
    // override that did not run is therefore noticed in each case, whatever the one before it
    // left.
    observed.commandThread = 0;
    observed.threadEndMessage = 12345;
    commandOverrideForTesting = [](CRunContext& run) {
      observed.commandThread = GetCurrentThreadId();
      observed.threadEndMessage = run.threadEndMessage;
    };
    EXPECT_EQ(Run(c.withWindow ? window_ : nullptr, c.line), 0);
    EXPECT_EQ(observed.commandThread, GetCurrentThreadId());
    EXPECT_EQ(observed.threadEndMessage, 0u);
  }
}

TEST_F(Gui, AFailureGivesTheSameResultAndTextInBothModes) {
  std::string onWorker, onCaller;
  EXPECT_EQ(Run(window_, "f a.tar b.txt", &onWorker), ErrCommandLine);
  EXPECT_EQ(Run(nullptr, "f a.tar b.txt", &onCaller), ErrCommandLine);
  // The first line has 43 characters; with its newline and the first letter of the next line that
  // makes 45, so this also shows that a second line follows.
  ASSERT_EQ(onWorker.substr(0, 45), "KELPA Error(0x801c): Command not specified.\nT");
  // Only the window handle in the second line differs.
  char handle[32];
  std::snprintf(handle, sizeof handle, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window_)));
  std::string expected = onCaller;
  // "(HWND)" is six characters long, so the one character replaced is the 0 after it: with a
  // handle of 0x10052, "(HWND)0" becomes "(HWND)10052".
  expected.replace(expected.find("(HWND)0") + 6, 1, handle);
  EXPECT_EQ(onWorker, expected);
}

TEST_F(Gui, AWorkerThatDiesWithoutItsEndMessageNeitherHangsTheCallerNorReportsSuccess) {
  // ExitThread does not return, so nothing the worker would do after the command is reached, its
  // end message included. The caller has to notice the end of the thread itself, and the exit code
  // 7 must not come out as the result.
  commandOverrideForTesting = [](CRunContext&) { ExitThread(7); };
  std::string text;
  EXPECT_EQ(Run(window_, "x a.tar", &text), ErrInternal);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "KELPA Error(0x8021): internal error: the command's thread ended early");
}

// The command's side of the dialog protocol: what a notification shows, and Cancel coming back
// in the answer to the next one.
void TalkToTheDialog(CRunContext& run) {
  observed.dialog = static_cast<HWND>(run.dialogWindow.load());
  if (!observed.dialog || !run.progress) return;
  observed.dialogOwner = GetWindow(observed.dialog, GW_OWNER);
  ProgressInfo info = {};
  std::strcpy(info.destPath, "out\\docs\\a.txt");
  // One more than 16 bits can hold: a count cut to 16 bits would show as 0.
  info.bytesDone = 65536;
  observed.answerBeforeCancel = run.progress->notify(ProgressStep, info);
  char text[600] = {};
  GetDlgItemTextA(observed.dialog, IDC_PROGRESS_PATH, text, sizeof text);
  observed.shownPath = text;
  BOOL ok = FALSE;
  // Text that is no number gives 0 here, which the comparison with 65536 turns into a failure, so
  // ok needs no check.
  observed.shownBytes = GetDlgItemInt(observed.dialog, IDC_PROGRESS_BYTES, &ok, FALSE);
  // SendMessage returns once the dialog has handled the click, so the very next notification must
  // already be answered with true. The one after it has another phase and shows that the cancel
  // lasts.
  SendMessageA(GetDlgItem(observed.dialog, IDCANCEL), BM_CLICK, 0, 0);
  observed.answerAfterCancel = run.progress->notify(ProgressStep, info);
  observed.answerLater = run.progress->notify(ProgressEnd, info);
}

TEST_F(Gui, TheDialogShowsEachNotificationAndAnswersCancelFromThenOn) {
  for (bool withWindow : {true, false}) {
    SCOPED_TRACE(withWindow ? "owned by the caller's window" : "without an owner");
    commandOverrideForTesting = TalkToTheDialog;
    EXPECT_EQ(Run(withWindow ? window_ : nullptr, "x a.tar --display-dialog=1"), 0);
    ASSERT_NE(observed.dialog, nullptr);
    EXPECT_EQ(observed.dialogOwner, withWindow ? window_ : nullptr);
    EXPECT_EQ(observed.shownPath, "out\\docs\\a.txt");
    EXPECT_EQ(observed.shownBytes, 65536u);
    EXPECT_FALSE(observed.answerBeforeCancel);
    EXPECT_TRUE(observed.answerAfterCancel);
    EXPECT_TRUE(observed.answerLater);
    EXPECT_FALSE(IsWindow(observed.dialog)) << "the dialog is gone when the command ends";
  }
}

// Writes what the screen shows of a window to a 24-bit BMP file; false when it cannot.
bool SaveWindowPicture(HWND window, const char* path, bool* varied) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GDI may still hold the copy in its batch; the pixels may be read through bits only after this
  // flush.
  GdiFlush();
  // Rows are padded to a multiple of four bytes: a width of 101 gives 303 bytes of pixels, and
  // (303 + 3) & ~3 is 304.
  const int stride = (width * 3 + 3) & ~3;
  const DWORD imageSize = static_cast<DWORD>(stride) * height;
  const auto* pixels = static_cast<const unsigned char*>(bits);
  *varied = false;
  for (DWORD i = 3; i < imageSize && !*varied; ++i) *varied = pixels[i] != pixels[i % 3];
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  // 14 bytes of file header and 40 of info header put the pixels at offset 54, in the same order
  // as the writes below.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageSize;
  FILE* out = std::fopen(path, "wb");
  bool ok = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
            std::fwrite(bits, 1, imageSize, out) == imageSize;
  if (out) std::fclose(out);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// A picture of the dialog as an extract shows it, for the user guide: build/progress-dialog.bmp.
TEST_F(Gui, PictureOfTheDialog) {
  // Static, because the override captures nothing and yet has to hand its results back to the
  // test.
  static bool saved = false, varied = false;
  commandOverrideForTesting = [](CRunContext& run) {
    HWND dialog = static_cast<HWND>(run.dialogWindow.load());
    if (!dialog || !run.progress) return;
    ProgressInfo info = {};
    std::strcpy(info.destPath, "C:\\Reports\\2026\\quarterly-summary.pdf");
    info.entrySize = 1048576;
    info.bytesDone = 458752;
    run.progress->notify(ProgressStep, info);
    JobProgress job;
    // 318767104 of 734003200 bytes is about 43 percent of the job, while the entry above stands at
    // 458752 of 1048576, or 43.75 percent.
    job.total = 734003200;
    job.done = 318767104;
    job.entry = "2026/quarterly-summary.pdf";
    run.progress->advance(job);
    Sleep(1600);  // the rate and time left show from the first half second on
    run.progress->advance(job);
    Sleep(300);
    // Repaints the dialog and its controls at once; the pause after it gives the result time to
    // reach the screen, where the picture is taken from.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    saved = SaveWindowPicture(dialog, "../progress-dialog.bmp", &varied);
  };
  EXPECT_EQ(Run(window_, "x a.tar --display-dialog=1"), 0);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(varied) << "the picture shows more than one colour";
}

TEST_F(Gui, CancelDuringACreateStopsItAndLeavesNoArchive) {
  static bool clicked = false;
  commandOverrideForTesting = [](CRunContext& run) {
    HWND dialog = static_cast<HWND>(run.dialogWindow.load());
    // The cancel is in before the create begins, so CreateArchive has to find it through
    // run.progress.
    clicked = dialog && SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0) == 0;
    CreateArchive(run.options, run.progress);
  };
  std::FILE* f = std::fopen("gui-cancel-create.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("never packed\n", f);
  std::fclose(f);
  EXPECT_EQ(Run(window_, "cf gui-cancel-create.tar gui-cancel-create.txt --display-dialog=1"), ErrCancelled);
  EXPECT_TRUE(clicked);
  f = std::fopen("gui-cancel-create.tar", "rb");
  EXPECT_EQ(f, nullptr) << "the unfinished archive is deleted";
  if (f) std::fclose(f);
  std::remove("gui-cancel-create.tar");
  std::remove("gui-cancel-create.txt");
}

// Makes gui-job.tar: six entries of 100000 bytes.
void MakeJobArchive() {
  CreateDirectoryA("gui-job", nullptr);
  const std::string block(100000, 'j');
  for (int i = 0; i < 6; ++i) {
    std::FILE* f = std::fopen(("gui-job\\part" + std::to_string(i) + ".bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(Tar(nullptr, "cf gui-job.tar gui-job\\part*.bin", nullptr, 0), 0);
}

// Waits up to a few seconds for the dialog thread to have taken a cancel in.
bool ButtonDisabledSoon(HWND dialog) {
  HWND button = GetDlgItem(dialog, IDCANCEL);
  for (int i = 0; i < 500 && IsWindowEnabled(button); ++i) Sleep(10);
  return !IsWindowEnabled(button);
}

// Escape, the close box and the button all cancel a real extract the same way, and the button
// says so at once: disabled, "Cancelling...".
TEST_F(Gui, EscapeTheCloseBoxAndTheButtonCancelAnExtract) {
  MakeJobArchive();
  static int how = 0;
  static bool disabled = false, alive = false;
  static std::string buttonText;
  commandOverrideForTesting = [](CRunContext& run) {
    HWND dialog = static_cast<HWND>(run.dialogWindow.load());
    ASSERT_NE(dialog, nullptr);
    HWND button = GetDlgItem(dialog, IDCANCEL);
    // Posted and not sent, because a dialog's message loop is what turns Escape into a cancel; a
    // sent key would go straight to the button's own procedure.
    if (how == 0) PostMessageA(button, WM_KEYDOWN, VK_ESCAPE, 0);
    if (how == 1) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (how == 2) PostMessageA(button, BM_CLICK, 0, 0);
    disabled = ButtonDisabledSoon(dialog);
    char text[64] = {};
    GetWindowTextA(button, text, sizeof text);
    buttonText = text;
    alive = IsWindow(dialog) != FALSE;
    // The extract starts only after the wait above, so it meets a cancel already made and must end
    // with ErrCancelled.
    ExtractArchive(run.options, run);
  };
  // The loop variable is the static that the override reads to choose its input. The results are
  // cleared in each round, so none can pass on what the round before left.
  for (how = 0; how < 3; ++how) {
    SCOPED_TRACE(how == 0 ? "Escape" : how == 1 ? "close box" : "Cancel button");
    disabled = alive = false;
    buttonText.clear();
    EXPECT_EQ(Run(window_, "xf gui-job.tar gui-job-out\\ --display-dialog=1"), ErrCancelled);
    EXPECT_TRUE(disabled) << "the button is disabled once pressed";
    EXPECT_EQ(buttonText, "Cancelling...");
    EXPECT_TRUE(alive) << "the dialog stays until the command has stopped";
  }
}

// The bar spans the whole job and ends full; the dialog is gone from the screen the moment the
// extract ends.
TEST_F(Gui, TheBarCoversTheWholeExtract) {
  MakeJobArchive();
  static LRESULT low = -1, high = -1, position = -1;
  static bool hiddenAtEnd = false;
  static std::string summary;
  commandOverrideForTesting = [](CRunContext& run) {
    HWND dialog = static_cast<HWND>(run.dialogWindow.load());
    ASSERT_NE(dialog, nullptr);
    HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
    PBRANGE range = {};
    SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    low = range.iLow;
    high = range.iHigh;
    ExtractArchive(run.options, run);
    // Read straight after the extract, before the Sleep, so a dialog that is hidden late is
    // caught. The window itself exists until the override has returned, and its controls can still
    // be asked while it is hidden.
    hiddenAtEnd = !IsWindowVisible(dialog);
    Sleep(400);  // the dialog shows the job on a timer of its own
    position = SendMessageA(bar, PBM_GETPOS, 0, 0);
    char text[200] = {};
    GetDlgItemTextA(dialog, IDC_PROGRESS_JOB, text, sizeof text);
    summary = text;
  };
  EXPECT_EQ(Run(window_, "xf gui-job.tar gui-bar-out\\ --display-dialog=1"), 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1000);
  EXPECT_EQ(position, 1000) << "the bar ends full";
  // Only the percentage is compared; the rest of the line is printed if the check fails.
  EXPECT_EQ(summary.substr(0, 5), "100% ") << summary;
  EXPECT_TRUE(hiddenAtEnd) << "the dialog leaves the screen when the extract ends";
}

// The real extract and the real dialog: a sink in front of the dialog's own watches what the
// dialog shows and presses Cancel when the third entry starts.
class CPressCancelAtThirdEntry : public IProgressSink {
public:
  CPressCancelAtThirdEntry(IProgressSink* dialogSink, HWND dialog) : next_(dialogSink), dialog_(dialog) {}
  bool notify(unsigned phase, const ProgressInfo& info) override {
    // Starts without a destination path are not counted. The click comes before the notification
    // is passed on, so the answer to the third entry's own start is already the cancel.
    if (phase == ProgressStart && info.destPath[0] != '\0' && ++entries_ == 3) {
      SendMessageA(GetDlgItem(dialog_, IDCANCEL), BM_CLICK, 0, 0);
    }
    const bool answer = next_->notify(phase, info);
    char text[600] = {};
    GetDlgItemTextA(dialog_, IDC_PROGRESS_PATH, text, sizeof text);
    if (info.destPath[0] != '\0') {
      std::string shown = info.destPath;
      // The destination may come with forward slashes, while the dialog shows backslashes.
      for (char& c : shown) c = c == '/' ? '\\' : c;
      // One mismatch keeps the flag false for the rest of the run.
      pathsMatched_ = pathsMatched_ && std::string(text) == shown;
      BOOL ok = FALSE;
      bytesMatched_ = bytesMatched_ && GetDlgItemInt(dialog_, IDC_PROGRESS_BYTES, &ok, FALSE) == info.bytesDone;
    }
    return answer;
  }
  static bool pathsMatched_, bytesMatched_;

private:
  IProgressSink* next_;
  HWND dialog_;
  int entries_ = 0;
};
bool CPressCancelAtThirdEntry::pathsMatched_ = true;
bool CPressCancelAtThirdEntry::bytesMatched_ = true;

TEST_F(Gui, CancelStopsARealExtractAtTheNextNotificationAndKeepsWhatWasWritten) {
  CreateDirectoryA("gui-src", nullptr);
  const std::string block(100000, 'k');
  for (int i = 0; i < 6; ++i) {
    std::FILE* f = std::fopen(("gui-src\\part" + std::to_string(i) + ".bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  // The archive is made before the override is set, so this runs the real create.
  ASSERT_EQ(Run(nullptr, "cf gui-extract.tar gui-src\\part*.bin"), 0);

  commandOverrideForTesting = [](CRunContext& run) {
    ASSERT_NE(run.progress, nullptr);
    CPressCancelAtThirdEntry watcher(run.progress, static_cast<HWND>(run.dialogWindow.load()));
    run.progress = &watcher;
    ExtractArchive(run.options, run);
  };
  std::string text;
  EXPECT_EQ(Run(window_, "xf gui-extract.tar gui-out\\ --display-dialog=1", &text), ErrCancelled);
  EXPECT_EQ(text.substr(0, text.find('\n')), "KELPA Error(0x8020): Cancel button was pushed.");
  EXPECT_TRUE(CPressCancelAtThirdEntry::pathsMatched_) << "control 1001 shows each destination";
  EXPECT_TRUE(CPressCancelAtThirdEntry::bytesMatched_) << "control 1002 shows the bytes done";
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::string path = "gui-out\\gui-src\\part" + std::to_string(i) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Entries 0 and 1 were finished before the click and must be whole. Entry 2 was cancelled at
    // its start, and whether it leaves a file is not checked. Entries 3 to 5 must not exist.
    if (i < 2) {
      ASSERT_NE(f, nullptr) << "extracted before Cancel";
      std::fseek(f, 0, SEEK_END);
      EXPECT_EQ(std::ftell(f), 100000);
    } else if (i > 2) {
      EXPECT_EQ(f, nullptr) << "never reached";
    }
    if (f) std::fclose(f);
  }
}

// The caller's loop reads the dialog's window on its own thread: the display stores it only
// while the dialog exists and takes it back before the dialog goes.
TEST_F(Gui, TheDisplayHoldsTheDialogWindowOnlyWhileTheDialogExists) {
  CCommandOptions options;
  options.command = 'x';
  std::ostringstream out;
  CRunContext run(options, out, window_);
  // Declared after run and so destroyed before it; the display is opened here directly, without
  // Tar, on the test's own thread.
  std::unique_ptr<CProgressDisplay> display = CreateProgressDisplay();
  ASSERT_NE(display->open(run), nullptr);
  HWND dialog = static_cast<HWND>(run.dialogWindow.load());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindow(dialog));
  display->close();
  EXPECT_EQ(run.dialogWindow.load(), nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  display->close();  // a second close does nothing
}

TEST_F(Gui, NoDialogUnlessAsked) {
  commandOverrideForTesting = TalkToTheDialog;
  EXPECT_EQ(Run(window_, "x a.tar"), 0);
  EXPECT_EQ(observed.dialog, nullptr);
}

}  // namespace
