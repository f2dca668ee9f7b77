// Key translation and the waiting read of the keyboard module.
#include "support/keyboard.h"

#include <gtest/gtest.h>

#include "tests/common/fake_hw.h"

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  // The module keeps its settings in globals, so each test starts with the plain keyboard,
  // type-ahead kept, and hot keys and idle tasks off.
  void SetUp() override {
    fake_hw::Reset();
    EnhancedKeyboard = false;
    LastKey = 0;
    KeepTypeAhead = true;
    SkipNextRead = false;
    HotKeysEnabled = false;
    HotKeys = nullptr;
    IdleTasksEnabled = false;
    IdleTasks = nullptr;
  }
};

// One keystroke as the BIOS delivers it, a character and a scan code, with the key code it should
// become.
struct TranslateCase {
  const char* name;
  uint8_t character;
  uint8_t scan_code;
  KeyCode expected;
};

TEST(TranslateKeyTest, TableOfKeys) {
  // The low byte holds a character, or the next byte a scan code when the key has none. Bits 16,
  // 17 and 18 stand for Shift, Ctrl and Alt. Letters are stored as capitals, so "a" is 0x41 and
  // "A" adds the Shift bit: 0x00010041. Shifted function keys go back to the plain key's scan
  // code: Shift+F1 arrives as 0x54 and becomes 0x3B with bit 16, 0x00013B00.
  const TranslateCase cases[] = {
      {"Esc", 0x1B, 0x01, 0x0000001B},
      {"Enter", 0x0D, 0x1C, 0x0000000D},
      {"Ctrl+Enter", 0x0A, 0x1C, 0x0000000A},
      {"Space", 0x20, 0x39, 0x00000020},
      {"Tab", 0x09, 0x0F, 0x00000009},
      {"Shift+Tab", 0x00, 0x0F, 0x00010009},
      {"a", 0x61, 0x1E, 0x00000041},
      {"A", 0x41, 0x1E, 0x00010041},
      {"p", 0x70, 0x19, 0x00000050},
      {"m", 0x6D, 0x32, 0x0000004D},
      {"Ctrl+C", 0x03, 0x2E, 0x00020043},
      {"Ctrl+Q", 0x11, 0x10, 0x00020051},
      {"Alt+X", 0x00, 0x2D, 0x00040058},
      {"Alt+L", 0x00, 0x26, 0x0004004C},
      {"Alt+Z", 0x00, 0x2C, 0x0004005A},
      {"letter key giving @", 0x40, 0x10, 0x00000000},
      {"letter key giving a digit", 0x31, 0x2C, 0x00000000},
      {"Alt+[ between letter rows", 0x00, 0x1A, 0x00001A00},
      {"[ between letter rows", 0x5B, 0x1A, 0x0000005B},
      {"Alt+1", 0x00, 0x78, 0x00040031},
      {"Alt+0", 0x00, 0x81, 0x00040030},
      {"character with an Alt digit scan code", 0x35, 0x7C, 0x00040035},
      {"F1", 0x00, 0x3B, 0x00003B00},
      {"F10", 0x00, 0x44, 0x00004400},
      {"Shift+F1", 0x00, 0x54, 0x00013B00},
      {"Shift+F10", 0x00, 0x5D, 0x00014400},
      {"Ctrl+F1", 0x00, 0x5E, 0x00023B00},
      {"Ctrl+F10", 0x00, 0x67, 0x00024400},
      {"Alt+F1", 0x00, 0x68, 0x00043B00},
      {"Alt+F10", 0x00, 0x71, 0x00044400},
      {"F11", 0x00, 0x85, 0x00008500},
      {"F12", 0x00, 0x86, 0x00008600},
      {"Shift+F11", 0x00, 0x87, 0x00018500},
      {"Shift+F12", 0x00, 0x88, 0x00018600},
      {"Ctrl+F11", 0x00, 0x89, 0x00028500},
      {"Ctrl+F12", 0x00, 0x8A, 0x00028600},
      {"Alt+F11", 0x00, 0x8B, 0x00048500},
      {"Alt+F12", 0x00, 0x8C, 0x00048600},
      {"Up", 0x00, 0x48, 0x00004800},
      {"Ctrl+Home", 0x00, 0x77, 0x00024700},
      {"Ctrl+Up", 0x00, 0x8D, 0x00024800},
      {"Ctrl+PgUp", 0x00, 0x84, 0x00024900},
      {"Ctrl+Left", 0x00, 0x73, 0x00024B00},
      {"Ctrl+Right", 0x00, 0x74, 0x00024D00},
      {"Ctrl+End", 0x00, 0x75, 0x00024F00},
      {"Ctrl+Down", 0x00, 0x91, 0x00025000},
      {"Ctrl+PgDn", 0x00, 0x76, 0x00025100},
      {"Ctrl+Ins", 0x00, 0x92, 0x00025200},
      {"Ctrl+Del", 0x00, 0x93, 0x00025300},
      {"Alt+Home", 0x00, 0x97, 0x00044700},
      {"Alt+Up", 0x00, 0x98, 0x00044800},
      {"Alt+PgUp", 0x00, 0x99, 0x00044900},
      {"Alt+Left", 0x00, 0x9B, 0x00044B00},
      {"Alt+Right", 0x00, 0x9D, 0x00044D00},
      {"Alt+End", 0x00, 0x9F, 0x00044F00},
      {"Alt+Down", 0x00, 0xA0, 0x00045000},
      {"Alt+PgDn", 0x00, 0xA1, 0x00045100},
      {"Alt+Ins", 0x00, 0xA2, 0x00045200},
      {"Alt+Del", 0x00, 0xA3, 0x00045300},
      {"Backspace", 0x08, 0x0E, 0x00000008},
      {"Ctrl+Backspace", 0x7F, 0x0E, 0x00020008},
      {"character E0h without scan code", 0xE0, 0x00, 0x000000E0},
  };
  for (const TranslateCase& c : cases) {
    EXPECT_EQ(TranslateKey(c.character, c.scan_code), c.expected) << c.name;
  }
}

