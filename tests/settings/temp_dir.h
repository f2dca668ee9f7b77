// A private temporary directory per test, with small helpers to write and
// read fixture files byte for byte.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path of name inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to name (created or emptied) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
