#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_loop.h"
#include "app/messages.h"
#include "tests/app/process_ending.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_port.h"

namespace {

using Reply = TestPort::Reply;

Reply Line(const std::string& text) { return {text, false}; }
Reply TimeOut(const std::string& partial = "") { return {partial, true}; }
Reply Piece(const std::string& text) { return {text, false, true}; }

struct LoopRun {
  ProcessEnding ending;
  std::string sends;
};

// The program's state as the loop finds it: the first modem command the
// next argument, and the run ended as the loop's outcome says.
LoopRun RunLoop(const std::string& tail, std::deque<Reply> replies, bool continue_mode,
                bool sends_drain = true, bool error_to_file = false) {
  const TempDir dir;
  const std::string log = dir.File("sends");
  LoopRun run;
  run.ending = RunToEnd(
      [&] {
        CommandLine commands;
        commands.SetCommandTail(ShortString(tail.data(), tail.size()));
        // The port plays the replies and logs every send, one line per send
        // ("line <text> <factor>" or "string <text> <factor>"), to a file
        // the test reads after the process has ended. A used-up script
        // times out.
        TestPort port;
        port.ScriptReplies(replies);
        std::FILE* sends = std::fopen(log.c_str(), "w");
        port.on_send = [&](const char* kind, TextView text, uint8_t factor) {
          std::fprintf(sends, "%s %.*s %u\n", kind, text.Length(), text.Data(), factor);
          std::fflush(sends);
          return sends_drain;
        };
        EndRun(RunCommandLoop(port, commands, LoopModes{continue_mode}));
      },
      error_to_file);
  run.sends = ReadWholeFile(log);
  return run;
}

TEST(RunCommandLoop, EchoesEveryLineUntilAFinalResult) {
  const LoopRun run = RunLoop(
      "ATZ \"ATDT 555 1234\"",
      {Line("ATZ"), Line(""), Line("connect 9600"), Line(" OK"), Line("OK "), Line("OK"),
       Line("ATDT 555 1234"), Line("CONNECT 2400/ARQ")},
      false);
  EXPECT_EQ(run.ending.exit_code, 0);
  EXPECT_EQ(run.ending.handle1,
            "ATZ\n\nconnect 9600\n OK\nOK \nOK\nATDT 555 1234\nCONNECT 2400/ARQ\n");
  EXPECT_EQ(run.ending.handle2, "");
  EXPECT_EQ(run.sends, "line ATZ 10\nline ATDT 555 1234 10\n");
}

TEST(RunCommandLoop, AnyFinalResultCountsAsAnswered) {
  const LoopRun run =
      RunLoop("ATX9 ATDT1 ATDT2", {Line("ERROR"), Line("BUSY"), Line("NO CARRIER")}, false);
  EXPECT_EQ(run.ending.exit_code, 0);
  EXPECT_EQ(run.ending.handle1, "ERROR\nBUSY\nNO CARRIER\n");
  EXPECT_EQ(run.ending.handle2, "");
}

TEST(RunCommandLoop, ALongLineGoesOutWholeAndNoPieceOfItIsAFinalResult) {
  // The pieces of a line past 255 bytes: its start, its middle and its end
  // each read as a final result would.
  const LoopRun run = RunLoop(
      "AT+COPS=? ATI",
      {Piece("OK"), Piece("ERROR"), Line("OK"), Piece("CONNECT"), Line(""), Line("OK"),
       Piece("+CME ERROR: 3"), TimeOut("OK")},
      true);
  EXPECT_EQ(run.ending.exit_code, 30);
  EXPECT_EQ(run.ending.handle1,
            "OKERROROK\nCONNECT\nOK\n+CME ERROR: 3OK\n*** Modem didn't respond to \"ATI\" ***\n");
  EXPECT_EQ(run.ending.handle2, "Err 30: Some modem commands timed out\n");
}

TEST(RunCommandLoop, OnlyTheBareEscapeGoesWithoutLineEnd) {
  const LoopRun run = RunLoop("+++ +++X ++ \"+++ \" \" +++\" atz",
                              {Line("OK"), Line("OK"), Line("OK"), Line("OK"), Line("OK"),
                               Line("OK")},
                              false);
  EXPECT_EQ(run.ending.exit_code, 0);
  // Sent as typed: no case change, no trimming.
  EXPECT_EQ(run.sends,
            "string +++ 10\nline +++X 10\nline ++ 10\nline +++  10\nline  +++ 10\nline atz 10\n");
}

TEST(RunCommandLoop, AFirstTimeOutAbortsWithoutContinueMode) {
  // StdErr on a file of its own, as -E makes it: the time-out line still
  // goes to handle 1, between the modem lines.
  const LoopRun run = RunLoop("ATZ ATI", {Line("ATZ"), TimeOut("O")}, false, true, true);
  EXPECT_EQ(run.ending.exit_code, 30);
  EXPECT_EQ(run.ending.handle1, "ATZ\nO\n*** Modem didn't respond to \"ATZ\" ***\n");
  EXPECT_EQ(run.ending.handle2, "");
  EXPECT_EQ(run.ending.error_file, "Err 30: Telprobe aborted after command timeout\n");
  EXPECT_EQ(run.sends, "line ATZ 10\n");
}

TEST(RunCommandLoop, TimeOutLineCarriesTheCommandAsTypedAndWhole) {
  const std::string command = "at" + std::string(240, 'x') + " \t";
  const LoopRun run = RunLoop("\"" + command + "\"", {TimeOut()}, false);
  EXPECT_EQ(run.ending.exit_code, 30);
  EXPECT_EQ(run.ending.handle1, "\n*** Modem didn't respond to \"" + command + "\" ***\n");
  EXPECT_EQ(run.ending.handle2, "Err 30: Telprobe aborted after command timeout\n");
}

TEST(RunCommandLoop, ContinueModeSummarisesTheTimeOuts) {
  struct SummaryCase {
    std::deque<Reply> replies;
    int exit_code;
    const char* handle1;
    const char* handle2;
  };
  const SummaryCase cases[] = {
      {{TimeOut(), Line("OK")},
       30,
       "\n*** Modem didn't respond to \"ATA\" ***\nOK\n",
       "Err 30: Some modem commands timed out\n"},
      // A final word cut short by the time-out is no answer.
      {{Line("OK"), TimeOut("OK")},
       30,
       "OK\nOK\n*** Modem didn't respond to \"ATB\" ***\n",
       "Err 30: Some modem commands timed out\n"},
      {{TimeOut(), TimeOut()},
       31,
       "\n*** Modem didn't respond to \"ATA\" ***\n\n*** Modem didn't respond to \"ATB\" ***\n",
       "Err 31: All modem commands timed out\n"},
      {{Line("OK"), Line("OK")}, 0, "OK\nOK\n", ""},
  };
  for (const SummaryCase& c : cases) {
    const LoopRun run = RunLoop("ATA ATB", c.replies, true);
    EXPECT_EQ(run.ending.exit_code, c.exit_code);
    EXPECT_EQ(run.ending.handle1, c.handle1);
    EXPECT_EQ(run.ending.handle2, c.handle2);
    EXPECT_EQ(run.sends, "line ATA 10\nline ATB 10\n");
  }
}

TEST(RunCommandLoop, AFailedSendEndsTheRunInEitherMode) {
  for (const bool continue_mode : {false, true}) {
    for (const std::string first : {"ATZ", "+++"}) {
      const LoopRun run = RunLoop(first + " ATI", {Line("OK")}, continue_mode, false);
      EXPECT_EQ(run.ending.exit_code, 21) << first << " continue " << continue_mode;
      EXPECT_EQ(run.ending.handle1, "");
      EXPECT_EQ(run.ending.handle2, "Err 21: Modem not receiving\n");
      EXPECT_EQ(run.sends, (first == "+++" ? "string " : "line ") + first + " 10\n");
    }
  }
}

}  // namespace
