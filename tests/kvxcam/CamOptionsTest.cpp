// The command lines kvxcam takes and what it makes of them. (What it says about the ones it
// refuses, and its exit status, is KvxCamProcessTest's.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/PictureFixtures.h"
#include "tools/kvxcam/CamOptions.h"

namespace {

// Turns argument lists into a CamOptions through ParseCamOptions and checks the fields it fills,
// or the words of the error it gives back. Parse puts a program name in front, since the parser
// takes an argv-style array, and passes its result and both outputs on unchanged. Some tests parse
// several times into one CamOptions, so there a later command line also has to replace what an
// earlier one set. ParseInteger and ParseSize are called directly, without a command line.
bool Parse(std::vector<const char*> args, CamOptions* options, std::string* error) {
  args.insert(args.begin(), "kvxcam");
  return ParseCamOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CamOptionsTest, WithNoOptionsItShowsTheLogoUntilInterrupted) {
  CamOptions o;
  std::string error;
  ASSERT_TRUE(Parse({}, &o, &error)) << error;
  EXPECT_FALSE(o.source);
  EXPECT_EQ(o.seconds, 0);
  EXPECT_FALSE(o.serve);
  EXPECT_EQ(o.listen, "127.0.0.1");
  EXPECT_EQ(o.settings.effect, "none");
  EXPECT_TRUE(o.settings.loop);
}

TEST(CamOptionsTest, EveryValueIsTakenAsWritten) {
  CamOptions o;
  std::string error;
  // Both spellings of a value are mixed here, joined by "=" and as the next argument, with
  // valueless switches between them, so a switch that swallowed its neighbour would show up below.
  ASSERT_TRUE(Parse({"--media",   "clip.mp4",    "--effect=tiles", "--zoom",      "80,60,240,180",
                     "--tone",    "1,99",        "--enhance",      "--face",      "--no-loop",
                     "--seconds", "12",          "--serve",        "--port",      "0",
                     "--listen",  "::1",         "--v4l2",         "/dev/video7", "--v4l2-format",
                     "I420",      "--v4l2-size", "1280x720",       "--fps",       "29.97"},
                    &o, &error))
      << error;
  ASSERT_TRUE(o.source);
  EXPECT_EQ(o.source->kind, SourceChoiceKind::kMedia);
  EXPECT_EQ(o.source->path, "clip.mp4");
  EXPECT_EQ(o.settings.effect, "tiles");
  ASSERT_TRUE(o.settings.zoom);
  EXPECT_EQ(o.settings.zoom->left, 80);
  EXPECT_EQ(o.settings.zoom->bottom, 180);
  EXPECT_EQ(o.settings.brightness, 1);
  EXPECT_EQ(o.settings.contrast, 99);
  EXPECT_TRUE(o.settings.enhance && o.settings.face);
  EXPECT_FALSE(o.settings.loop);
  EXPECT_EQ(o.seconds, 12);
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.listen, "::1");
  EXPECT_EQ(o.v4l2Device, "/dev/video7");
  EXPECT_EQ(o.v4l2Format, "I420");
  EXPECT_EQ(o.v4l2Width, 1280);
  EXPECT_EQ(o.v4l2Height, 720);
  EXPECT_EQ(o.fps, "29.97");
}

TEST(CamOptionsTest, TheWholeFrameIsNoZoomAndAnEightfoldZoomIsTheMost) {
  CamOptions o;
  std::string error;
  // The corners are left, top, right, bottom in a 320 x 240 frame; naming all of it is accepted
  // but leaves the zoom unset.
  ASSERT_TRUE(Parse({"--zoom", "0,0,320,240"}, &o, &error));
  EXPECT_FALSE(o.settings.zoom);
  ASSERT_TRUE(Parse({"--zoom", "280,210,320,240"}, &o, &error)) << error;
  // An eighth of the frame is 40 x 30, which 280,210 to 320,240 just meets. Starting at 281 leaves
  // 39 columns and starting at 211 leaves 29 rows, so each side is held to the limit by itself.
  EXPECT_FALSE(Parse({"--zoom", "281,210,320,240"}, &o, &error));
  EXPECT_FALSE(Parse({"--zoom", "280,211,320,240"}, &o, &error));
}

