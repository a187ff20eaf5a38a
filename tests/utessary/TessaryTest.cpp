// The media library on FFmpeg against clips the tests encode themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/KvxApi.h"
#include "components/utessary/MediaInput.h"
#include "components/utessary/MediaObject.h"
#include "compositing/FrameBuffer.h"
#include "platform/Utf16.h"
#include "platform/uQb.h"
#include "platform/uTessary.h"
#include "sources/MediaFileSource.h"
#include "tests/fakes/TestClock.h"
#include "tests/support/ClipWriter.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ProcessHelpers.h"

namespace {

// Runs the media library, and the callers built on it, over files that a global environment
// encodes once into a temporary folder. Frames carry a number in their picture, so a test asks for
// a time and reads back which frame came. Most tests open a file by name through the Media helper,
// which holds the handle and the creation result and releases the object at the end of its scope.
// The folder must be filled before the first test runs and is shared by them, so a test that needs
// a file of its own adds and removes it itself.
std::string g_dir;

std::string PathOf(const char* name) { return g_dir + "/" + name; }

std::u16string Path16(const std::string& utf8) {
  std::u16string out;
  Utf8ToUtf16(utf8, out);
  return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Without libx264 in the FFmpeg at hand the clips fall back to mpeg4, so the tests still run.
const char* VideoCodec() { return HasEncoder("libx264") ? "libx264" : "mpeg4"; }

// A BMP header that claims 9000 by 9000 pixels and carries almost no data.
std::string OversizedBmp() {
  std::string b(54, '\0');
  // Stores the value low byte first, as BMP fields are: 9000 is 0x2328 and becomes 28 23 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  // The size field says 54 + 64 = 118 bytes, which is what gets written; only the dimensions are
  // out of proportion. Pixels of 9000 by 9000 at 24 bits would take 27000 x 9000 = 243,000,000
  // bytes.
  put32(2, 54 + 64);
  put32(10, 54);
  put32(14, 40);
  put32(18, 9000);
  put32(22, 9000);
  b[26] = 1;
  b[28] = 24;
  b += std::string(64, '\x7f');
  return b;
}

// Prepares the shared files once per process. Its checks are fatal, and googletest runs no tests
// after a fatal failure in a global set-up, so one clip that cannot be encoded stops the whole
// program instead of causing scattered failures. The child process started for the memory limit
// test goes through this too and gets a folder of its own.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/kvx-media-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    g_dir = pattern;
    // After codec and container come the size, the frame rate as a fraction, the frame count and
    // the pixel aspect as a fraction. Here 50 frames at 25/1 make the 2000 ms that the tests below
    // rely on.
    ASSERT_TRUE(WriteClip(PathOf("v25.mp4"), {"mpeg4", "mp4", 160, 120, 25, 1, 50, 1, 1, 10, 0}));
    ASSERT_TRUE(
        WriteClip(PathOf("v2997.mkv"), {VideoCodec(), "matroska", 160, 120, 30000, 1001, 45, 1, 1, 12, 2}));
    ASSERT_TRUE(WriteClip(PathOf("reordered.mp4"), {VideoCodec(), "mp4", 160, 120, 25, 1, 60, 1, 1, 12, 2}));
    ASSERT_TRUE(WriteClip(PathOf("wide.mp4"), {"mpeg4", "mp4", 160, 120, 25, 1, 10, 2, 1, 10, 0}));
    ASSERT_TRUE(WriteClip(PathOf("wide169.mp4"), {"mpeg4", "mp4", 320, 180, 25, 1, 5, 1, 1, 10, 0}));
    ASSERT_TRUE(WriteClip(PathOf("mjpeg.avi"), {"mjpeg", "avi", 160, 120, 25, 1, 20, 1, 1, 1, 0}));
    ASSERT_TRUE(WritePicture(PathOf("still.png"), "png", 96, 64, 0xA5));
    ASSERT_TRUE(WritePicture(PathOf("still.bmp"), "bmp", 96, 64, 0x5A));
    ASSERT_TRUE(WritePicture(PathOf("still.jpg"), "mjpeg", 96, 64, 0x3C));
    // A video container with a single frame, which the library is expected to class as a still
    // image.
    ASSERT_TRUE(WriteClip(PathOf("one.avi"), {"mpeg4", "avi", 160, 120, 25, 1, 1, 1, 1, 10, 0}));
    ASSERT_TRUE(WriteAudioOnly(PathOf("tone.wav")));
    WriteBytes(PathOf("empty.mp4"), "");
    std::string garbage(20000, '\0');
    // A fixed formula in place of random bytes, so each run tests the same garbage.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    WriteBytes(PathOf("garbage.mp4"), garbage);
    const std::string mp4 = ReadBytes(PathOf("v25.mp4"));
    // The two cut files end differently. FFmpeg's mp4 writer puts the index at the end by default,
    // so a third of the file cannot be opened at all, while half of a Matroska file opens and
    // plays up to the cut.
    WriteBytes(PathOf("cut.mp4"), mp4.substr(0, mp4.size() / 3));
    const std::string mkv = ReadBytes(PathOf("v2997.mkv"));
    WriteBytes(PathOf("cut.mkv"), mkv.substr(0, mkv.size() / 2));
    WriteBytes(PathOf("huge.bmp"), OversizedBmp());
    WriteBytes(PathOf("three.jpg"), "\xff\xd8\xff");
    // A pair on either side of the limit for progressive JPEGs: the small one with few scans has
    // to open as a still, the large one with very many has to be refused.
    WriteFile(PathOf("progressive.jpg"), ManyScanJpeg(64, 64, 9));
    WriteFile(PathOf("many-scans.jpg"), ManyScanJpeg(512, 512, 2000));
    mkdir(PathOf("folder.mp4").c_str(), 0700);
  }
  void TearDown() override {
    // A folder left behind only costs space in /tmp.
    if (!g_dir.empty() && std::system(("rm -rf '" + g_dir + "'").c_str()) != 0) std::perror(g_dir.c_str());
  }
};

