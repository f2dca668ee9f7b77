/*
 * Runs the command loop against a scripted modem and checks what a user would see: the exit code,
 * the text on handles 1 and 2 or in the error file, and the sends. Each test gives RunLoop a
 * command tail and a queue of replies. RunLoop plays them through a TestPort inside a process that
 * EndRun ends, then collects the results in a LoopRun. Replies are used up in order across all
 * commands, so a command that stops reading too early or too late shifts every later answer and
 * shows up in the echoed text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <regex>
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

// A whole line, its line end received. The flags after the text are, in order: timed out,
// unfinished piece of a line, prompt.
Reply Line(const std::string& text) { return {text, false}; }
// The wait ran out; partial is what had arrived of a line by then.
Reply TimeOut(const std::string& partial = "") { return {partial, true}; }
// Part of a line too long for one read; the next reply carries on the same line.
Reply Piece(const std::string& text) { return {text, false, true}; }
Reply Prompt() { return {"> ", false, false, true}; }

// A send is logged before its result is returned, so sends also holds one that failed.
struct LoopRun {
  ProcessEnding ending;
  std::string sends;
};

// The program's state as the loop finds it: the first modem command the
// next argument, and the run ended as the loop's outcome says.
LoopRun RunLoop(const std::string& tail, std::deque<Reply> replies, LoopModes modes,
                bool sends_drain = true, bool error_to_file = false) {
  // Declared first and so destroyed last, after the log in it has been read.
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
        // The view has no closing NUL, so its length is passed as the precision.
        port.on_send = [&](const char* kind, TextView text, uint8_t factor) {
          std::fprintf(sends, "%s %.*s %u\n", kind, text.Length(), text.Data(), factor);
          // The log is not closed in here, so each line is flushed at once; otherwise it could be
          // lost with the process.
          std::fflush(sends);
          // False plays a modem that does not take the bytes.
          return sends_drain;
        };
        // The loop only returns an outcome. EndRun turns it into the message and the exit code, so
        // the tests check both together.
        EndRun(RunCommandLoop(port, commands, modes), modes.JsonOutput);
      },
      error_to_file);
  run.sends = ReadWholeFile(log);
  return run;
}

// Shorthand for tests that use neither result mode nor JSON, the second and third members of
// LoopModes.
LoopRun RunLoop(const std::string& tail, std::deque<Reply> replies, bool continue_mode,
                bool sends_drain = true, bool error_to_file = false) {
  return RunLoop(tail, std::move(replies), LoopModes{continue_mode, false, false}, sends_drain,
                 error_to_file);
}

// Final results are matched by exact case and without trimming: "connect 9600", " OK" and "OK "
// are only echoed. Were one of them accepted, the second command would end at the plain "OK" and
// the last two lines would be missing from handle 1. What follows CONNECT is free, as "CONNECT
// 2400/ARQ" shows.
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

// Without result mode a refusal is as good an answer as OK: each reply lets the next command go
// out, and the exit code stays 0.
TEST(RunCommandLoop, AnyFinalResultCountsAsAnswered) {
  const LoopRun run =
      RunLoop("ATX9 ATDT1 ATDT2", {Line("ERROR"), Line("BUSY"), Line("NO CARRIER")}, false);
  EXPECT_EQ(run.ending.exit_code, 0);
  EXPECT_EQ(run.ending.handle1, "ERROR\nBUSY\nNO CARRIER\n");
  EXPECT_EQ(run.ending.handle2, "");
}

// Only a line that arrived in one piece can be a final result. "OK", "ERROR" and "OK" join to
// "OKERROROK", and "CONNECT" stays an ordinary line even though its last part is empty. The single
// "OK" then answers the first command, and ATI runs into the time-out, which gives 30 because one
// of two commands was answered.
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

// The log tells the two kinds of send apart: "string" for the exact text +++, "line" for
// everything else, including +++ with a blank before or after it. In "line +++  10" the first
// blank belongs to the command and the second is the log's separator.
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

// The cut-off "O" gets a line end before the time-out line, so that line starts in column one. ATI
// must not appear among the sends.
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

// The command is 2 + 240 + 2 = 244 bytes, and the message around it brings the line to 278, more
// than one TextView can hold (255). It must still come out uncut, with the blank and tab at its
// end.
TEST(RunCommandLoop, TimeOutLineCarriesTheCommandAsTypedAndWhole) {
  const std::string command = "at" + std::string(240, 'x') + " \t";
  const LoopRun run = RunLoop("\"" + command + "\"", {TimeOut()}, false);
  EXPECT_EQ(run.ending.exit_code, 30);
  EXPECT_EQ(run.ending.handle1, "\n*** Modem didn't respond to \"" + command + "\" ***\n");
  EXPECT_EQ(run.ending.handle2, "Err 30: Telprobe aborted after command timeout\n");
}

// One time-out among several commands gives 30; 31 is kept for a run in which no command was
// answered.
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
    // The same in every case: a time-out does not keep the next command from being sent.
    EXPECT_EQ(run.sends, "line ATA 10\nline ATB 10\n");
  }
}

// Both kinds of send are tried, each with and without continue mode. The scripted OK must stay
// unread, so handle 1 is empty, and the second command is not sent.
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

// The codes go by the kind of answer: any +CME ERROR gives 51, whether a number or words follow,
// and both spellings of the missing dial tone give 55. The second reply, OK, is used only when the
// first answer lets ATH go out.
TEST(RunCommandLoop, ResultModeEndsAtAFailingAnswerWithItsOwnCode) {
  const struct {
    const char* answer;
    int exit_code;
  } cases[] = {
      {"ERROR", 50},        {"+CME ERROR: 10", 51}, {"+CME ERROR: SIM not inserted", 51},
      {"+CMS ERROR: 500", 52}, {"NO CARRIER", 53},   {"BUSY", 54},
      {"NO DIAL TONE", 55}, {"NO DIALTONE", 55},    {"NO ANSWER", 56},
      {"VOICE", 57},        {"OK", 0},              {"CONNECT 9600/ARQ", 0},
  };
  for (const auto& c : cases) {
    const LoopRun run = RunLoop("ATDT5551234 ATH", {Line(c.answer), Line("OK")},
                                LoopModes{false, true, false});
    EXPECT_EQ(run.ending.exit_code, c.exit_code) << c.answer;
    EXPECT_EQ(run.ending.handle1, std::string(c.answer) + (c.exit_code ? "\n" : "\nOK\n"));
    if (c.exit_code == 0) {
      EXPECT_EQ(run.ending.handle2, "") << c.answer;
      EXPECT_EQ(run.sends, "line ATDT5551234 10\nline ATH 10\n") << c.answer;
    } else {
      EXPECT_EQ(run.ending.handle2, "Err " + std::to_string(c.exit_code) + ": Modem answered \"" +
                                        c.answer + "\" to \"ATDT5551234\"\n");
      // The run ends at that command.
      EXPECT_EQ(run.sends, "line ATDT5551234 10\n") << c.answer;
    }
  }
  // Without result mode each of them is an answer.
  const LoopRun plain = RunLoop("ATD1 ATD2", {Line("NO DIALTONE"), Line("+CMS ERROR: 500")}, false);
  EXPECT_EQ(plain.ending.exit_code, 0);
}

// The first failing answer sets the code: BUSY before ERROR gives 54, not 50. A time-out outranks
// it even when it comes later, so NO CARRIER followed by a time-out gives 30, not 53.
TEST(RunCommandLoop, ResultModeWithContinueModeSendsEveryCommandAndTimeOutsWin) {
  struct ContinueCase {
    std::deque<Reply> replies;
    int exit_code;
    const char* handle2;
  };
  const ContinueCase cases[] = {
      {{Line("BUSY"), Line("ERROR"), Line("OK")},
       54,
       "Err 54: Modem answered \"BUSY\" to \"ATA\"\n"},
      {{Line("OK"), Line("NO CARRIER"), TimeOut()}, 30, "Err 30: Some modem commands timed out\n"},
      {{Line("OK"), Line("OK"), Line("OK")}, 0, ""},
  };
  for (const ContinueCase& c : cases) {
    const LoopRun run = RunLoop("ATA ATB ATC", c.replies, LoopModes{true, true, false});
    EXPECT_EQ(run.ending.exit_code, c.exit_code);
    EXPECT_EQ(run.ending.handle2, c.handle2);
    EXPECT_EQ(run.sends, "line ATA 10\nline ATB 10\nline ATC 10\n");
  }
}

// The prompt has to end the wait for AT+CMGS, since the modem sends nothing more until it gets the
// text. The typed ^Z goes out as the single byte 1Ah, while the error message repeats the command
// as typed, "Hi^Z".
TEST(RunCommandLoop, TheSmsPromptIsAnAnswerAndTheTextGoesWithoutLineEnd) {
  const LoopRun run = RunLoop(
      "AT+CMGF=1 AT+CMGS=+491701234567 Hello^Z",
      {Line("OK"), Line(""), Prompt(), Line("Hello"), Line("+CMGS: 42"), Line(""), Line("OK")},
      LoopModes{false, true, false});
  EXPECT_EQ(run.ending.exit_code, 0);
  EXPECT_EQ(run.ending.handle1, "OK\n\n> \nHello\n+CMGS: 42\n\nOK\n");
  EXPECT_EQ(run.sends,
            "line AT+CMGF=1 10\nline AT+CMGS=+491701234567 10\nstring Hello\x1A 10\n");
  // A refused message in result mode.
  const LoopRun refused = RunLoop("AT+CMGS=+49 Hi^Z",
                                  {Prompt(), Line("+CMS ERROR: 500")}, LoopModes{false, true, false});
  EXPECT_EQ(refused.ending.exit_code, 52);
  EXPECT_EQ(refused.ending.handle2, "Err 52: Modem answered \"+CMS ERROR: 500\" to \"Hi^Z\"\n");
}

TEST(RunCommandLoop, TextsEndingInCtrlZOrEscGoAsTheyAre) {
  // The quotes added around each command keep the blank in "Hi^Z " part of it. The last literal is
  // split because a hex escape would take the A of AT as another digit.
  const struct {
    std::string command;
    std::string sent;
  } cases[] = {
      {"Hi\x1A", "string Hi\x1A 10\n"},
      {"Hi\x1B", "string Hi\x1B 10\n"},
      {"Hi^Z", "string Hi\x1A 10\n"},
      {"^Z", "string \x1A 10\n"},
      // Only the two characters ^Z, at the very end.
      {"Hi^z", "line Hi^z 10\n"},
      {"Hi^Z ", "line Hi^Z  10\n"},
      {"Z", "line Z 10\n"},
      {"\x1A" "AT", "line \x1A" "AT 10\n"},
  };
  for (const auto& c : cases) {
    const LoopRun run = RunLoop("\"" + c.command + "\"", {Line("OK")}, false);
    EXPECT_EQ(run.ending.exit_code, 0) << c.command;
    EXPECT_EQ(run.sends, c.sent) << c.command;
  }
}

TEST(RunCommandLoop, JsonGivesOneObjectPerCommandAndNothingElse) {
  const std::string bad_utf8 = "caf\xC3\xA9 \xFF \xE2\x82";
  // With the byte C3 added, the first piece is 255 bytes long and ends in the middle of a
  // character, which must be whole again in the joined line.
  const std::string split_char(254, 'x');
  // Empty lines are left out of "lines", and the final result stands only in "result".
  const LoopRun run = RunLoop(
      "ATI \"AT+CMGS=1\" ATD1 ATZ",
      {Line("ATI"), Line(""), Line("FAKE \"1\"\t\\"), Line("OK"),
       Prompt(),
       // A long line cut inside a UTF-8 character, then the result.
       Piece(split_char + "\xC3"), Line("\xA9" "end"), Line(bad_utf8), Line("NO CARRIER"),
       TimeOut("partial")},
      LoopModes{true, true, true}, true, false);
  // The time-out of ATZ outranks the NO CARRIER of ATD1.
  EXPECT_EQ(run.ending.exit_code, 30);
  // The waits take no time worth naming here.
  const std::string handle1 =
      std::regex_replace(run.ending.handle1, std::regex("\"ms\":[0-9]{1,3}\\}"), "\"ms\":0}");
  // Only one to three digits are replaced above, so a wait of 1000 ms or more fails the
  // comparison.
  const std::string ms = "\"ms\":0}\n";
  EXPECT_EQ(handle1,
            "{\"command\":\"ATI\",\"lines\":[\"ATI\",\"FAKE \\\"1\\\"\\t\\\\\"],\"result\":\"OK\","
            "\"outcome\":\"answered\"," + ms +
            "{\"command\":\"AT+CMGS=1\",\"lines\":[],\"result\":\"> \",\"outcome\":\"answered\"," + ms +
            "{\"command\":\"ATD1\",\"lines\":[\"" + split_char + "\xC3\xA9" "end\",\"caf\xC3\xA9 "
            "\\u00ff \\u00e2\\u0082\"],\"result\":\"NO CARRIER\",\"outcome\":\"failed\"," + ms +
            "{\"command\":\"ATZ\",\"lines\":[\"partial\"],\"result\":null,\"outcome\":\"timeout\"," + ms);
  EXPECT_EQ(run.ending.handle2, "Err 30: Some modem commands timed out\n");
}

}  // namespace
