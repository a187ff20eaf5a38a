// The factory's rule: which kinds it builds, and that a failed construction is destroyed.
#include <gtest/gtest.h>

#include <memory>

#include "sources/VideoSource.h"
#include "tests/fakes/FakeDravCore.h"

namespace {

TEST(CreateVideoSourceTest, KindsItDoesNotHandleYieldNullAndConstructNothing) {
  FakeDravCore fake;
  SourceDescriptor d{};
  for (int32_t kind : {3, -1, 100}) {
    EXPECT_EQ(CreateVideoSource(&kind, &d, 320, 240, nullptr), nullptr) << kind;
  }
  EXPECT_EQ(CreateVideoSource(nullptr, &d, 320, 240, nullptr), nullptr);
  EXPECT_EQ(fake.created, 0);
}

TEST(CreateVideoSourceTest, BuildsAPictureSourceForKindTwo) {
  FakeDravCore fake;
  SourceDescriptor d{};
  const int32_t kind = kSourceStillImage;
  std::unique_ptr<VideoSource> source(CreateVideoSource(&kind, &d, 320, 240, nullptr));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetKind(), kSourceStillImage);
  EXPECT_EQ(fake.created, 1);
}

TEST(CreateVideoSourceTest, BuildsACaptureDeviceSourceForKindZeroAtTheWantedSize) {
  SourceDescriptor d{};
  const int32_t kind = kSourceCaptureDevice;
  const HostWindow window = 0x42;
  std::unique_ptr<VideoSource> source(CreateVideoSource(&kind, &d, 640, 480, &window));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetKind(), kSourceCaptureDevice);
  EXPECT_EQ(source->GetFrameRate(), 30.0);  // before it is opened
}

TEST(CreateVideoSourceTest, BuildsAMediaFileSourceForKindOne) {
  SourceDescriptor d{};
  const int32_t kind = kSourceMediaFile;
  std::unique_ptr<VideoSource> source(CreateVideoSource(&kind, &d, 320, 240, nullptr));
  ASSERT_NE(source, nullptr);
  int32_t w = 320, h = 240;
  EXPECT_EQ(source->SetOutputSize(&w, &h), S_OK);  // the wanted size: nothing to do
  EXPECT_EQ(source->Stop(), S_FALSE);              // no media object yet
}

TEST(CreateVideoSourceTest, APictureSourceWithoutAComponentObjectIsDestroyedInside) {
  FakeDravCore fake;
  fake.giveObject = false;
  SourceDescriptor d{};
  const int32_t kind = kSourceStillImage;
  EXPECT_EQ(CreateVideoSource(&kind, &d, 320, 240, nullptr), nullptr);
  EXPECT_EQ(fake.released, 0);  // nothing was given, nothing to release
  // No picture component at all: the same answer.
  ScopedComponent<DravCoreApi> none(nullptr);
  EXPECT_EQ(CreateVideoSource(&kind, &d, 320, 240, nullptr), nullptr);
}

}  // namespace