// The variable exists so that the registration runs during static initialisation, before
// googletest starts. Googletest takes ownership of the object, so nothing here deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// A media object for one test, released at the end.
class Media {
 public:
  // The size travels in one word, height in the upper 16 bits and width in the lower: 160 by 120
  // is 120 x 65536 + 160 = 7864480. Zero for both asks for the file's own size. Handle and result
  // are kept apart because an object can come with a result other than S_OK.
  explicit Media(const char* name, int32_t width = 0, int32_t height = 0) {
    path_ = Path16(PathOf(name));
    const uint32_t packed = (static_cast<uint32_t>(height) << 16) | static_cast<uint32_t>(width);
    handle = MINewCreateMediaObject(path_.c_str(), packed, kMediaOutputFormatBgrx, &result);
  }
  ~Media() {
    if (handle != 0) (void)MIReleaseMediaObject(handle);  // let go of either way
  }
  // The number shown at a position, -1 when no numbered frame came.
  int NumberAt(uint32_t ms, HRESULT* r = nullptr) {
    // The number is read from the library's own frame memory, so it has to happen before another
    // read on the same object.
    ImageDescriptor d{};
    const HRESULT got = MIGetVideoFrameData(handle, &d, ms);
    if (r != nullptr) *r = got;
    return got < 0 ? -1 : ReadFrameNumber(d);
  }
  MediaObject handle = 0;
  HRESULT result = E_FAIL;

 private:
  std::u16string path_;
};

// The middle of frame k, where no rounding can pick a neighbour.
uint32_t Mid(int k, double fps) { return static_cast<uint32_t>(std::floor((k + 0.5) * 1000.0 / fps)); }

// The media library opens files through the file opener, so both are installed before each test.
class TessaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRealTessary();
    InstallRealQb();
  }
};

