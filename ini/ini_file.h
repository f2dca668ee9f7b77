// IniFile: one settings file of sections ("[Name]" lines) holding
// "Key = Value" lines, opened either to read keys from one section at a time
// or to write a new file line by line, with typed reads and writes of
// numbers, booleans, reals and strings on top of FindKey and WriteKey.
//
// Instances live in their user's storage: Init constructs in place, Done
// destroys. Every call of the object's own operations goes through its
// table of virtual operations, so a descendant that replaces FindKey or
// WriteKey changes every typed operation with it. The order of the virtual
// operations below is fixed; new ones go after WriteString.
#pragma once

#include "support/short_string.h"
#include "support/text_reader.h"
#include "support/text_stream.h"
#include "support/types.h"

class IniFile {
 public:
  // Codes kept in Status: the last failure. Init and FindSection reset it.
  static constexpr uint8_t kStatusOk = 0;
  static constexpr uint8_t kStatusNotReading = 1;  // read on a writer
  static constexpr uint8_t kStatusNotWriting = 2;  // write on a reader
  static constexpr uint8_t kStatusCannotOpen = 3;
  static constexpr uint8_t kStatusCannotCreate = 4;
  static constexpr uint8_t kStatusKeyMissing = 5;

  // Section names are compared on this many characters at most.
  static constexpr uint8_t kMaxSectionNameLength = 40;

  // Constructs in place on the named file. For writing the file is created
  // anew (its contents are lost); false with Status 4 when it cannot be.
  // For reading the file is opened, no line read yet; false with Status 3
  // when it cannot be. After false the object must not be used, and Done
  // is not called.
  bool Init(TextView name, bool writing);
  // Constructs in place as a writer on a file already created and open for
  // writing, which it then owns: Done closes it. For a file made by a
  // caller that chose where and how (the scratch file of a replacement).
  void InitWriter(platform::Handle handle);

  // Closes the file when open; a writer's buffered lines reach the file
  // here. Reports nothing: a failure shows in WriteFailed.
  virtual void Done();
  // Reader: finds the first section line of that name (without regard to
  // letter case, first 40 characters) scanning from the start of the file,
  // and makes the section's first line current. Not found: false, Status 0.
  // Writer: false, Status 1. The file cannot be opened again: false,
  // Status 3, the file closed.
  virtual bool FindSection(TextView name);
  // Reader in a section: searches the section as a ring starting with the
  // current line for a line that begins with the key (with letter case)
  // followed by a tab, a space or "=", and stores its value, cut to max.
  // Not found (also with an empty key, or with no section found): false,
  // Status 5, value unchanged. Writer: false, Status 1.
  virtual bool FindKey(TextView key, ShortString& value, uint8_t max);
  // Writer: writes "[name]" and CR LF; false when the file could not take
  // it. Reader: false, Status 2, nothing written.
  virtual bool WriteSection(TextView name);
  // Writer: writes key, " = ", value and CR LF exactly as passed; false
  // when the file could not take it. Reader: false, Status 2.
  virtual bool WriteKey(TextView key, TextView value);

  // Typed reads. A missing key returns false and leaves the variable as it
  // was. A found value is converted and stored at once, also when the
  // conversion fails (0, or false); the result is then false. Integers keep
  // the low bits of the 32-bit number without a range check.
  virtual bool ReadString(TextView key, ShortString& variable, uint8_t max_chars);
  virtual bool ReadReal(TextView key, double& variable);
  virtual bool ReadBool(TextView key, bool& variable);
  virtual bool ReadByte(TextView key, uint8_t& variable);
  virtual bool ReadInteger(TextView key, int16_t& variable);
  virtual bool ReadWord(TextView key, uint16_t& variable);
  virtual bool ReadLongInt(TextView key, int32_t& variable);

  // Reads with a default: the value when it reads, otherwise the default,
  // which is then also written with the matching write (on a reader that
  // write fails with Status 2; on a writer the read fails with Status 1, so
  // a writer writes the default).
  virtual ShortString ReadStringDefault(TextView key, TextView def);
  virtual double ReadRealDefault(TextView key, double def, uint8_t decimals);
  virtual bool ReadBoolDefault(TextView key, bool def);
  virtual int32_t ReadLongIntDefault(TextView key, int32_t def);

  // Typed writes: one key line each, with the result of WriteKey.
  // Fixed point with the given decimals.
  virtual bool WriteReal(TextView key, double value, uint8_t decimals);
  // "1" or "0".
  virtual bool WriteBool(TextView key, bool value);
  // Shortest decimal.
  virtual bool WriteLongInt(TextView key, int32_t value);
  // "$" and upper-case hexadecimal digits without leading zeros; value >= 0.
  virtual bool WriteHex(TextView key, int32_t value);
  // The text as passed, no quotes added.
  virtual bool WriteString(TextView key, TextView value);

  // A writer lost some line: a write, or the final flush or close in Done,
  // failed. Always false on a reader.
  bool WriteFailed() const { return Writing && (write_failed_ || writer_.Failed()); }

  uint8_t Status = kStatusOk;

 protected:
  // The state of a freshly constructed reader or writer, no file open.
  void Reset(bool writing);
  // Reopens the reader at the file's first byte.
  void Rewind();
  // Line := the next line of the file; empty at its end.
  void NextLine();
  void SeekLine(int32_t offset);
  // Writer: head, middle and tail as one line of the file. Reader: false,
  // Status 2, nothing written.
  bool WriteFileLine(TextView head, TextView middle, TextView tail);
  // Line is a key line of key.
  bool LineHoldsKey(TextView key) const;
  // The integer reads: FindKey through the table, ParseNumber, and the low
  // bits of the result stored in the variable's width.
  template <typename Integer>
  bool ReadLowBits(TextView key, Integer& variable);

  TextReader reader_;
  TextStream writer_;
  bool Writing = false;
  ShortString Line;
  // Offset of the first line of the section last found; 0: none.
  int32_t SectionStart = 0;
  bool IsOpen = false;

 private:
  bool write_failed_ = false;
};