TEST_F(KeyboardTest, KeyWaitingLeavesTheKeystrokeInPlace) {
  EXPECT_FALSE(KeyWaiting());
  fake_hw::PushKey('x', 0x2D);
  EXPECT_TRUE(KeyWaiting());
  // Asked twice because the first call must only look: a key taken out there would be missing for
  // ReadKey.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(fake_hw::KeysQueued(), 1u);
}

TEST_F(KeyboardTest, FlushEmptiesTheBufferWithInterruptsOff) {
  fake_hw::PushKey('a', 0x1E);
  fake_hw::PushKey('b', 0x30);
  FlushKeyboard();
  EXPECT_FALSE(KeyWaiting());
  // The buffer's tail is also moved by the keyboard interrupt, so it is written with interrupts
  // off. They must be on again afterwards, or no more keys would arrive.
  EXPECT_TRUE(fake_hw::TailWrittenWithInterruptsOff());
  EXPECT_TRUE(fake_hw::InterruptsEnabled());
}

TEST_F(KeyboardTest, ReadRawKeyUsesTheServiceOfTheKeyboardFound) {
  fake_hw::PushKey('a', 0x1E);
  fake_hw::PushKey(0xE0, 0x48);
  // KeyboardInit finds out which keyboard is present, and ReadRawKey chooses its BIOS service by
  // that. It has to run again below once the fake keyboard has changed.
  KeyboardInit();
  uint8_t character = 0;
  uint8_t scan_code = 0;
  ReadRawKey(character, scan_code);
  EXPECT_EQ(character, 'a');
  EXPECT_EQ(scan_code, 0x1E);
  EXPECT_EQ(fake_hw::BiosKeyReads(), 1);

  fake_hw::SetEnhancedKeyboard(true);
  KeyboardInit();
  ReadRawKey(character, scan_code);
  // The raw read passes 0xE0 on unchanged. Turning it into a cursor key is left to ReadKey.
  EXPECT_EQ(character, 0xE0);
  EXPECT_EQ(scan_code, 0x48);
  EXPECT_EQ(fake_hw::EnhancedKeyReads(), 1);
}

TEST_F(KeyboardTest, ReadKeyTakesGreyCursorKeysAsTheirScanCode) {
  EnhancedKeyboard = true;
  // 0xE0 with a scan code marks a grey key and is dropped, so 0x48 gives 0x00004800. With scan
  // code 0 it is a real character and stays.
  const TranslateCase cases[] = {
      {"grey Up", 0xE0, 0x48, 0x00004800},
      {"Ctrl+grey Right", 0xE0, 0x74, 0x00024D00},
      {"character E0h", 0xE0, 0x00, 0x000000E0},
  };
  for (const TranslateCase& c : cases) {
    fake_hw::PushKey(c.character, c.scan_code);
    EXPECT_EQ(ReadKey(), c.expected) << c.name;
    EXPECT_EQ(LastKey, c.expected) << c.name;
  }
}