TEST_F(TessaryTest, ClipFactsAndKinds) {
  struct Case {
    const char* name;
    int32_t video, image;
    int32_t durationMs;  // -1: not checked exactly
    double rate;
    int32_t width, height;
  };
  const Case cases[] = {
      {"v25.mp4", 1, 0, 2000, 25.0, 160, 120},
      {"v2997.mkv", 1, 0, -1, 30000.0 / 1001.0, 160, 120},
      {"mjpeg.avi", 1, 0, 800, 25.0, 160, 120},
      {"still.png", 0, 1, MediaObjectImpl::kStillImageDurationMs, 15.0, 96, 64},
      {"still.bmp", 0, 1, MediaObjectImpl::kStillImageDurationMs, 15.0, 96, 64},
      {"still.jpg", 0, 1, MediaObjectImpl::kStillImageDurationMs, 15.0, 96, 64},
      {"one.avi", 0, 1, MediaObjectImpl::kStillImageDurationMs, 15.0, 160, 120},
      {"progressive.jpg", 0, 1, MediaObjectImpl::kStillImageDurationMs, 15.0, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Media m(c.name);
    ASSERT_NE(m.handle, 0u);
    ASSERT_EQ(m.result, S_OK);
    int32_t flag = -1;
    EXPECT_EQ(MIIsVideo(m.handle, &flag, nullptr), S_OK);
    EXPECT_EQ(flag, c.video);
    EXPECT_EQ(MIIsImage(m.handle, &flag), S_OK);
    EXPECT_EQ(flag, c.image);
    int32_t duration = 0;
    EXPECT_EQ(MIGetDurations(m.handle, &duration, nullptr), S_OK);
    if (c.durationMs >= 0) {
      EXPECT_EQ(duration, c.durationMs);
    } else {
      // 45 frames at 30000/1001 per second last 1501.5 ms, and the integer expression gives 1501.
      // The tolerance is a little over one frame.
      EXPECT_NEAR(duration, 45 * 1001 / 30, 40);
    }
    double rate = 0;
    EXPECT_EQ(MIGetVideoFrameRate(m.handle, &rate), S_OK);
    EXPECT_NEAR(rate, c.rate, 1e-6);
    int32_t w = 0, h = 0;
    EXPECT_EQ(MIGetVideoFrameSize(m.handle, &w, &h), S_OK);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    MediaObjectInfo info{};
    // The caller states the size of its structure and the library checks it: 608 is accepted and
    // 600 refused. The file information call below works the other way round and fills in the size
    // itself.
    info.size = 608;
    ASSERT_EQ(MIGetMediaObjectInfo(m.handle, &info), S_OK);
    EXPECT_EQ(info.seekBlocked, c.video ? 0 : 1);
    info.size = 600;
    EXPECT_LT(MIGetMediaObjectInfo(m.handle, &info), 0);
    MediaFileInfo fileInfo{};
    EXPECT_EQ(MIGetMediaFileInfomation(Path16(PathOf(c.name)).c_str(), 0, &fileInfo), S_OK);
    EXPECT_EQ(fileInfo.size, 612);
  }
}

TEST_F(TessaryTest, FramesAtPositionsForwardBackwardAndFar) {
  struct Case {
    const char* name;
    double fps;
    int frames;
  };
  const Case cases[] = {{"v25.mp4", 25.0, 50},
                        {"v2997.mkv", 30000.0 / 1001.0, 45},
                        {"mjpeg.avi", 25.0, 20},
                        {"reordered.mp4", 25.0, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Media m(c.name, 160, 120);
    ASSERT_EQ(m.result, S_OK);
    // Steps ahead, repeats, steps back across keyframes and jumps far ahead.
    // Frames 23 and 47 lie just before keyframes, where reordered streams index keyframes
    // by decoding times that come before their presentation.
    const int order[] = {0, 0,  1,  2, 5,  11, 10, 3, 1, 0, c.frames - 1, c.frames / 2, c.frames - 2,
                         4, 35, 23, 0, 47, 46};
    for (int k : order) {
      // The list serves all clips, so numbers past the end of a short one are left out: mjpeg.avi
      // has 20 frames and skips 35, 23, 47 and 46.
      if (k >= c.frames) continue;
      EXPECT_EQ(m.NumberAt(Mid(k, c.fps)), k) << "frame " << k;
    }
    // A position exactly on a frame's start shows that frame; one before it, the previous.
    const uint32_t start7 = static_cast<uint32_t>(std::ceil(7 * 1000.0 / c.fps));
    EXPECT_EQ(m.NumberAt(start7), 7);
    EXPECT_EQ(m.NumberAt(start7 - 1), 6);
  }
}

TEST_F(TessaryTest, RunningPlaybackDecodesAheadAndSeeks) {
  Media m("v2997.mkv", 160, 120);
  ASSERT_EQ(m.result, S_OK);
  const double fps = 30000.0 / 1001.0;
  ASSERT_EQ(MISetVideoState(m.handle, 2, 0), S_OK);
  for (int k = 0; k < 30; ++k) ASSERT_EQ(m.NumberAt(Mid(k, fps)), k);
  // By now the reader has gone on to frame 29 and may have decoded further. Frames left over from
  // before the seek must not be handed out, so the numbers have to go on from exactly 5.
  ASSERT_EQ(MIVideoSeekTo(m.handle, static_cast<int32_t>(Mid(5, fps))), S_OK);
  for (int k = 5; k < 12; ++k) ASSERT_EQ(m.NumberAt(Mid(k, fps)), k);
  ASSERT_EQ(MISetVideoState(m.handle, 1, 0), S_OK);
  // Leaving state 2 must not lose the ability to jump: this goes from frame 11 straight to 40.
  EXPECT_EQ(m.NumberAt(Mid(40, fps)), 40);
  EXPECT_EQ(MISetVideoState(m.handle, 3, 0), E_INVALIDARG);
  EXPECT_EQ(MIVideoSeekTo(m.handle, -1), E_INVALIDARG);
}

TEST_F(TessaryTest, EndOfStreamAndOutputSize) {
  Media m("v25.mp4", 160, 120);
  ASSERT_EQ(m.result, S_OK);
  EXPECT_EQ(m.NumberAt(Mid(49, 25.0)), 49);
  HRESULT r = S_OK;
  // Frame 49 covers 1960 to 2000 ms, so 2000 is the first position past the clip and gives the
  // end-of-stream code. Far beyond it the test asks only for a failure.
  m.NumberAt(2000, &r);
  EXPECT_EQ(r, kMediaEndOfStream);
  m.NumberAt(60000, &r);
  EXPECT_LT(r, 0);
  // A new output size takes effect at once and the stream finds its place again.
  ASSERT_EQ(MIInitializeVideoStream(m.handle, 64, 48, 8), S_OK);
  ImageDescriptor d{};
  ASSERT_EQ(MIGetVideoFrameData(m.handle, &d, Mid(30, 25.0)), S_OK);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  ASSERT_NE(d.pixelHeader, nullptr);
  // 64 x 4 = 256 is already a multiple of 64, so this width has no row padding and the stride can
  // be compared exactly. A width of 682 needs 2728 bytes and gets a longer row.
  EXPECT_EQ(d.pixelHeader->stride, 64 * 4);
  EXPECT_EQ(d.pixelHeader->bytesPerPixel, 4);
  EXPECT_EQ(d.pixelHeader->rowOrderTag, kBottomUpTag);
  EXPECT_EQ(d.formatTag, kBottomUpTag);
  EXPECT_EQ(d.layoutFlag, 0);
  EXPECT_EQ(ReadFrameNumber(d), 30);
  // A zero dimension, an output format other than 8 and a size of 40 billion bytes are each
  // refused as bad arguments.
  EXPECT_EQ(MIInitializeVideoStream(m.handle, 0, 48, 8), E_INVALIDARG);
  EXPECT_EQ(MIInitializeVideoStream(m.handle, 64, 48, 7), E_INVALIDARG);
  EXPECT_EQ(MIInitializeVideoStream(m.handle, 100000, 100000, 8), E_INVALIDARG);
}

TEST_F(TessaryTest, DisplayAspectIsTheFilesWhateverTheOutputSize) {
  // The display size carries the file's shape (its pixels' aspect applied) on the output's
  // height, so that the compositor fits a picture decoded at another shape instead of
  // stretching it.
  struct Case {
    const char* name;
    int32_t width, height;  // the output size
    int32_t displayWidth;   // on the output's height
  };
  // The expected width is the output height times the file's shape, rounded to the nearest pixel:
  // 240 x 16 / 9 = 426.7 gives 427, and 48 x 16 / 9 = 85.3 gives 85. For wide.mp4 the shape is 160
  // x 2 to 120, so a height of 240 gives 640.
  const Case cases[] = {
      {"wide.mp4", 160, 120, 320},  // 4:3 pixels twice as wide: 8:3
      {"wide.mp4", 320, 240, 640},    {"v25.mp4", 160, 120, 160},
      {"v25.mp4", 320, 180, 240},      // 4:3 decoded at 16:9
      {"wide169.mp4", 320, 240, 427},  // 16:9 decoded at 4:3
      {"wide169.mp4", 64, 48, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Media m(c.name, c.width, c.height);
    ASSERT_EQ(m.result, S_OK);
    ImageDescriptor d{};
    ASSERT_EQ(MIGetVideoFrameData(m.handle, &d, 0), S_OK);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.displayWidth, c.displayWidth);
    EXPECT_EQ(d.displayHeight, c.height);
  }
}

// Every row of a converted frame is padded for the blocks libswscale writes, and each frame
// ends in front of a guard page: a conversion that wrote past its frame would fault here, in
// any build, instead of corrupting the heap unseen.
TEST_F(TessaryTest, FramesConvertAtOddSizesWithinTheirMemory) {
  std::vector<std::pair<int32_t, int32_t>> sizes = {{682, 512}, {602, 451}, {150, 112},  {170, 127},
                                                    {321, 241}, {639, 479}, {1279, 719}, {1, 1},
                                                    {999, 3},   {2, 1000}};
  // A row block of 64 bytes holds 16 pixels, so widths 1 to 48 meet each remainder three times.
  // The heights run from 9 to 13.
  for (int32_t w = 1; w <= 48; ++w) sizes.emplace_back(w, 9 + w % 5);
  for (const char* name : {"v25.mp4", "mjpeg.avi", "still.png"}) {
    Media m(name, 64, 48);
    ASSERT_EQ(m.result, S_OK) << name;
    int k = 0;
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(w) + "x" + std::to_string(h));
      ASSERT_EQ(MIInitializeVideoStream(m.handle, w, h, kMediaOutputFormatBgrx), S_OK);
      ImageDescriptor d{};
      const bool still = std::string(name) == "still.png";
      // The position wraps after 20 because mjpeg.avi has no more frames; v25.mp4 wraps with it,
      // which also makes it step back from 19 to 0.
      const int frame = still ? 0 : k++ % 20;
      ASSERT_EQ(MIGetVideoFrameData(m.handle, &d, Mid(frame, 25.0)), S_OK);
      ASSERT_NE(d.pixelHeader, nullptr);
      EXPECT_EQ(d.pixelHeader->width, w);
      EXPECT_EQ(d.pixelHeader->stride % 64, 0);
      EXPECT_GE(d.pixelHeader->stride, w * 4);
      // Smaller pictures are checked for their layout and memory alone, not for a number.
      if (w >= 16 && h >= 8) {
        EXPECT_EQ(ReadFrameNumber(d), still ? 0xA5 : frame);
      }
    }
  }
}

