/*
 * Runs ClassifyResponse over a table of modem lines and compares each returned code with the
 * expected one, kNotFinalResult marking lines that must not count as an answer.
 */
#include <gtest/gtest.h>

#include "app/command_loop.h"

namespace {

struct ResponseCase {
  const char* line;
  uint8_t result;
};

TEST(ClassifyResponse, KnowsTheFinalResultsAndNothingElse) {
  // CONNECT and the +CME/+CMS ERROR: forms match by their beginning, so CONNECTED gives 1 and
  // "+CME ERROR:" gives 4 with nothing after its colon; the other words must fill the line, so
  // OKAY is rejected.
  const ResponseCase cases[] = {
      {"OK", 0},
      {"CONNECT", 1},
      {"CONNECT 2400/ARQ", 1},
      {"CONNECTED", 1},
      {"NO CARRIER", 3},
      {"ERROR", 4},
      {"NO DIAL TONE", 6},
      {"BUSY", 7},
      {"NO ANSWER", 8},
      {"VOICE", 12},
      {"+CME ERROR: 10", 4},
      {"+CME ERROR: SIM not inserted", 4},
      {"+CMS ERROR: 500", 4},
      {"+CME ERROR:", 4},
      {"+CME ERROR", kNotFinalResult},
      {"+CME ERRORS: 3", kNotFinalResult},
      {"+CMS ERROR 500", kNotFinalResult},
      {"+cme error: 10", kNotFinalResult},
      {" +CME ERROR: 10", kNotFinalResult},
      {"+CMEE ERROR: 10", kNotFinalResult},
      // Whole lines, byte for byte: no case folding, no trimming.
      {"", kNotFinalResult},
      {"ok", kNotFinalResult},
      {"connect 9600", kNotFinalResult},
      {" OK", kNotFinalResult},
      {"OK ", kNotFinalResult},
      {" CONNECT", kNotFinalResult},
      {"OKAY", kNotFinalResult},
      {"ERROR 3", kNotFinalResult},
      {"NO CARRIER ", kNotFinalResult},
      {"BUSY\r", kNotFinalResult},
      {"RING", kNotFinalResult},
      {"ATZ", kNotFinalResult},
      {"CONNEC", kNotFinalResult},
  };
  for (const ResponseCase& c : cases) {
    // A mismatch doesn't stop the loop, and the brackets show stray blanks, as in "OK ".
    EXPECT_EQ(ClassifyResponse(c.line), c.result) << "line [" << c.line << "]";
  }
}

}  // namespace