TEST(CamOptionsTest, DeviceIndexAndPictureAreSources) {
  CamOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--device", "3"}, &o, &error));
  EXPECT_EQ(o.source->kind, SourceChoiceKind::kDevice);
  EXPECT_EQ(o.source->deviceIndex, 3);
  ASSERT_TRUE(Parse({"--picture", "a b.png"}, &o, &error));
  EXPECT_EQ(o.source->kind, SourceChoiceKind::kPicture);
  EXPECT_EQ(o.source->path, "a b.png");
}

TEST(CamOptionsTest, NumbersAreWholeDecimalAndInRange) {
  int64_t n = 0;
  // " 1", "1 ", "+1" and "12a" would be in range if read leniently, so it is their form that is
  // refused. The last one does not fit in 64 bits and must fail rather than wrap.
  for (const char* bad : {"", " 1", "1 ", "+1", "0x10", "1e3", "12a", "99999999999999999999"}) {
    EXPECT_FALSE(ParseInteger(bad, 0, 100, &n)) << bad;
  }
  EXPECT_FALSE(ParseInteger("101", 0, 100, &n));
  EXPECT_FALSE(ParseInteger("-1", 0, 100, &n));
  // The same text that failed above passes once the range reaches below zero: the minus sign is
  // allowed, the range decides.
  ASSERT_TRUE(ParseInteger("-1", -5, 5, &n));
  EXPECT_EQ(n, -1);
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_TRUE(ParseSize("640x480", 1920, &w, &h));
  for (const char* bad : {"640", "640x", "x480", "0x480", "640x480x2", "2000x10"})
    EXPECT_FALSE(ParseSize(bad, 1920, &w, &h)) << bad;
}

TEST(CamOptionsTest, TheBackgroundIsBlurWithAStrengthAPictureOrNone) {
  TempDir dir;
  const std::string picture = dir.Path("room.png");
  // One byte that is no PNG is enough: parsing wants the file to exist and does not decode it.
  WriteFile(picture, {'x'});
  struct Case {
    std::string value;
    BackgroundSetting::Mode mode;
    int32_t strength;
    std::string path;
  };
  // The strength stays at 50 wherever none is given, even for a picture or none, and the path
  // stays empty except for a picture.
  for (const Case& c : {Case{"blur", BackgroundSetting::Mode::kBlur, 50, ""},
                        Case{"blur:1", BackgroundSetting::Mode::kBlur, 1, ""},
                        Case{"blur:100", BackgroundSetting::Mode::kBlur, 100, ""},
                        Case{"none", BackgroundSetting::Mode::kNone, 50, ""},
                        Case{picture, BackgroundSetting::Mode::kPicture, 50, picture}}) {
    CamOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--background", c.value.c_str()}, &o, &error)) << c.value << ": " << error;
    EXPECT_EQ(o.settings.background.mode, c.mode) << c.value;
    EXPECT_EQ(o.settings.background.strength, c.strength) << c.value;
    EXPECT_EQ(o.settings.background.path, c.path) << c.value;
  }
  // A number out of range and a strength that is no number get different messages, and any other
  // word is taken as a path, hence "does not exist" for the last.
  for (const auto& [value, said] : {std::pair{"blur:0", "from 1 to 100"},
                                    {"blur:101", "from 1 to 100"},
                                    {"blur:", "blur:N"},
                                    {"blur:soft", "blur:N"},
                                    {"", "blur[:STRENGTH]"},
                                    {"/no/such/room.jpg", "does not exist"}}) {
    CamOptions o;
    std::string error;
    EXPECT_FALSE(Parse({"--background", value}, &o, &error)) << value;
    EXPECT_NE(error.find("--background"), std::string::npos) << error;
    EXPECT_NE(error.find(said), std::string::npos) << value << ": " << error;
  }
}

}  // namespace