TEST_F(TessaryTest, TheFrameHandedOutOutlivesASizeChange) {
  // A paused clip is redrawn from the frame it handed out last, after a new size was asked
  // for: that frame's memory must still be there, until another frame takes its place.
  for (const char* name : {"v25.mp4", "still.png"}) {
    SCOPED_TRACE(name);
    Media m(name, 160, 120);
    ImageDescriptor d{};
    ASSERT_EQ(MIGetVideoFrameData(m.handle, &d, Mid(3, 25.0)), S_OK);
    const int shown = ReadFrameNumber(d);
    ASSERT_EQ(MIInitializeVideoStream(m.handle, 320, 240, kMediaOutputFormatBgrx), S_OK);
    ASSERT_NE(d.pixelHeader, nullptr);
    EXPECT_EQ(d.pixelHeader->width, 160);
    uint32_t sum = 0;
    const uint8_t* pixels = d.pixelHeader->pixels;
    // Touches each byte of the old picture, padding included, so memory released by the size
    // change would show here. The sum is checked afterwards, which keeps the reads from being
    // dropped as unused.
    for (size_t i = 0; i < static_cast<size_t>(d.pixelHeader->stride) * 120; ++i) sum += pixels[i];
    EXPECT_GT(sum, 0u);
    EXPECT_EQ(ReadFrameNumber(d), shown);
    // This read ends the life of the old frame. The descriptor now describes the 320 by 240
    // picture, and pointers saved from before must not be used any more.
    ASSERT_EQ(MIGetVideoFrameData(m.handle, &d, Mid(4, 25.0)), S_OK);
    EXPECT_EQ(d.pixelHeader->width, 320);
  }
}

