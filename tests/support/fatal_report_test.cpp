// The unrecoverable-error report: its lines, the display at the end of the
// program, the capture of run-time errors and the exception jump.
#include "support/fatal_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/exit_chain.h"
#include "support/keyboard.h"
#include "support/text_stream.h"
#include "tests/common/fake_hw.h"
#include "tests/common/temp_dir.h"

namespace {

// Built from data and length, so the comparison does not depend on a terminating NUL.
std::string Text(const ShortString& text) { return std::string(text.Data(), text.Length()); }

TEST(FatalReportLineTest, FirstLineOfEachKindOfReport) {
  struct Case {
    ErrorClass error_class;
    const char* module;
    uint16_t line;
    int16_t code;
    platform::CodeAddress address;
    const char* expected;
  };
  const Case cases[] = {
      {0x40, "EXCEPT", 81, 0, 0, "Unrecoverable Error #40 (Module:EXCEPT, Line:81)"},
      {0x41, "", 0, 200, 0x00120345, "Unrecoverable Error #41-200 [0012:0345] (Module:Unknown, Line:Unknown)"},
      {0x00, "X", 65535, 0, 0, "Unrecoverable Error #00 (Module:X, Line:65535)"},
      {0x07, "", 5, 0, 0, "Unrecoverable Error #07 (Module:Unknown, Line:5)"},
      {0xAB, "M", 0, -1, 0, "Unrecoverable Error #AB--1 (Module:M, Line:Unknown)"},
      {0x10, "M", 1, -32768, 0xFFFF000A, "Unrecoverable Error #10--32768 [FFFF:000A] (Module:M, Line:1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(UnrecoverableErrorLine(c.error_class, c.module, c.line, c.code, c.address)),
              c.expected);
  }
}

TEST(FatalReportLineTest, StoredLinesAreCutAt80) {
  const std::string long_text(100, 'x');
  StoreMessageLine(1, ShortString(long_text.data(), long_text.size()));
  EXPECT_EQ(Text(MessageLine(1)), std::string(80, 'x'));
  StoreMessageLine(1, "short");
  EXPECT_EQ(Text(MessageLine(1)), "short");
  StoreMessageLine(2, "ignored");
  EXPECT_EQ(Text(MessageLine(2)), "");
  // The lines are global, so the text is cleared rather than left for a later report to show.
  StoreMessageLine(1, "");
}

// Output on a temporary file, read back after the writes.
class OutputCapture {
 public:
  OutputCapture() : path_(dir_.File("output")) {
    handle_ = platform::CreateFile(ShortString(path_.c_str()));
    EXPECT_NE(handle_, platform::kNoHandle);
    Output.OpenOnHandle(handle_);
  }
  ~OutputCapture() {
    Output.OpenOnHandle(platform::kStdOutHandle);
    platform::CloseFile(handle_);
  }
  std::string Contents() {
    Output.Flush();
    return ReadWholeFile(path_);
  }

