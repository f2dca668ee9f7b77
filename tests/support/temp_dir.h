// A scratch directory for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/short_string.h"

// Creates a uniquely named directory under /tmp and deletes it recursively when the object goes,
// so the paths it hands out are valid only during its lifetime.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/h1-support-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the buffer must be a writable array.
    if (mkdtemp(name) != nullptr) path_ = name;
    EXPECT_FALSE(path_.empty());
  }
  ~TempDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  const std::string& Path() const { return path_; }
  std::string PathOf(const char* name) const { return path_ + "/" + name; }
  ShortString NameOf(const char* name) const { return ShortString(PathOf(name).c_str()); }
  void Put(const char* name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the content is in the file when
    // Put returns.
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }
  std::string Content(const char* name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};