TEST_F(TessaryTest, TheScalerIsBuiltOncePerSourceFormatAndSize) {
  // Each clip's decoder gives one pixel format (mjpeg's is full-range YUV, which libswscale
  // stores under another name): steady reads keep their scaler. At the clip's own size its
  // 4:2:0 frames are converted without one.
  for (const char* name : {"v25.mp4", "mjpeg.avi", "v2997.mkv"}) {
    SCOPED_TRACE(name);
    HRESULT result = E_FAIL;
    const std::u16string path = Path16(PathOf(name));
    // The object is created directly because the count of scaler builds is asked of the object
    // itself. The output of 64 by 48 differs from the clips' 160 by 120, so a scaler is needed
    // from the first frame.
    std::unique_ptr<MediaObjectImpl> object =
        MediaObjectImpl::Create(path.c_str(), (48u << 16) | 64u, nullptr, false, &result);
    ASSERT_NE(object, nullptr);
    ImageDescriptor d{};
    for (int k = 0; k < 15; ++k) ASSERT_EQ(object->FrameData(&d, Mid(k, 25.0)), S_OK);
    EXPECT_EQ(object->ScalerBuilds(), 1);
    ASSERT_EQ(object->InitializeStream(96, 72), S_OK);
    // The reads go on to frame 19 at most, the last of mjpeg.avi. Positions use 25 fps even for
    // the 29.97 clip, since only the builds are counted and not the frame numbers.
    for (int k = 15; k < 18; ++k) ASSERT_EQ(object->FrameData(&d, Mid(k, 25.0)), S_OK);
    EXPECT_EQ(object->ScalerBuilds(), 2);
    ASSERT_EQ(object->InitializeStream(160, 120), S_OK);
    for (int k = 18; k < 20; ++k) ASSERT_EQ(object->FrameData(&d, Mid(k, 25.0)), S_OK);
    // Going to the clip's own size may cost mjpeg.avi a third build, while the other two must stay
    // at 2.
    EXPECT_LE(object->ScalerBuilds(), 3);
    if (std::string(name) != "mjpeg.avi") {
      EXPECT_EQ(object->ScalerBuilds(), 2) << "4:2:0 at its own size";
    }
  }
}

