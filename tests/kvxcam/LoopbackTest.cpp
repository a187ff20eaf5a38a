// kvxcam --v4l2: a device that is not a loopback device is refused in words; a v4l2loopback
// device, where this machine has one, gets the camera's frames.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "tests/kvxcam/KvxCamProcess.h"
#include "tests/support/LoopbackDevice.h"

namespace {

// The two paths fail at different steps: /dev/null opens but doesn't answer as a video device,
// while the other can't be opened at all. --seconds ends the run should a device be accepted.
TEST(LoopbackTest, ADeviceThatIsNoLoopbackDeviceIsRefusedInWords) {
  for (const auto& [device, said] : {std::pair{"/dev/null", "is not a V4L2 device"},
                                     std::pair{"/nonexistent/video9", "cannot open /nonexistent/video9"}}) {
    const RunResult r = RunKvxCam({"--v4l2", device, "--seconds", "5"}, {});
    EXPECT_EQ(r.status, 1) << device;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  }
}

TEST(LoopbackTest, FeedsAV4l2LoopbackDevice) {
  const std::string device = LoopbackDevice();
  if (device.empty()) {
    GTEST_SKIP() << "no v4l2loopback device here; load one with "
                    "'modprobe v4l2loopback exclusive_caps=1 card_label=Pellucam' to run this test";
  }
  KvxCamProcess cam({"--device", "0", "--v4l2", device, "--v4l2-size", "320x240"},
                    {{"NIMBREL_TEST_PATTERN", "1"}}, false);
  // Gives the program time to open the device and set its format before the reader asks for it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int fd = open(device.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Asks for the format in force without setting one, so the size can only be the one --v4l2-size
  // asked for.
  ASSERT_EQ(ioctl(fd, VIDIOC_G_FMT, &format), 0);
  EXPECT_EQ(format.fmt.pix.width, 320u);
  EXPECT_EQ(format.fmt.pix.height, 240u);
  std::vector<uint8_t> frame(format.fmt.pix.sizeimage);
  // `sizeimage` is the size of one whole frame, and the descriptor is blocking, so the read waits
  // until a frame is there.
  EXPECT_EQ(::read(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  close(fd);
  EXPECT_EQ(cam.Interrupt(), 0);
}

}  // namespace
