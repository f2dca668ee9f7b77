// The end of the program: exit procedures through the slot, the exit code,
// run-time errors and their report, and the last text of Output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/platform/platform.h"
#include "support/runtime.h"
#include "support/text_stream.h"
#include "tests/common/temp_dir.h"

namespace {

using testing::ExitedWithCode;

// Ends the program in death-test children and checks the exit code and the text on handle 2. Exit
// procedures form a chain through platform::ExitSlot: installing one saves the old slot value, and
// the procedure puts that value back when it runs, so that Terminate can go on to the next. Say
// writes to handle 2 without buffering, so its words keep their true order relative to the
// run-time error report.
void Say(const char* text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

// Two modules chained through the slot, as start-up installs them.
platform::ExitProc kept_by_first = nullptr;
platform::ExitProc kept_by_second = nullptr;
void FirstModuleExit() {
  platform::ExitSlot = kept_by_first;
  Say("first ");
}
void SecondModuleExit() {
  platform::ExitSlot = kept_by_second;
  Say("second ");
}
void InstallBoth() {
  // Each save must come before the slot is overwritten. The second save therefore holds
  // FirstModuleExit, which makes the second module run first.
  kept_by_first = platform::ExitSlot;
  platform::ExitSlot = FirstModuleExit;
  kept_by_second = platform::ExitSlot;
  platform::ExitSlot = SecondModuleExit;
}

TEST(TerminateDeathTest, RunsExitProceduresInReverseOrderOfInstallation) {
  EXPECT_EXIT(
      {
        InstallBoth();
        platform::Terminate(7);
      },
      ExitedWithCode(7), "^second first $");
}

void SecondTerminatesAgain() {
  // The slot is restored before Terminate is called again; otherwise the nested call would find
  // this procedure in the slot and enter it once more.
  platform::ExitSlot = kept_by_second;
  Say("second ");
  platform::Terminate(9);
}

// The nested call replaces code 0 with 9 and goes on with the first module, whose text appears
// once.
TEST(TerminateDeathTest, ExitProcedureMayTerminateAgainWithANewCode) {
  EXPECT_EXIT(
      {
        InstallBoth();
        platform::ExitSlot = SecondTerminatesAgain;
        platform::Terminate(0);
      },
      ExitedWithCode(9), "^second first $");
}

TEST(TerminateDeathTest, RunTimeErrorIsReportedOnHandle2WithItsCode) {
  EXPECT_EXIT(platform::RunTimeError(runtime::kWriteError), ExitedWithCode(101),
              "^Runtime error 101: disk write error\n$");
  EXPECT_EXIT(platform::RunTimeError(250), ExitedWithCode(250), "^Runtime error 250\n$");
}

void FailsInExit() {
  platform::ExitSlot = kept_by_second;
  platform::RunTimeError(runtime::kReadError);
}

// The error occurs before the first module has run, yet "first " precedes the message: the report
// is written after the remaining exit procedures.
TEST(TerminateDeathTest, RunTimeErrorInAnExitProcedureKeepsItsCodeAndTheRestRuns) {
  EXPECT_EXIT(
      {
        InstallBoth();
        platform::ExitSlot = FailsInExit;
        platform::Terminate(0);
      },
      ExitedWithCode(100), "^first Runtime error 100: disk read error\n$");
}

class TerminateOutputTest : public testing::Test {
 protected:
  // The file must exist beforehand, because the tests open it without O_CREAT.
  void SetUp() override { dir_.Write("out", ""); }
  std::string Content() const { return dir_.Read("out"); }
  TempDir dir_;
  const std::string path_ = dir_.File("out");
};

TEST_F(TerminateOutputTest, OutputIsClosedAfterTheExitProcedures) {
  const std::string path = path_;
  EXPECT_EXIT(
      {
        Output.OpenOnHandle(static_cast<platform::Handle>(open(path.c_str(), O_WRONLY)));
        Output.Write("time-out line");
        platform::ExitSlot = [] { Output.Write(", then more"); };
        platform::Terminate(0);
      },
      ExitedWithCode(0), "^$");
  // The child never flushes Output itself, so both pieces can be in the file only if the close
  // comes after the exit procedure.
  EXPECT_EQ(Content(), "time-out line, then more");
}

TEST_F(TerminateOutputTest, TextOutputCannotPassOnIsAWriteError) {
  const std::string path = path_;
  EXPECT_EXIT(
      {
        // Open for reading only: the write at the close fails.
        Output.OpenOnHandle(static_cast<platform::Handle>(open(path.c_str(), O_RDONLY)));
        Output.Write("lost");
        platform::Terminate(0);
      },
      // The file and the system's reason first, on Linux.
      ExitedWithCode(101), "^telprobe: " + path + ": Bad file descriptor\nRuntime error 101: disk write error\n$");
}

}  // namespace
