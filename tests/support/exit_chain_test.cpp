// The exit-procedure chain: order by priority, re-registration, the saved
// slot, and a procedure that ends the program again.
#include "support/exit_chain.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "support/runtime.h"

namespace {

// Each procedure below appends its own letter, so the string records which ones ran and in what
// order. "S" stands for the content the slot had before the chain took it over.
std::string trace;

void ProcA() { trace += "A"; }
void ProcB() { trace += "B"; }
void ProcC() { trace += "C"; }
void Saved() { trace += "S"; }

class ExitChainTest : public testing::Test {
 protected:
  void SetUp() override {
    // The slot must hold Saved before ExitChainInit runs, because the chain remembers what it
    // finds there and puts it back when it is done.
    trace.clear();
    platform::ExitSlot = Saved;
    ExitChainInit();
  }
  void TearDown() override {
    // The chain is global and outlives a test. Removing a procedure that is not registered does
    // nothing, so all three can go without checking.
    for (auto proc : {ProcA, ProcB, ProcC}) RemoveExitProc(proc);
    platform::ExitSlot = nullptr;
  }
  // As Terminate does: empty the slot and call its content until it stays
  // empty.
  static void RunSlot() {
    while (platform::ExitSlot != nullptr) {
      auto proc = platform::ExitSlot;
      // The slot is emptied before the call because the procedure may fill it again: RunExitChain
      // leaves Saved there for the next round. Clearing it afterwards would lose that.
      platform::ExitSlot = nullptr;
      proc();
    }
  }
};

TEST_F(ExitChainTest, EmptyChainOnlyPutsTheSavedSlotBack) {
  EXPECT_EQ(platform::ExitSlot, &RunExitChain);
  platform::ExitSlot = nullptr;
  RunExitChain();
  EXPECT_EQ(platform::ExitSlot, &Saved);
  EXPECT_EQ(trace, "");
}

TEST_F(ExitChainTest, RunsByAscendingPriorityThenTheSavedSlot) {
  AddExitProc(ProcC, 200);
  AddExitProc(ProcA, 100);
  AddExitProc(ProcB, 150);
  RunSlot();
  EXPECT_EQ(trace, "ABCS");
}

TEST_F(ExitChainTest, LaterRegistrationOfEqualPriorityRunsFirst) {
  AddExitProc(ProcA, 50);
  AddExitProc(ProcB, 50);
  // Priority 49 puts C ahead of both entries at 50, and B goes before A because it was registered
  // later.
  AddExitProc(ProcC, 49);
  RunSlot();
  EXPECT_EQ(trace, "CBAS");
}

TEST_F(ExitChainTest, RegisteringAgainMovesAndRunsOnce) {
  AddExitProc(ProcA, 10);
  AddExitProc(ProcB, 20);
  // The entry at 10 gives way to the one at 30, so B at 20 now comes first and A appears once.
  AddExitProc(ProcA, 30);
  RunSlot();
  EXPECT_EQ(trace, "BAS");
}

TEST_F(ExitChainTest, RemovedProcedureDoesNotRun) {
  AddExitProc(ProcA, 10);
  AddExitProc(ProcB, 20);
  RemoveExitProc(ProcA);
  RemoveExitProc(ProcC);  // not registered: nothing happens
  RunSlot();
  EXPECT_EQ(trace, "BS");
}

TEST_F(ExitChainTest, ErrorHookRunsFirstOnlyWhenEnabled) {
  AddExitProc(ProcA, 10);
  ErrorHook = ProcC;
  RunSlot();
  EXPECT_EQ(trace, "AS");
  trace.clear();
  AddExitProc(ProcA, 10);  // rewinds the chain
  ErrorHookEnabled = true;
  // The first run left the slot empty, so the chain has to be put back by hand. It still remembers
  // Saved, hence the final S.
  platform::ExitSlot = RunExitChain;
  RunSlot();
  ErrorHookEnabled = false;
  ErrorHook = nullptr;
  EXPECT_EQ(trace, "CAS");
}

void WriteTrace(const char* text) {
  // Written straight to standard error, which is what EXPECT_EXIT matches, with no buffer that
  // could be lost at the exit.
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}
void TraceFirst() { WriteTrace("first "); }
void TerminatesAgain() {
  WriteTrace("again ");
  platform::Terminate(4);
}
void TraceLast() { WriteTrace("last "); }

TEST(ExitChainDeathTest, ProcedureThatTerminatesDoesNotStopTheOthers) {
  // The procedure at 150 ends the program with 4 while the exit with 0 is under way. The one at
  // 200 still runs, the first is not repeated, and the later code wins.
  EXPECT_EXIT(
      {
        ExitChainInit();
        AddExitProc(TraceLast, 200);
        AddExitProc(TerminatesAgain, 150);
        AddExitProc(TraceFirst, 100);
        platform::Terminate(0);
      },
      testing::ExitedWithCode(4), "^first again last $");
}

TEST(AllocationFailureHook, AnswersNull) {
  const auto saved = runtime::HeapError;
  AllocationFailureHookInit();
  ASSERT_NE(runtime::HeapError, nullptr);
  // The answer 1, whatever the size, makes AllocationFailed return null instead of ending the
  // program with error 203.
  EXPECT_EQ(runtime::HeapError(1), 1);
  EXPECT_EQ(runtime::HeapError(65535), 1);
  EXPECT_EQ(runtime::AllocationFailed(100), nullptr);
  runtime::HeapError = saved;
}

TEST(AllocationFailureHookDeathTest, WithoutTheHookExhaustionIsFatal) {
  runtime::HeapError = nullptr;
  EXPECT_EXIT(runtime::AllocationFailed(100), testing::ExitedWithCode(203),
              "^Runtime error 203: out of memory\n$");
}

}  // namespace