int idle_calls = 0;
void IdleTaskThatTypesOnTheThirdCall() {
  // The key arrives from inside the wait itself, so ReadKey has to go round exactly three times.
  if (++idle_calls == 3) fake_hw::PushKey(0x1B, 0x01);
}

TEST_F(KeyboardTest, ReadKeyPollsAnEmptyBufferUntilAKeyArrives) {
  IdleTaskEntry task = {IdleTaskThatTypesOnTheThirdCall, nullptr};
  IdleTasks = &task;
  IdleTasksEnabled = true;
  idle_calls = 0;
  EXPECT_EQ(ReadKey(), KeyEsc);
  // Each round of the wait runs the idle list once and polls the console once. The key typed in
  // the third round is seen in that round, so both counts stop at 3.
  EXPECT_EQ(idle_calls, 3);
  EXPECT_EQ(fake_hw::ConsolePolls(), 3);
  EXPECT_EQ(fake_hw::KeysQueued(), 0u);
}

int counted_calls = 0;
void CountCall() { ++counted_calls; }

TEST_F(KeyboardTest, IdleTasksRunOnceEvenWhenAKeyIsWaiting) {
  IdleTaskEntry second = {CountCall, nullptr};
  IdleTaskEntry first = {CountCall, &second};
  IdleTasks = &first;
  IdleTasksEnabled = true;
  counted_calls = 0;
  // The key is there before the call, yet the list still runs once. Its two entries give a count
  // of 2, so a fast typist cannot starve the idle tasks.
  fake_hw::PushKey('q', 0x10);
  EXPECT_EQ(ReadKey(), 0x51u);
  EXPECT_EQ(counted_calls, 2);

  IdleTasksEnabled = false;
  fake_hw::PushKey('q', 0x10);
  ReadKey();
  // The list is still in place, but with the flag off it is not run and the count stays at 2.
  EXPECT_EQ(counted_calls, 2);
}

TEST_F(KeyboardTest, WithoutTypeAheadOnlyKeysPressedDuringTheWaitCount) {
  KeepTypeAhead = false;
  // This key was typed before ReadKey was called, so it is thrown away. Only "b", pushed at the
  // second poll, is returned, as 0x42.
  fake_hw::PushKey('a', 0x1E);
  fake_hw::SetConsolePollHook([] {
    if (fake_hw::ConsolePolls() == 2) fake_hw::PushKey('b', 0x30);
  });
  EXPECT_EQ(ReadKey(), 0x42u);
}

TEST_F(KeyboardTest, SkipNextReadReturnsTheLastKeyOnce) {
  LastKey = 0x00044800;
  SkipNextRead = true;
  fake_hw::PushKey('a', 0x1E);
  EXPECT_EQ(ReadKey(), 0x00044800u);
  EXPECT_FALSE(SkipNextRead);
  // The repeated key comes from LastKey, so the waiting "a" stays queued. The flag clears itself,
  // and the next read takes that "a".
  EXPECT_EQ(fake_hw::KeysQueued(), 1u);
  EXPECT_EQ(ReadKey(), 0x41u);
}

TEST_F(KeyboardTest, HotKeysRunTheirProcedureInsteadOfBeingReturned) {
  counted_calls = 0;
  // Both entries hold the same key code. The search stops at the first match, so the second entry
  // must not run.
  HotKeyEntry shadowed = {[] { ADD_FAILURE() << "second entry for the same key ran"; }, 0x00040058, nullptr};
  HotKeyEntry alt_x = {CountCall, 0x00040058, &shadowed};
  HotKeys = &alt_x;
  fake_hw::PushKey(0x00, 0x2D);  // Alt+X
  fake_hw::PushKey('x', 0x2D);
  fake_hw::PushKey(0x00, 0x2D);

  EXPECT_EQ(ReadKey(), 0x00040058u) << "hot keys are off";
  HotKeysEnabled = true;
  // The whole code is compared, modifier bits included: 0x58 does not match 0x00040058.
  EXPECT_EQ(ReadKey(), 0x58u) << "plain X is no hot key";
  fake_hw::PushKey('y', 0x15);
  // ReadKey takes the queued Alt+X, runs its procedure and goes on waiting, so the caller sees
  // only "y". Without that key in the buffer the wait would not end.
  EXPECT_EQ(ReadKey(), 0x59u) << "Alt+X consumed by its procedure";
  EXPECT_EQ(counted_calls, 1);
  // Ctrl+X has no entry in the list. The answer false tells the caller that the key was not used
  // up.
  EXPECT_FALSE(DispatchHotKey(0x00020058));
}

}  // namespace
