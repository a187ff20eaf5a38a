// The host's side roads of the frame: the preview it renders with its own effect, and the
// snapshot. Neither may make the worker wait on the host's code.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/engine/EngineTestSupport.h"

namespace {

class PreviewSnapshotTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine = Start();
    ASSERT_NE(engine, nullptr);
  }
  VideoEngine* engine = nullptr;
};

}  // namespace

TEST_F(PreviewSnapshotTest, PreviewSizesBeyondTheFrameLimitsAreRefusedWithNothingAllocated) {
  struct Case {
    int32_t width, height;
    HRESULT expected;
  };
  const Case cases[] = {
      {100000, 4096, E_FAIL},  // 1.6 GB a buffer
      {16385, 1, E_FAIL},     {1, 16385, E_FAIL},   {7681, 4320, E_FAIL},  // past 8K's pixel count
      {-1, 120, E_FAIL},      {160, -1, E_FAIL},    {INT32_MIN, INT32_MIN, E_FAIL},
      {16384, 1, S_OK},       {1920, 1080, S_OK},   {0, 0, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_EQ(KVX_BeginPreview(160, 120), S_OK);
    const uint8_t* before = engine->previewImage.pixelHeader.pixels;
    EXPECT_EQ(KVX_BeginPreview(c.width, c.height), c.expected);
    if (c.expected < 0) {
      // Refused: both buffers keep the preview that was on.
      EXPECT_EQ(engine->previewImage.pixelHeader.pixels, before);
      EXPECT_EQ(engine->previewImage.pixelHeader.width, 160);
      EXPECT_EQ(engine->previewCopy.pixelHeader.width, 160);
    } else {
      EXPECT_EQ(engine->previewImage.pixelHeader.width, c.width);
      EXPECT_EQ(engine->previewCopy.pixelHeader.height, c.height);
    }
  }
  EXPECT_EQ(KVX_EndPreview(), S_OK);
}
