// Result codes and failing sources in words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/PictureFixtures.h"
#include "tools/kvxcam/ResultText.h"

namespace {

// Checks the words kvxcam has for failures, at three levels: a result code alone, a path judged
// before use, and a failed source, where the two come together with the source's kind.
// DescribeResult takes signed codes, hence the casts from the unsigned hex constants. A listed
// code must give a sentence of its own, and only an unknown one may show its number.
TEST(ResultTextTest, EveryCodeOfTheLibraryAndItsComponentsIsASentence) {
  for (uint32_t code : {0x80004005u, 0x80004003u, 0x80004001u, 0x80070057u, 0x8007000Eu, 0x89000203u,
                        0x8007007Au, 0x80070002u, 0x80070005u, 0x80070032u, 0x8007048Fu, 0x800705B4u,
                        0x80040200u, 0x80040201u, 0x80040202u, 0x80040203u, 0x80040204u, 0x80040205u}) {
    const std::string text = DescribeResult(static_cast<int32_t>(code));
    EXPECT_EQ(text.find("(code "), std::string::npos) << std::hex << code << ": " << text;
    EXPECT_GT(text.size(), 10u);
  }
  EXPECT_NE(DescribeResult(static_cast<int32_t>(0x80001234u)).find("0x80001234"), std::string::npos)
      << "an unknown code is named by its number";
}

TEST(ResultTextTest, APathIsCheckedBeforeAnythingOpensIt) {
  TempDir dir;
  WriteFile(dir.Path("clip.mp4"), {1, 2, 3});
  // Opening a fifo for reading blocks until somebody writes to it, so the check must recognise one
  // without opening it.
  mkfifo(dir.Path("fifo").c_str(), 0600);
  // No text means no objection. Three bytes that are no clip pass, since only the path is judged
  // here, not the contents.
  EXPECT_FALSE(CheckSourceFile(dir.Path("clip.mp4")));
  EXPECT_NE(CheckSourceFile(dir.Path("missing.mp4"))->find("does not exist"), std::string::npos);
  EXPECT_NE(CheckSourceFile(dir.path())->find("folder"), std::string::npos);
  EXPECT_NE(CheckSourceFile(dir.Path("fifo"))->find("not a regular file"), std::string::npos);
  EXPECT_NE(CheckSourceFile("/dev/null")->find("not a regular file"), std::string::npos);
  EXPECT_NE(CheckSourceFile("")->find("no path"), std::string::npos);
  // The bytes ff and fe occur nowhere in valid UTF-8.
  EXPECT_NE(CheckSourceFile(std::string("/tmp/\xff\xfe"))->find("UTF-8"), std::string::npos);
  // A single name of 300 bytes is over Linux's usual limit of 255.
  EXPECT_NE(CheckSourceFile("/" + std::string(300, 'a'))->find("too long"), std::string::npos);
  if (geteuid() != 0) {  // root reads everything
    WriteFile(dir.Path("secret.png"), {1});
    chmod(dir.Path("secret.png").c_str(), 0);
    EXPECT_NE(CheckSourceFile(dir.Path("secret.png"))->find("cannot be read"), std::string::npos);
  }
}

TEST(ResultTextTest, AFailedSourceSaysWhichAndWhy) {
  TempDir dir;
  WriteFile(dir.Path("notes.txt"), {'h', 'i'});
  EXPECT_EQ(DescribeSourceFailure({SourceChoiceKind::kMedia, 0, dir.Path("notes.txt")},
                                  static_cast<int32_t>(0x80040201u)),
            "the media file " + dir.Path("notes.txt") +
                " did not open: it is not a media file kvxcam can play (no known format or codec)");
  // The same file with a general failure code: the kind of source decides the wording.
  EXPECT_NE(DescribeSourceFailure({SourceChoiceKind::kPicture, 0, dir.Path("notes.txt")},
                                  static_cast<int32_t>(0x80004005u))
                .find("not a picture kvxcam can read"),
            std::string::npos);
  // This file was never written. The code says only that something failed, so the reason must come
  // from checking the path.
  EXPECT_NE(DescribeSourceFailure({SourceChoiceKind::kPicture, 0, dir.Path("gone.png")},
                                  static_cast<int32_t>(0x80004005u))
                .find("does not exist"),
            std::string::npos)
      << "the file's own problem comes first";
  // A device is named by its index and has no path to check, so the reason comes from the code.
  EXPECT_EQ(DescribeSourceFailure({SourceChoiceKind::kDevice, 2, ""}, static_cast<int32_t>(0x80070032u)),
            "capture device 2 did not open: the capture device refused the format; another program may be "
            "using it");
}

}  // namespace