TEST_F(TessaryTest, StillImagesShowTheirPictureAtAnyPositionAndSize) {
  struct Case {
    const char* name;
    int number;
  };
  for (const Case& c : {Case{"still.png", 0xA5}, Case{"still.bmp", 0x5A}, Case{"still.jpg", 0x3C}}) {
    SCOPED_TRACE(c.name);
    Media m(c.name);
    EXPECT_EQ(m.NumberAt(0), c.number);
    // Far past the end of the test clips, where a video read fails; a still gives the same
    // picture.
    EXPECT_EQ(m.NumberAt(123456), c.number);
    ASSERT_EQ(MIInitializeVideoStream(m.handle, 320, 240, 8), S_OK);
    ImageDescriptor d{};
    ASSERT_EQ(MIGetVideoFrameData(m.handle, &d, 0), S_OK);
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(ReadFrameNumber(d), c.number);
  }
}

TEST_F(TessaryTest, AudioOnlyGivesAnObjectThatIsNeitherVideoNorImage) {
  Media m("tone.wav");
  ASSERT_NE(m.handle, 0u);
  // The object exists although the result is not S_OK, so a caller has to release it whatever the
  // result says. Frame reads on it fail.
  EXPECT_EQ(m.result, kMediaNoVideo);
  int32_t flag = -1;
  EXPECT_EQ(MIIsVideo(m.handle, &flag, nullptr), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(MIIsImage(m.handle, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_LT(m.NumberAt(0), 0);
  MediaFileInfo info{};
  EXPECT_LT(MIGetMediaFileInfomation(Path16(PathOf("tone.wav")).c_str(), 0, &info), 0);
}

TEST_F(TessaryTest, BadFilesAreRefused) {
  for (const char* name :
       {"missing.mp4", "folder.mp4", "empty.mp4", "garbage.mp4", "cut.mp4", "huge.bmp", "many-scans.jpg"}) {
    SCOPED_TRACE(name);
    Media m(name);
    EXPECT_EQ(m.handle, 0u);
    EXPECT_LT(m.result, 0);
    MediaFileInfo info{};
    EXPECT_LT(MIGetMediaFileInfomation(Path16(PathOf(name)).c_str(), 0, &info), 0);
  }
  // Calls on handles that do not exist, and null arguments.
  int32_t flag = 0;
  double rate = 0;
  ImageDescriptor d{};
  EXPECT_LT(MIIsVideo(12345, &flag, nullptr), 0);
  EXPECT_LT(MIGetVideoFrameRate(0, &rate), 0);
  EXPECT_LT(MIGetVideoFrameData(0, &d, 0), 0);
  EXPECT_LT(MIReleaseMediaObject(12345), 0);
  // Starts as success, so the check below proves that the failure was written even though no
  // object was made.
  HRESULT r = S_OK;
  EXPECT_EQ(MINewCreateMediaObject(nullptr, 0, 8, &r), 0u);
  EXPECT_LT(r, 0);
}

// Each refusal names its own cause: a stream of no known size is not a large one.
TEST_F(TessaryTest, RefusalsSayTheirCause) {
  const std::pair<const char*, HRESULT> cases[] = {
      {"three.jpg", kMediaNoPictureSize},
      {"huge.bmp", kMediaTooLarge},
      {"garbage.mp4", kMediaUnsupported},
  };
  for (const auto& [name, expected] : cases) {
    Media m(name);
    EXPECT_EQ(m.result, expected) << name;
  }
}

// Run alone in a fresh process by the test below: no memory kept from earlier tests, so the
// frames of a clip played at a large size need memory the limit does not leave (the clip's
// small frames decode on the calling thread, in little memory).
TEST_F(TessaryTest, DISABLED_UnderAnAddressSpaceLimit) {
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
  std::fclose(statm);
  // The first field of statm is the process's address space in pages, so the limit leaves 1 MiB
  // beyond what is in use. One 1920 by 1080 frame at 4 bytes a pixel already needs 8,294,400
  // bytes.
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
  // Hard and soft limit are both lowered, which an ordinary process cannot undo; this is why the
  // test must not share a process with others.
  const rlimit rl{limit, limit};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &rl), 0);
  Media m("v25.mp4", 1920, 1080);
  EXPECT_EQ(m.result, E_OUTOFMEMORY);
}

// A process out of address space (ulimit -v) is not looking at a file it cannot play.
TEST_F(TessaryTest, NoMemoryIsSaidAsSuchNotAsAFileItCannotPlay) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory cannot live under an address-space limit";
#endif
  int status = -1;
  // The path names this process by its number because /proc/self would mean whichever process runs
  // the command. The filter repeats the test's name and has to follow it when it is renamed, or
  // the child runs nothing.
  const std::string out = RunCommand("/proc/" + std::to_string(getpid()) +
                                         "/exe --gtest_also_run_disabled_tests "
                                         "--gtest_filter=TessaryTest.DISABLED_UnderAnAddressSpaceLimit 2>&1",
                                     &status);
  EXPECT_EQ(status, 0) << out;
}

