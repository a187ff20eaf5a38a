// The data installed with the library, found from the folder of the file the code was loaded
// from (here the test program itself): a file there replaces a path that names no regular
// file, and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/InstalledData.h"
#include "platform/Utf16.h"

namespace {

// Tests the lookup of installed data in the folder derived from the running program's own
// location. SetUp finds that folder, creates it if it is absent and writes one small file there;
// the process id in its name keeps parallel runs apart. TearDown deletes the file first, since
// rmdir fails on a folder that isn't empty, and removes the folder only if SetUp made it, so an
// existing installation stays.
class InstalledDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char exe[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
    const std::string exeFolder(exe, std::string(exe).rfind('/'));
    folder = InstalledDataFolderFor(exeFolder);
    struct stat info {};
    createdFolder = stat(folder.c_str(), &info) != 0;
    if (createdFolder) {
      ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    }
    name = "kvx-data-test-" + std::to_string(getpid()) + ".txt";
    std::ofstream(folder + "/" + name) << "data";
  }
  void TearDown() override {
    unlink((folder + "/" + name).c_str());
    if (createdFolder) rmdir(folder.c_str());
  }

  std::string folder, name;
  bool createdFolder = false;
};

}  // namespace

TEST_F(InstalledDataTest, AFileInTheDataFolderReplacesOnlyAPathThatNamesNoFile) {
  const std::string installed = folder + "/" + name;
  EXPECT_EQ(InstalledDataFile(name), installed);
  EXPECT_EQ(InstalledDataFile("no-such-file.jpg"), "");
  EXPECT_EQ(InstalledDataFile(""), "");

  std::u16string installed16;
  ASSERT_TRUE(Utf8ToUtf16(installed, installed16));
  struct Case {
    const char* what;
    std::u16string path;
    // The capacity counts UTF-16 units including the final zero, so a capacity equal to the length
    // of the installed path is one too small and the field must stay as it was.
    size_t capacity;
    bool replaced;
  };
  const std::u16string self = u"/proc/self/exe";  // a regular file (through the link)
  const Case cases[] = {
      {"a missing file", u"/nonexistent/Logo.jpg", 260, true},
      {"an empty path", u"", 260, true},
      {"a folder", u"/tmp", 260, true},
      {"an existing file", self, 260, false},
      {"an installed path that does not fit", u"/nonexistent/Logo.jpg", installed16.size(), false},
  };
  for (const Case& c : cases) {
    std::u16string field = c.path;
    // The buffer always has room for the starting path and its zero, even when the capacity passed
    // to the call is smaller.
    field.resize(std::max(c.capacity, field.size() + 1), u'\0');
    EXPECT_EQ(FallBackToInstalledFile(field.data(), c.capacity, name), c.replaced) << c.what;
    // Reading through c_str stops at the first zero, which leaves out the unused rest of the
    // field.
    EXPECT_EQ(std::u16string(field.c_str()), c.replaced ? installed16 : c.path) << c.what;
  }
  std::u16string field = u"/nonexistent/Logo.jpg";
  field.resize(260, u'\0');
  // The path names no file, but there is nothing to replace it with, so it must remain.
  EXPECT_FALSE(FallBackToInstalledFile(field.data(), 260, "not-installed.jpg")) << "nothing installed under that name";
  EXPECT_EQ(std::u16string(field.c_str()), u"/nonexistent/Logo.jpg");
}
