// A private temporary directory per test, removed with everything in it,
// with small helpers to write and read fixture files byte for byte.
#pragma once

#include <string>

class TempDir {
 public:
  // Fails the test when the directory cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path of name inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to name (created or emptied) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The whole content of name; empty when it cannot be read.
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