TEST_F(TessaryTest, FileThatBreaksInTheMiddleEndsItsStream) {
  Media m("cut.mkv", 160, 120);
  ASSERT_NE(m.handle, 0u);
  ASSERT_EQ(m.result, S_OK);
  const double fps = 30000.0 / 1001.0;
  EXPECT_EQ(m.NumberAt(Mid(2, fps)), 2);
  HRESULT r = S_OK;
  int last = -1;
  // Reads on until the first failure. Until then each frame must be the right one, and the failure
  // must come before frame 44, the last of the whole clip.
  for (int k = 3; k < 45 && r >= 0; ++k) {
    const int n = m.NumberAt(Mid(k, fps), &r);
    if (r >= 0) {
      EXPECT_EQ(n, k);
      last = n;
    }
  }
  EXPECT_LT(r, 0);
  EXPECT_LT(last, 44);
}

TEST_F(TessaryTest, FrameRateQueriesOnAnotherThreadWhileReading) {
  Media m("v25.mp4", 160, 120);
  ASSERT_EQ(MISetVideoState(m.handle, 2, 0), S_OK);
  std::atomic<bool> done{false};
  std::thread host([&] {
    while (!done.load()) {
      double rate = 0;
      EXPECT_EQ(MIGetVideoFrameRate(m.handle, &rate), S_OK);
      EXPECT_EQ(rate, 25.0);
    }
  });
  for (int round = 0; round < 2; ++round) {
    // Every second frame is read, and the second round jumps back from 48 to 0 while the other
    // thread keeps asking. These checks must not be fatal ones: returning before the join would
    // destroy a running thread, which ends the program.
    for (int k = 0; k < 50; k += 2) EXPECT_EQ(m.NumberAt(Mid(k, 25.0)), k);
  }
  done.store(true);
  host.join();
}

// The file-open callback counts its calls and opens through the file opener.
std::atomic<int> g_callbackCalls{0};
// The path arrives as an integer holding the address of UTF-16 text, and the opener's result goes
// back unchanged.
intptr_t CountingOpen(uintptr_t pathAddress, uintptr_t) {
  ++g_callbackCalls;
  return QbOpenFile(reinterpret_cast<const char16_t*>(pathAddress), 0, 0);
}

TEST_F(TessaryTest, InitialisationsAreCountedAndTheCallbackOpensFiles) {
  MediaInitRecord record{};
  record.size = 20;
  record.fileOpen = CountingOpen;
  // Two initialisations need two releases. The callback count goes to 1 after the first open, to 2
  // after one release, and stays at 2 once the second release has switched the callback off. The
  // refused null record does not count.
  ASSERT_EQ(MIInitialize(&record), S_OK);
  ASSERT_EQ(MIInitialize(&record), S_OK);
  EXPECT_EQ(MIInitialize(nullptr), E_POINTER);
  g_callbackCalls = 0;
  {
    Media m("v25.mp4");
    EXPECT_EQ(m.result, S_OK);
  }
  EXPECT_EQ(g_callbackCalls.load(), 1);
  EXPECT_EQ(MIUnInitialize(), S_OK);
  { Media m("v25.mp4"); }
  EXPECT_EQ(g_callbackCalls.load(), 2);  // still initialised once
  EXPECT_EQ(MIUnInitialize(), S_OK);
  {
    Media m("v25.mp4");
    EXPECT_EQ(m.result, S_OK);
  }
  EXPECT_EQ(g_callbackCalls.load(), 2);  // the file opener directly
  // A third release finds nothing to undo. The count is process-wide, so the test has to end at
  // zero or later tests would open their files through this callback.
  EXPECT_EQ(MIUnInitialize(), S_FALSE);
}