 private:
  TempDir dir_;
  std::string path_;
  platform::Handle handle_;
};

std::string Line(const std::string& text) { return text + platform::TextLineEnd(); }

class ShowFatalMessagesTest : public ::testing::Test {
 protected:
  // A stored line is what makes ShowFatalMessages write, so both are emptied to give each test a
  // start without a report.
  void SetUp() override {
    fake_hw::Reset();
    StoreMessageLine(0, "");
    StoreMessageLine(1, "");
  }
};

TEST_F(ShowFatalMessagesTest, WithoutReportWritesNothingAndSetsAttribute7) {
  OutputCapture capture;
  fake_hw::SetCursorShape(0x26, 0x07);
  ShowFatalMessages();
  EXPECT_EQ(capture.Contents(), "");
  // The attribute becomes 7 even without a report, while the cursor's place and shape are not
  // touched.
  EXPECT_EQ(fake_hw::TextAttribute(), 7);
  EXPECT_EQ(fake_hw::CursorMoves(), 0);
  EXPECT_EQ(fake_hw::CursorStart(), 0x26) << "cursor left alone";
}

TEST_F(ShowFatalMessagesTest, ShowsBothLinesTopLeftInTheErrorColour) {
  OutputCapture capture;
  // The start value 0xE6 has its top three bits set. They are gone after the report, leaving 0x06,
  // and with them bit 5, which hides the cursor on PC text hardware.
  fake_hw::SetCursorShape(0xE6, 0x07);
  StoreMessageLine(0, "first");
  StoreMessageLine(1, "second.");
  ShowFatalMessages();
  // An empty line follows the two stored ones, so what is printed next does not join the report.
  EXPECT_EQ(capture.Contents(), Line("first") + Line("second.") + Line(""));
  // The error colour has to be checked as it was when the cursor moved, because the attribute is
  // back at 7 by the time the call returns.
  EXPECT_EQ(fake_hw::AttributeAtMove(), 0x40);
  EXPECT_EQ(fake_hw::CursorColumn(), 1);
  EXPECT_EQ(fake_hw::CursorRow(), 1);
  EXPECT_EQ(fake_hw::CursorStart(), 0x06);
  EXPECT_EQ(fake_hw::CursorEnd(), 0x07);
  EXPECT_EQ(fake_hw::TextAttribute(), 7);
}

TEST_F(ShowFatalMessagesTest, OneStoredLineIsEnoughToShow) {
  OutputCapture capture;
  StoreMessageLine(1, "only.");
  ShowFatalMessages();
  EXPECT_EQ(capture.Contents(), Line("") + Line("only.") + Line(""));
}

TEST(SwapTextAttributeTest, ReturnsThePreviousAttribute) {
  fake_hw::Reset();
  // 0x1F is the attribute the fake hardware has after Reset. Each call hands back what the one
  // before it had set.
  EXPECT_EQ(SwapTextAttribute(0x40), 0x1F);
  EXPECT_EQ(SwapTextAttribute(7), 0x40);
  EXPECT_EQ(fake_hw::TextAttribute(), 7);
}

// The program's start-up as far as the report needs it, then the body; the
// process ends through Terminate and its exit procedures.
template <typename Body>
void RunToTheEnd(const std::string& output_path, Body body) {
  fake_hw::Reset();
  ExitChainInit();
  FatalReportInit();
  const platform::Handle handle = platform::CreateFile(ShortString(output_path.c_str()));
  if (handle == platform::kNoHandle) std::_Exit(99);
  Output.OpenOnHandle(handle);
  body();
  platform::Terminate(3);
}

class FatalReportEndTest : public ::testing::Test {
 protected:
  // The file is the only link between the two processes: the child writes it, and the parent reads
  // it once the child has ended.
  std::string Shown() { return ReadWholeFile(path_); }
  TempDir dir_;
  // The initialiser uses dir_, so this member must stay below it.
  const std::string path_ = dir_.File("shown");
};

using FatalReportEndDeathTest = FatalReportEndTest;

TEST_F(FatalReportEndDeathTest, ReportEndsWithCode0AndShowsItsLinesLast) {
  EXPECT_EXIT(RunToTheEnd(path_, [] {
                Output.WriteLine("before the error");
                // The code -5 after its dash gives "#11--5". The report goes through the same
                // Output as the program's own text, so it lands behind the line written before the
                // error.
                ReportUnrecoverable(kErrorBufferOverflow, "QUEUE", 12, -5, 0x00AB0010);
              }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Shown(), Line("before the error") +
                         Line("Unrecoverable Error #11--5 [00AB:0010] (Module:QUEUE, Line:12)") +
                         Line("Buffer Overflow.") + Line(""));
}

// What the user reads on the second line of each class of report: its text
// and a full stop; a class without a text of its own shows "Unknown Error".
TEST_F(FatalReportEndDeathTest, EachClassShowsItsTextOnTheSecondLine) {
  struct Case {
    ErrorClass error_class;
    const char* shown;
  };
  // The last four classes have no text of their own and check the fallback.
  const Case cases[] = {
      {kErrorAssertionFailed, "Assertion Failed."},
      {kErrorUnexpectedReturnCode, "Unexpected return code."},
      {kErrorInvalidValue, "Impossible/invalid value."},
      {kErrorInvalidMemberFunction, "Invalid member function."},
      {kErrorInvalidCase, "Invalid Case."},
      {kErrorUnexpectedNil, "Unexpected NIL."},
      {kErrorNotSupported, "Function not supported."},
      {kErrorMemoryAllocation, "Memory Allocation Error."},
      {kErrorBufferOverflow, "Buffer Overflow."},
      {kErrorNeedsVga, "This software requires a VGA (Video) card."},
      {kErrorUnsupportedVideoMode, "Unsupported video mode requested."},
      {kErrorGraphicsDriverNotFound, "Graphics driver not found."},
      {kErrorUninitialisedJump, "Uninitialised Exception Jump."},
      {kErrorBackgroundTask, "Internal Error in background tasks."},
      {0x07, "Unknown Error."},
      {0x12, "Unknown Error."},
      {0x42, "Unknown Error."},
      {0xFF, "Unknown Error."},
  };
  for (const Case& c : cases) {
    const ErrorClass error_class = c.error_class;
    EXPECT_EXIT(RunToTheEnd(path_, [error_class] { ReportModuleError(error_class, "M", 1); }),
                ::testing::ExitedWithCode(0), "")
        << int(error_class);
    // All cases write to the same path. CreateFile empties the file at each start, so only the
    // current case's lines are found here.
    EXPECT_EQ(Shown(), Line(Text(UnrecoverableErrorLine(error_class, "M", 1, 0, 0))) + Line(c.shown) +
                           Line(""))
        << int(error_class);
    // ErrorClassText gives the text without its full stop, which the report adds. The expected
    // string drops its last character, so "Invalid Case." is compared as "Invalid Case".
    EXPECT_STREQ(ErrorClassText(error_class), std::string(c.shown, strlen(c.shown) - 1).c_str());
  }
}

TEST_F(FatalReportEndDeathTest, LongModuleNameIsCutAt80) {
  EXPECT_EXIT(RunToTheEnd(path_, [] { ReportUnrecoverable(0x07, std::string(70, 'M').c_str(), 0, 0, 0); }),
              ::testing::ExitedWithCode(0), "");
  // The words before the module name take 32 characters, so 48 of the 70 letters fit into the 80.
  // The closing part with the line number is lost.
  const std::string first = ("Unrecoverable Error #07 (Module:" + std::string(70, 'M')).substr(0, 80);
  EXPECT_EQ(Shown(), Line(first) + Line("Unknown Error.") + Line(""));
}

TEST_F(FatalReportEndDeathTest, RunWithoutReportShowsNothing) {
  EXPECT_EXIT(RunToTheEnd(path_, [] {}), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(Shown(), "");
}

TEST_F(FatalReportEndDeathTest, UnsetJumpContextIsReported) {
  EXPECT_EXIT(RunToTheEnd(path_, [] {
                JumpContext unset = {};
                // A context with nothing saved in it cannot be jumped to, so JumpOrFail reports
                // class 40 and the value 5 goes nowhere.
                JumpOrFail(unset, 5);
              }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Shown(), Line("Unrecoverable Error #40 (Module:EXCEPT, Line:81)") +
                         Line("Uninitialised Exception Jump.") + Line(""));
}

TEST_F(FatalReportEndDeathTest, ReadKeyReportsACapturedBackgroundError) {
  EXPECT_EXIT(RunToTheEnd(path_, [] {
                platform::PendingExitCode = 200;
                platform::RunTimeErrorAddress = 0x00120345;
                // Capturing only stores the error. It is reported later, when ReadKey finds it,
                // with the class for background tasks and the stored code and address.
                CaptureRuntimeError();
                // With a key waiting, a ReadKey that missed the error would return and end the run
                // with code 3, rather than wait for input without end.
                fake_hw::PushKey('a', 0x1E);
                ReadKey();
              }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Shown(), Line("Unrecoverable Error #41-200 [0012:0345] (Module:Unknown, Line:Unknown)") +
                         Line("Internal Error in background tasks.") + Line(""));
}

TEST(CaptureRuntimeErrorTest, TakesTheFirstErrorFromThePlatformOnly) {
  // The flag is shared by the whole program, so it is saved here and restored at the end.
  const bool was_captured = ErrorCaptured;
  ErrorCaptured = false;
  platform::PendingExitCode = 101;
  platform::RunTimeErrorAddress = 0x12345678;
  CaptureRuntimeError();
  EXPECT_TRUE(ErrorCaptured);
  EXPECT_EQ(CapturedCode, 101);
  EXPECT_EQ(CapturedAddress, 0x12345678u);
  // Capturing moves the error: the platform's code and address are zeroed once they have been
  // copied.
  EXPECT_EQ(platform::PendingExitCode, 0);
  EXPECT_EQ(platform::RunTimeErrorAddress, 0u);

  // ErrorCaptured is still true, so this second error must neither overwrite the first nor be
  // cleared from the platform.
  platform::PendingExitCode = 100;
  platform::RunTimeErrorAddress = 0x1;
  CaptureRuntimeError();
  EXPECT_EQ(CapturedCode, 101);
  EXPECT_EQ(platform::PendingExitCode, 100) << "a second error stays with the platform";
  platform::PendingExitCode = 0;
  platform::RunTimeErrorAddress = 0;
  ErrorCaptured = was_captured;
}

// A set context resumes its saving frame with the value handed over. The
// jumping frame holds no locals, so no sanitizer state is left behind.
__attribute__((noinline)) void JumpFromBelow(JumpContext& context, uint16_t value) {
  JumpOrFail(context, value);
}

TEST(ExceptionJumpTest, AnyOfTheFirstThreeWordsMakesAContextSet) {
  int mark;
  // One word is filled at a time, which shows that a single one of the three is enough. The test
  // below fills only the fourth and fifth.
  for (int word = 0; word < 3; ++word) {
    JumpContext context = {};
    context.Words[word] = &mark;
    EXPECT_TRUE(context.IsSet()) << word;
  }
  JumpContext context = {};
  context.Words[3] = &mark;
  context.Words[4] = &mark;
  EXPECT_FALSE(context.IsSet()) << "only the first three words tell a saved point";
}

TEST(ExceptionJumpTest, UnsetContextReturnsAndHandsNothingOver) {
  JumpContext unset = {};
  // 77 is a marker: had the value 9 been stored without a jump, it would have been replaced.
  unset.Value = 77;
  ExceptionJump(unset, 9);
  EXPECT_EQ(unset.Value, 77) << "the value is handed over only with a jump";
  EXPECT_FALSE(unset.IsSet());
}

TEST(ExceptionJumpTest, SetContextResumesWithTheValue) {
  // Static, as is the counter, because locals held in registers may not keep their values across
  // the jump back.
  static JumpContext context;
  context = {};
  static int resumed = 0;
  resumed = 0;
  // The first pass gets 0 and makes the jump. The jump then resumes at this same test with a value
  // other than 0 and takes the other branch.
  if (__builtin_setjmp(context.Words) == 0) {
    // The jump is made from a function of its own, since GCC's built-in jump must not go back to a
    // setjmp in the same function.
    JumpFromBelow(context, 1234);
    ADD_FAILURE() << "JumpOrFail returned";
  } else {
    ++resumed;
  }
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(context.Value, 1234);
}

TEST(ExceptionJumpTest, RuntimeErrorHookCapturesAndJumpsWithValue1) {
  const bool was_captured = ErrorCaptured;
  ErrorCaptured = false;
  GlobalJumpContext = {};
  platform::PendingExitCode = 101;
  platform::RunTimeErrorAddress = 0x00400020;
  static bool resumed;
  resumed = false;
  if (__builtin_setjmp(GlobalJumpContext.Words) == 0) {
    // The hook takes over the pending error and then jumps to the saved point. If it returned
    // instead, resumed would stay false and the test would fail.
    RuntimeErrorHook();
  } else {
    resumed = true;
  }
  EXPECT_TRUE(resumed);
  EXPECT_EQ(GlobalJumpContext.Value, 1);
  EXPECT_EQ(CapturedCode, 101);
  EXPECT_EQ(CapturedAddress, 0x00400020u);
  EXPECT_EQ(platform::RunTimeErrorAddress, 0u);
  // The context points into this test's frame, which is about to end, so it is cleared and a later
  // jump cannot land there.
  GlobalJumpContext = {};
  ErrorCaptured = was_captured;
}

TEST(FatalReportInitTest, InstallsTheHookButLeavesItDisabled) {
  ExitChainInit();
  // Emptied first, so that the hook found afterwards can only come from FatalReportInit.
  ErrorHook = nullptr;
  FatalReportInit();
  EXPECT_EQ(ErrorHook, &RuntimeErrorHook);
  // The exit chain calls the hook only while this flag is set, so installing it does not yet
  // change how the program ends.
  EXPECT_FALSE(ErrorHookEnabled);
  EXPECT_TRUE(MessageLine(0).Empty());
  EXPECT_TRUE(MessageLine(1).Empty());
}

}  // namespace
