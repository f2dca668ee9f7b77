// TempDir: fixture files in a directory of their own.
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// Makes a uniquely named directory under the system's temporary path, keeps that path for the
// helpers that read and write fixtures in it, and deletes the whole tree with the object; an empty
// path stands for a failed creation.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tp-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "no temporary directory";
}

TempDir::~TempDir() {
  std::error_code error;
  // With an empty path_ nothing is removed and error stays clear, so a failed creation is not
  // reported twice.
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
  EXPECT_FALSE(error) << path_ << ": " << error.message();
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return path;
}

std::string TempDir::Read(const std::string& name) const { return ReadWholeFile(File(name)); }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
