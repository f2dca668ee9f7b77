// Linux file services: handles, devices, replacing, canonical names, and
// the conventions of our own texts.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/platform/platform.h"
#include "tests/common/temp_dir.h"

namespace {

using platform::kNoHandle;

class FilesTest : public testing::Test {
 protected:
  ShortString NameOf(const char* name) const { return ShortString(temp_.File(name).c_str()); }
  std::string Content(const char* name) const { return temp_.Read(name); }
  TempDir temp_;
  // Bound to the path inside temp_, so it has to be declared after it.
  const std::string& dir_ = temp_.Path();
};

TEST_F(FilesTest, CreateWriteSeekTruncateRead) {
  // With the umask fixed at 022 the new file's mode is 0666 less 022, which is 0644, whatever the
  // user's own setting. The old mask is put back at once.
  const mode_t old_mask = umask(022);
  platform::Handle h = platform::CreateFile(NameOf("f"));
  umask(old_mask);
  ASSERT_NE(h, kNoHandle);
  EXPECT_FALSE(platform::IsDevice(h));
  // The handle is marked close-on-exec, so a program started from this one does not inherit it.
  EXPECT_EQ(fcntl(h, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(platform::WriteFile(h, "hello world", 11), 11);
  EXPECT_EQ(platform::SeekFile(h, 5, platform::SeekFrom::kStart), 5);
  // The file is cut at the current position. After the seek to 5, "hello world" keeps only
  // "hello", and the seek to the end confirms the length.
  EXPECT_TRUE(platform::TruncateFile(h));
  EXPECT_EQ(platform::SeekFile(h, 0, platform::SeekFrom::kEnd), 5);
  EXPECT_TRUE(platform::CloseFile(h));
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  h = platform::OpenFile(NameOf("f"), platform::Access::kRead);
  ASSERT_NE(h, kNoHandle);
  char buffer[16];
  EXPECT_EQ(platform::ReadFile(h, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // At the end of the file a read gives 0, which callers can tell from the -1 of a failure.
  EXPECT_EQ(platform::ReadFile(h, buffer, sizeof buffer), 0);
  EXPECT_EQ(platform::WriteFile(h, "x", 1), -1);
  platform::CloseFile(h);
}

TEST_F(FilesTest, OpenRefusesWhatIsNoFile) {
  EXPECT_EQ(platform::OpenFile(NameOf("missing"), platform::Access::kRead), kNoHandle);
  // Linux itself lets a directory be opened for reading, so the refusal has to come from OpenFile.
  EXPECT_EQ(platform::OpenFile(ShortString(dir_.c_str()), platform::Access::kRead), kNoHandle);
  // A NUL inside the name would open a different, shorter name.
  const std::string with_nul = dir_ + std::string("/f\0x", 4);
  // The file "f" must exist: otherwise the name with the NUL would fail simply because nothing is
  // there, and the check would prove nothing.
  const platform::Handle f = platform::CreateFile(NameOf("f"));
  ASSERT_NE(f, kNoHandle);
  platform::CloseFile(f);
  EXPECT_EQ(platform::OpenFile(ShortString(with_nul.data(), with_nul.size()), platform::Access::kRead), kNoHandle);
  EXPECT_EQ(platform::CreateFile(NameOf("no/such/dir")), kNoHandle);
}

TEST_F(FilesTest, DevicesAndFullMedia) {
  // Not opened as files: a device or a FIFO in a file's place.
  EXPECT_EQ(platform::OpenFile(ShortString("/dev/null"), platform::Access::kWrite), kNoHandle);
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(platform::OpenFile(NameOf("fifo"), platform::Access::kRead), kNoHandle);
  const auto null_device = static_cast<platform::Handle>(open("/dev/null", O_WRONLY));
  EXPECT_TRUE(platform::IsDevice(null_device));
  platform::CloseFile(null_device);
  const auto full = static_cast<platform::Handle>(open("/dev/full", O_WRONLY));
  EXPECT_EQ(platform::WriteFile(full, "x", 1), -1);
  platform::CloseFile(full);
}

TEST_F(FilesTest, ReplaceAndDelete) {
  std::ofstream(dir_ + "/new") << "new";
  std::ofstream(dir_ + "/old") << "old";
  EXPECT_TRUE(platform::ReplaceFile(NameOf("new"), NameOf("old")));
  EXPECT_EQ(Content("old"), "new");
  // The first call moved "new" away, so the second has no source. It must fail and leave the
  // target as it was.
  EXPECT_FALSE(platform::ReplaceFile(NameOf("new"), NameOf("old")));
  EXPECT_EQ(Content("old"), "new");
  EXPECT_TRUE(platform::DeleteFile(NameOf("old")));
  EXPECT_FALSE(platform::DeleteFile(NameOf("old")));
}

TEST_F(FilesTest, TrueNameIsCanonicalOrFails) {
  mkdir((dir_ + "/sub").c_str(), 0755);
  symlink((dir_ + "/sub").c_str(), (dir_ + "/link").c_str());
  ShortString canonical("unchanged");
  // The link leads to sub, ".." goes back up to the directory, and the trailing "./" is dropped,
  // which leaves the plain path of sub.
  ASSERT_TRUE(platform::TrueName(NameOf("link/../sub/./"), canonical));
  char real_dir[4096];
  // The temporary directory may itself lie behind a link, so the expected name starts from its
  // resolved path.
  ASSERT_NE(realpath(dir_.c_str(), real_dir), nullptr);
  EXPECT_EQ(std::string(canonical.Data(), canonical.Length()), std::string(real_dir) + "/sub");
  canonical = "unchanged";
  EXPECT_FALSE(platform::TrueName(NameOf("missing/x"), canonical));
  EXPECT_FALSE(platform::TrueName(ShortString(), canonical));
  // Neither failed call may touch the caller's string.
  EXPECT_TRUE(canonical == "unchanged");
}

TEST(Memory, AllocatesWritableBlocks) {
  auto* block = static_cast<char*>(platform::Allocate(65535));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  // Offset 65534 is the last byte of the block, so this write shows that the full size is usable.
  block[65534] = 2;
  platform::Release(block, 65535);
  void* empty = platform::Allocate(0);
  // A request for 0 bytes still gives a pointer, so null can be kept for failure. Release in turn
  // accepts null.
  EXPECT_NE(empty, nullptr);
  platform::Release(empty, 0);
  platform::Release(nullptr, 0);
}

}  // namespace

namespace {

std::string Str(const ShortString& s) { return std::string(s.Data(), s.Length()); }

class ScratchTest : public FilesTest {
 protected:
  // Writes text into the scratch file for target; its name, or "".
  std::string Scratch(const char* target, const char* text = "new") {
    ShortString scratch;
    const platform::Handle h = platform::CreateScratchFile(NameOf(target), scratch);
    if (h == kNoHandle) return "";
    platform::WriteFile(h, text, static_cast<uint16_t>(strlen(text)));
    platform::CloseFile(h);
    return Str(scratch);
  }

  std::vector<std::string> Listing(const std::string& sub) {
    std::vector<std::string> names;
    DIR* d = opendir((dir_ + "/" + sub).c_str());
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ScratchTest, BesideTheFileALinkLeadsTo) {
  mkdir((dir_ + "/real").c_str(), 0755);
  std::ofstream(dir_ + "/real/file") << "old";
  symlink("real/file", (dir_ + "/link").c_str());
  // A dangling link leads to where its file would be.
  symlink("real/missing", (dir_ + "/dangling").c_str());
  const std::string first = Scratch("link");
  EXPECT_EQ(first.substr(0, dir_.size() + 11), dir_ + "/real/file.");
  // Unnamed until it replaces the file: nothing in the directory yet.
  EXPECT_EQ(Listing("real"), std::vector<std::string>{"file"});
  EXPECT_TRUE(platform::ReplaceFile(ShortString(first.c_str()), NameOf("link")));
  EXPECT_EQ(Content("real/file"), "new");
  char target[64] = {};
  ASSERT_GT(readlink((dir_ + "/link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/file");
  const std::string other = Scratch("dangling", "other");
  EXPECT_EQ(other.substr(0, dir_.size() + 14), dir_ + "/real/missing.");
  EXPECT_TRUE(platform::ReplaceFile(ShortString(other.c_str()), NameOf("dangling")));
  EXPECT_EQ(Content("real/missing"), "other");
  EXPECT_EQ(Listing("real"), (std::vector<std::string>{"file", "missing"}));
}

TEST_F(ScratchTest, DeletedScratchLeavesNothing) {
  std::ofstream(dir_ + "/kept") << "old";
  const std::string scratch = Scratch("kept");
  ASSERT_NE(scratch, "");
  EXPECT_TRUE(platform::DeleteFile(ShortString(scratch.c_str())));
  EXPECT_EQ(Content("kept"), "old");
  EXPECT_EQ(Listing(""), std::vector<std::string>{"kept"});
  // Its name was never a file's: nothing of that name is removed either.
  std::ofstream(scratch) << "planted";
  EXPECT_EQ(Content(scratch.substr(dir_.size() + 1).c_str()), "planted");
}

TEST_F(ScratchTest, TakesTheModeOrTheUmasksDefault) {
  std::ofstream(dir_ + "/kept") << "old";
  chmod((dir_ + "/kept").c_str(), 0640);
  struct stat st;
  ASSERT_TRUE(platform::ReplaceFile(ShortString(Scratch("kept").c_str()), NameOf("kept")));
  ASSERT_EQ(stat((dir_ + "/kept").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const mode_t old_mask = umask(027);
  const std::string fresh = Scratch("fresh");
  umask(old_mask);
  ASSERT_TRUE(platform::ReplaceFile(ShortString(fresh.c_str()), NameOf("fresh")));
  ASSERT_EQ(stat((dir_ + "/fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ScratchTest, RefusesWhatCannotBeReplaced) {
  // The two links point at each other, so following them never reaches a file.
  symlink("loop-b", (dir_ + "/loop-a").c_str());
  symlink("loop-a", (dir_ + "/loop-b").c_str());
  mkdir((dir_ + "/dir").c_str(), 0755);
  EXPECT_EQ(Scratch("loop-a"), "");
  EXPECT_EQ(Scratch("dir"), "");
  EXPECT_EQ(Scratch("no/such/dir/file"), "");
  // A device keeps its name: renaming onto it would take it away.
  symlink("/dev/null", (dir_ + "/null").c_str());
  EXPECT_EQ(Scratch("null"), "");
  EXPECT_FALSE(platform::ReplaceFile(NameOf("missing"), NameOf("loop-a")));
}

TEST_F(ScratchTest, ExistsSeesFilesDirectoriesAndLinks) {
  std::ofstream(dir_ + "/f") << "";
  symlink("nowhere", (dir_ + "/dangling").c_str());
  EXPECT_TRUE(platform::FileExists(NameOf("f")));
  EXPECT_TRUE(platform::FileExists(ShortString(dir_.c_str())));
  // The link itself counts, although its target is missing, because the name is taken all the
  // same.
  EXPECT_TRUE(platform::FileExists(NameOf("dangling")));
  EXPECT_FALSE(platform::FileExists(NameOf("missing")));
}

}  // namespace