TEST_F(TessaryTest, IsMediaSupportAnswersOneOrZero) {
  struct Case {
    const char* name;
    int32_t expected;
  };
  const Case cases[] = {{"v25.mp4", 1},   {"still.png", 1},  {"tone.wav", 0}, {"garbage.mp4", 0},
                        {"empty.mp4", 0}, {"folder.mp4", 0}, {"missing", 0},  {"huge.bmp", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(KVX_IsMediaSupport(Path16(PathOf(c.name)).c_str()), c.expected) << c.name;
  EXPECT_EQ(KVX_IsMediaSupport(nullptr), 0);
  // Fills the whole capacity without a terminator; the answer must be reached without looking for
  // one beyond it.
  std::vector<char16_t> unterminated(kSourcePathCapacity, u'a');
  EXPECT_EQ(KVX_IsMediaSupport(unterminated.data()), 0);
}

TEST_F(TessaryTest, AFifoIsNeitherSupportedNorOpenedAndNeverBlocks) {
  const std::string fifo = PathOf("pipe.mp4");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string path = Path16(fifo);
  // Opening a FIFO for reading normally waits for a writer, so the calls run on another thread.
  // The future's destructor waits for that thread as well, which is why a blocked task has to be
  // let go before the test can return.
  auto answered = std::async(std::launch::async, [&] {
    HRESULT result = S_OK;
    const MediaObject object = MINewCreateMediaObject(path.c_str(), 0, kMediaOutputFormatBgrx, &result);
    if (object != 0) (void)MIReleaseMediaObject(object);  // let go of either way
    return std::make_pair(KVX_IsMediaSupport(path.c_str()), object != 0 || result >= 0);
  });
  if (answered.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Blocked on the FIFO: writers let it go (one per open), so the test fails instead of hanging.
    ADD_FAILURE() << "a FIFO blocked the media library";
    for (int i = 0; i < 3 && answered.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready;
         ++i) {
      // With O_NONBLOCK this open succeeds only while a reader has the FIFO open and otherwise
      // fails at once, so the rescue cannot block in turn.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
  } else {
    const auto [supported, opened] = answered.get();
    EXPECT_EQ(supported, 0);
    EXPECT_FALSE(opened);
  }
  unlink(fifo.c_str());
}

TEST_F(TessaryTest, MediaFileSourcePlaysARealClip) {
  TestClock clock(1000);
  SourceDescriptor d{};
  const std::u16string path = Path16(PathOf("v25.mp4"));
  // Strictly shorter than the capacity, because the copy below brings no terminator; the zeroed
  // descriptor supplies it.
  ASSERT_LT(path.size(), kSourcePathCapacity);
  std::copy(path.begin(), path.end(), d.path);
  HRESULT status = E_FAIL;
  MediaFileSource source(&d, nullptr, 320, 240, &status);
  FrameBuffer frames;
  ASSERT_EQ(source.Open(&frames), S_OK);
  EXPECT_EQ(source.GetKind(), kSourceMediaFile);
  EXPECT_EQ(source.GetFrameRate(), 25.0);
  int32_t w = 320, h = 240;
  ASSERT_EQ(source.SetOutputSize(&w, &h), S_OK);
  ASSERT_EQ(source.Run(), S_OK);
  // Moves the clock 500 ms on from Run, into frame 12, which covers 480 to 520 ms.
  clock.Advance(Mid(12, 25.0));
  ASSERT_EQ(source.ReadFrame(&frames), S_OK);
  EXPECT_EQ(ReadFrameNumber(*frames.imageDescriptor), 12);
  EXPECT_EQ(frames.imageDescriptor->width, 320);
  // After the seek to 1620 ms the clock stands still, so the next read gives frame 40. Another
  // 2000 ms lead to 3620, past the clip's end.
  ASSERT_EQ(source.Seek(Mid(40, 25.0)), S_OK);
  ASSERT_EQ(source.ReadFrame(&frames), S_OK);
  EXPECT_EQ(ReadFrameNumber(*frames.imageDescriptor), 40);
  clock.Advance(2000);
  EXPECT_EQ(source.ReadFrame(&frames), E_FAIL);
  EXPECT_EQ(source.Close(), S_OK);
  // Puts the descriptor back on the buffer's own header now that the source is closed, so it no
  // longer depends on what ReadFrame left there.
  frames.imageDescriptor->pixelHeader = &frames.pixelHeader;
}

}  // namespace
