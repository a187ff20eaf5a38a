// The capture proxy on a scripted V4L2 device: enumeration, modes, streaming and conversion,
// refusals and a device that vanishes, with every descriptor and mapping accounted for.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/nimbrel/DeviceArea.h"
#include "compositing/FrameBuffer.h"
#include "platform/Nimbrel.h"
#include "sources/CaptureDeviceSource.h"
#include "tests/fakes/FakeV4l2.h"
#include "tests/nimbrel/ProxyTestSupport.h"

namespace {

// The tests script cameras as FakeV4l2Node records, hand them to a fake kernel and drive the proxy
// through the Nimbrel calls, then compare the answers with what the fake recorded: last format and
// interval, frames delivered, descriptors and mappings still held. Scripted frames differ between
// top and bottom half, so one byte from each end of the output shows both the conversion and the
// row order. Streaming goes from released through opened and configured to running, with size and
// rate chosen while opened. The last two tests put CaptureDeviceSource on top of the same proxy.
constexpr const char* kCam = kProxyTestCamera;

// Two pixels share four bytes (Y, U, Y, V), so x steps by two and w must be even. Chroma 128 is
// neutral and leaves pure grey. At 320 x 240 the frame takes 153600 bytes, and rows 0 to 119 get
// topY.
std::vector<uint8_t> Yuyv(uint32_t w, uint32_t h, uint8_t topY, uint8_t bottomY) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += 2) {
      uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 2];
      const uint8_t luma = y < h / 2 ? topY : bottomY;
      p[0] = luma;
      p[1] = 128;
      p[2] = luma;
      p[3] = 128;
    }
  }
  return f;
}

// A full-size luma plane is followed by interleaved chroma at half height. The whole buffer starts
// at 128, so the chroma is already neutral and only the luma rows are written. At 64 x 48 that is
// 3072 bytes of luma and 1536 of chroma.
std::vector<uint8_t> Nv12(uint32_t w, uint32_t h, uint8_t topY, uint8_t bottomY) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2, 128);
  for (uint32_t y = 0; y < h; ++y) std::memset(&f[static_cast<size_t>(y) * w], y < h / 2 ? topY : bottomY, w);
  return f;
}

// A JPEG whose top half is red and bottom half blue.
std::vector<uint8_t> Jpeg(int w, int h) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
      // Bytes go in B, G, R order: the top half is 0, 0, 255 and the bottom half 255, 0, 0.
      p[0] = y < h / 2 ? 0 : 255;
      p[1] = 0;
      p[2] = y < h / 2 ? 255 : 0;
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output itself, which is why it is
  // copied and then released with tjFree. 4:2:2 halves the chroma only across the width, so
  // subsampling does not mix red and blue rows at the middle.
  EXPECT_EQ(tjCompress2(tj, bgr.data(), w, w * 3, h, TJPF_BGR, &out, &size, TJSAMP_422, 95, 0), 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// The base camera; tests copy it and change only the fields they are about.
FakeV4l2Node YuyvCamera() {
  FakeV4l2Node n;
  n.path = kCam;
  n.card = "Desk Camera";
  // Five modes have to come out as three sizes: 640x480 is offered in two formats but listed once,
  // and the 0x0 entry must be dropped.
  n.modes = {{V4L2_PIX_FMT_YUYV, 640, 480, {{1, 30}}},
             {V4L2_PIX_FMT_YUYV, 320, 240, {{1, 30}, {1, 15}}},
             {V4L2_PIX_FMT_YUYV, 0, 0, {{1, 30}}},
             {V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 30}}},
             {V4L2_PIX_FMT_MJPEG, 640, 480, {{1, 30}}}};
  // The only scripted frame is 320x240, so a test that reads it must select that size first; the
  // device opens at 640x480.
  n.frames = {Yuyv(320, 240, 235, 16)};
  return n;
}

// The first call, without a buffer, only asks for the number; n then goes back in as the capacity
// of the second call.
std::vector<NimbrelFrameSize> Sizes(const SourceDescriptor* dev) {
  uint32_t n = 0;
  EXPECT_EQ(NimbrelListPropertyValues(dev, kPropFrameSize, &n, nullptr), S_OK);
  std::vector<NimbrelFrameSize> sizes(n);
  EXPECT_EQ(NimbrelListPropertyValues(dev, kPropFrameSize, &n, sizes.data()), S_OK);
  return sizes;
}

// Rates belong to the size chosen at that moment, so the answer changes after SetSize.
std::vector<double> Rates(const SourceDescriptor* dev) {
  uint32_t n = 0;
  EXPECT_EQ(NimbrelListPropertyValues(dev, kPropFrameRate, &n, nullptr), S_OK);
  std::vector<double> rates(n);
  EXPECT_EQ(NimbrelListPropertyValues(dev, kPropFrameRate, &n, rates.data()), S_OK);
  return rates;
}

class V4l2ProxyTest : public V4l2ProxyFixture {
 protected:
  // Reads one frame into a buffer of its size; the record and the pixels.
  HRESULT Read(std::vector<uint8_t>& pixels, VideoFormatRecord& record) {
    // Goes in as the capacity in bytes. What the proxy writes back is dropped here, so tests about
    // the needed size call NimbrelReadData themselves.
    uint32_t count = static_cast<uint32_t>(pixels.size());
    return NimbrelReadData(&dev, kDataCurrentFrame, &record, pixels.data(), &count);
  }
};

// ---- Enumeration -------------------------------------------------------------------------

TEST_F(V4l2ProxyTest, EnumerationListsCaptureNodesThenTheTestPattern) {
  kernel.Add(YuyvCamera());
  // This node has no video capture capability and must be left out, like the H.264 one below. Of
  // four nodes, video0 and video3 remain.
  FakeV4l2Node meta;
  meta.path = "/dev/video1";
  meta.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  kernel.Add(meta);
  FakeV4l2Node h264 = YuyvCamera();  // captures, but nothing the proxy converts
  h264.path = "/dev/video2";
  h264.modes = {{V4L2_PIX_FMT_H264, 640, 480, {{1, 30}}}};
  kernel.Add(h264);
  FakeV4l2Node jpeg = YuyvCamera();
  jpeg.path = "/dev/video3";
  jpeg.card = "Room Camera";
  kernel.Add(jpeg);

  // A count of 0 with no list is a question for the number of devices, not an error.
  DeviceEnumRecord record{};
  record.count = 0;
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, 0), S_OK);
  EXPECT_EQ(record.count, 2);

  setenv("NIMBREL_TEST_PATTERN", "1", 1);
  std::vector<SourceDescriptor> list(4);
  // The filler tells written bytes from untouched ones: inside a filled entry the unused fields
  // must read 0, while the fourth entry must keep 0xEE.
  std::memset(list.data(), 0xEE, list.size() * sizeof(SourceDescriptor));
  record.count = 4;
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, reinterpret_cast<uintptr_t>(list.data())), S_OK);
  ASSERT_EQ(record.count, 3);
  auto area = [&](int i) {
    NimbrelDeviceArea a;
    // The area is raw bytes inside the descriptor, so it is copied into a real NimbrelDeviceArea
    // before its fields are read.
    std::memcpy(&a, list[i].deviceArea, sizeof a);
    return a;
  };
  EXPECT_EQ(std::u16string(area(0).devicePath), u"/dev/video0");
  EXPECT_EQ(std::u16string(area(0).deviceName), u"Desk Camera");
  EXPECT_EQ(std::u16string(area(1).devicePath), u"/dev/video3");
  EXPECT_EQ(std::u16string(area(1).deviceName), u"Room Camera");
  EXPECT_EQ(std::u16string(area(2).devicePath), kNimbrelTestPatternPath);
  EXPECT_EQ(list[0].path[0], u'\0');
  EXPECT_EQ(list[0].deviceTail[7], 0);
  EXPECT_EQ(list[3].deviceArea[0], 0xEE);  // beyond the devices, untouched
  // Whatever enumeration opens to question a node must be closed again when it returns.
  EXPECT_EQ(kernel.OpenDescriptors(), 0);
}

TEST_F(V4l2ProxyTest, EnumerationRefusesBadListsClearly) {
  kernel.Add(YuyvCamera());
  setenv("NIMBREL_TEST_PATTERN", "1", 1);
  DeviceEnumRecord record{};

  std::vector<SourceDescriptor> list(1);
  std::memset(list.data(), 0xEE, sizeof(SourceDescriptor));
  // The camera and the test pattern make two, so room for one is too little. The call must fail as
  // a whole: it reports 2 and leaves even the entry that would have fitted unwritten.
  record.count = 1;
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, reinterpret_cast<uintptr_t>(list.data())),
            E_OUTOFMEMORY);
  EXPECT_EQ(record.count, 2);  // the number needed
  EXPECT_EQ(list[0].deviceArea[0], 0xEE);

  // The capacity would do, but there is no list to fill. The needed number is still reported,
  // unlike for the invalid arguments that follow, which give 0.
  record.count = 3;
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, 0), E_POINTER);
  EXPECT_EQ(record.count, 2);
  record.count = -1;
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, 0), E_INVALIDARG);
  EXPECT_EQ(record.count, 0);
  // A count of 0 would succeed by itself, so the refusal here comes from the selector alone.
  record.count = 0;
  record.selector[0] = 9;
  EXPECT_EQ(NimbrelEnumDevices(&record, &record.count, 0), E_INVALIDARG);
  EXPECT_EQ(record.count, 0);
  EXPECT_EQ(NimbrelEnumDevices(nullptr, &record.count, 0), E_POINTER);
  EXPECT_EQ(NimbrelEnumDevices(&record, nullptr, 0), E_POINTER);
}

// ---- Modes and the state machine ---------------------------------------------------------

TEST_F(V4l2ProxyTest, SizesAndRatesComeFromTheDeviceWithoutZeroSizes) {
  kernel.Add(YuyvCamera());
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  const std::vector<NimbrelFrameSize> sizes = Sizes(&dev);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0].width, 640);
  EXPECT_EQ(sizes[1].width, 320);
  EXPECT_EQ(sizes[2].width, 1280);
  EXPECT_EQ(sizes[2].height, 720);

  ASSERT_EQ(SetSize(&dev, 320, 240), S_OK);
  EXPECT_EQ(Rates(&dev), (std::vector<double>{30.0, 15.0}));
  ASSERT_EQ(SetRate(&dev, 15.0), S_OK);
  NimbrelPropertyValue v;
  ASSERT_EQ(NimbrelGetProperty(&dev, kPropFrameRate, &v), S_OK);
  EXPECT_EQ(v.rate, 15.0);
  EXPECT_EQ(SetSize(&dev, 800, 600), E_INVALIDARG);
  EXPECT_EQ(SetRate(&dev, 60.0), E_INVALIDARG);
  EXPECT_EQ(SetRate(&dev, -1.0), E_INVALIDARG);

  // A rate the user chose narrows what is listed (and so what a host can take) to the nearest
  // offered, read when the device opens.
  for (const auto& [chosen, listed] :
       {std::pair<const char*, double>{"24", 30.0}, {"15", 15.0}, {"7", 15.0}}) {
    // 24 is 6 away from 30 and 9 away from 15, so 30 is listed; 7 lies below both and gets 15, the
    // lowest rate offered.
    setenv("NIMBREL_FRAME_RATE", chosen, 1);
    ASSERT_EQ(Set(&dev, kProxyStateReleased), S_OK);
    ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
    // Reopening goes back to 640x480, so the size has to be chosen again before the rates are
    // compared.
    ASSERT_EQ(SetSize(&dev, 320, 240), S_OK);
    EXPECT_EQ(Rates(&dev), (std::vector<double>{listed})) << chosen;
    EXPECT_EQ(SetRate(&dev, listed == 30.0 ? 15.0 : 30.0), E_INVALIDARG) << "a rate no longer listed";
  }
  unsetenv("NIMBREL_FRAME_RATE");
  ASSERT_EQ(Set(&dev, kProxyStateReleased), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  EXPECT_EQ(Rates(&dev), (std::vector<double>{30.0})) << "640x480 offers 30 only";
  ASSERT_EQ(SetSize(&dev, 320, 240), S_OK);
  ASSERT_EQ(SetRate(&dev, 15.0), S_OK);

  uint32_t count = 1;
  NimbrelFrameSize one[1];
  EXPECT_EQ(NimbrelListPropertyValues(&dev, kPropFrameSize, &count, one), E_OUTOFMEMORY);
  EXPECT_EQ(count, 3u);

  // By the time the proxy is configured the choices must have reached the driver and its buffers
  // must be mapped, although nothing streams yet. 320x240 exists only in YUYV, which settles the
  // format.
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  const v4l2_pix_format format = kernel.LastFormat(kCam);
  EXPECT_EQ(format.pixelformat, V4L2_PIX_FMT_YUYV);
  EXPECT_EQ(format.width, 320u);
  EXPECT_EQ(kernel.LastInterval(kCam).denominator, 15u);
  EXPECT_GT(kernel.LiveMappings(), 0);
}

TEST_F(V4l2ProxyTest, ASizeOfferedInSeveralFormatsUsesTheFasterThenYuyv) {
  FakeV4l2Node cam = YuyvCamera();
  // The order of the modes works against the expected answers. At 640x480 both formats reach 30,
  // so YUYV must win although MJPEG comes first; at 1280x720 YUYV comes first but reaches only 10,
  // so MJPEG must win with 30.
  cam.modes = {{V4L2_PIX_FMT_MJPEG, 640, 480, {{1, 30}}},
               {V4L2_PIX_FMT_YUYV, 640, 480, {{1, 30}}},
               {V4L2_PIX_FMT_YUYV, 1280, 720, {{1, 10}}},
               {V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 30}, {1, 10}}}};
  kernel.Add(cam);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  ASSERT_EQ(SetSize(&dev, 640, 480), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  EXPECT_EQ(kernel.LastFormat(kCam).pixelformat, V4L2_PIX_FMT_YUYV);
  // Stepping down to opened is enough to choose another size and format; the device need not be
  // released.
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  ASSERT_EQ(SetSize(&dev, 1280, 720), S_OK);
  EXPECT_EQ(Rates(&dev), (std::vector<double>{30.0, 10.0}));
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  EXPECT_EQ(kernel.LastFormat(kCam).pixelformat, V4L2_PIX_FMT_MJPEG);
}

TEST_F(V4l2ProxyTest, AStepwiseDeviceOffersTheCommonSizesInItsRange) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_YUYV, 0, 0, {{1, 30}}}};
  cam.stepwiseSizes = true;
  // Width runs from 320 to 800 in steps of 16 and height from 240 to 600 in steps of 8. 800x600 is
  // the upper corner and lies on both steps: 320 + 30 * 16 and 240 + 45 * 8.
  cam.stepwise = {320, 800, 16, 240, 600, 8};
  kernel.Add(cam);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  const std::vector<NimbrelFrameSize> sizes = Sizes(&dev);
  ASSERT_EQ(sizes.size(), 4u);  // 160x120 and 1024x768 lie outside the range
  EXPECT_EQ(sizes[0].width, 320);
  EXPECT_EQ(sizes[1].width, 352);
  EXPECT_EQ(sizes[2].width, 640);
  EXPECT_EQ(sizes[3].width, 800);
  ASSERT_EQ(SetSize(&dev, 800, 600), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  EXPECT_EQ(kernel.LastFormat(kCam).width, 800u);
}

TEST_F(V4l2ProxyTest, AStepwiseIntervalRangeOffersTheCommonRatesInIt) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_YUYV, 320, 240, {}}};
  cam.stepwiseIntervals = true;
  cam.intervalRange = {{1, 25}, {1, 7}, {1, 1000}};  // 25 down to 7 frames a second
  kernel.Add(cam);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  // Intervals are seconds per frame, so the shortest gives the highest rate. 7.5 stays in because
  // 1/7.5 = 0.133 s is shorter than the longest interval, 1/7 = 0.143 s; 30 falls out because
  // 0.033 s is shorter than 1/25 = 0.040 s.
  EXPECT_EQ(Rates(&dev), (std::vector<double>{25.0, 20.0, 15.0, 10.0, 7.5}));
  ASSERT_EQ(SetRate(&dev, 7.5), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  // 7.5 is not a whole number, so the rate travels in thousandths: 1000/7500 of a second.
  EXPECT_EQ(kernel.LastInterval(kCam).numerator, 1000u);
  EXPECT_EQ(kernel.LastInterval(kCam).denominator, 7500u);
}

TEST_F(V4l2ProxyTest, StatesMoveOneUpOrAnyDown) {
  kernel.Add(YuyvCamera());
  EXPECT_EQ(Set(&dev, kProxyStateConfigured), E_INVALIDARG);  // skips opened
  EXPECT_EQ(NimbrelGetState(&dev), kProxyStateReleased);
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  // From opened, configured and running together would be two steps at once. The running flag is
  // also refused on the opened state itself.
  EXPECT_EQ(Set(&dev, kProxyStateConfigured | kProxyFlagRunning), E_INVALIDARG);
  EXPECT_EQ(Set(&dev, 5), E_INVALIDARG);
  EXPECT_EQ(Set(&dev, kProxyStateOpened | kProxyFlagRunning), E_INVALIDARG);
  ASSERT_EQ(SetSize(&dev, 320, 240), S_OK);  // the size of the scripted frames
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured | kProxyFlagRunning), S_OK);
  EXPECT_TRUE(kernel.Streaming(kCam));
  EXPECT_EQ(NimbrelGetState(&dev), kProxyStateConfigured | kProxyFlagRunning);
  // Dropping only the flag stops the stream but keeps the device configured, so it can start again
  // directly.
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  EXPECT_FALSE(kernel.Streaming(kCam));
  ASSERT_EQ(Set(&dev, kProxyStateConfigured | kProxyFlagRunning), S_OK);  // streams again
  // Stopping a V4L2 stream takes all buffers off its queues. This read after the restart shows
  // that they were queued again.
  std::vector<uint8_t> pixels(320 * 240 * 3);
  VideoFormatRecord record{};
  EXPECT_EQ(Read(pixels, record), S_OK);
  // One call goes from running all the way down, so it has to stop the stream, unmap the buffers
  // and close the descriptor.
  ASSERT_EQ(Set(&dev, kProxyStateReleased), S_OK);
  EXPECT_EQ(NimbrelGetState(&dev), kProxyStateReleased);
  EXPECT_EQ(kernel.OpenDescriptors(), 0);
  EXPECT_EQ(kernel.LiveMappings(), 0);
}

TEST_F(V4l2ProxyTest, RequiredPropertiesAndTheDialog) {
  kernel.Add(YuyvCamera());
  const uint64_t opened = kProxyStateOpened;
  const uint64_t configured = kProxyStateConfigured;
  // Starts at a wrong value so that the 0 below must have been written by the call. The device is
  // still released: requirements can be asked for before it is opened.
  uint32_t count = 9;
  EXPECT_EQ(NimbrelListRequiredProperties(&dev, &opened, &count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(NimbrelListRequiredProperties(&dev, &configured, &count, nullptr), S_OK);
  ASSERT_EQ(count, 4u);
  int32_t codes[4] = {};
  EXPECT_EQ(NimbrelListRequiredProperties(&dev, &configured, &count, codes), S_OK);
  EXPECT_EQ(std::vector<int32_t>(codes, codes + 4), (std::vector<int32_t>{1, 6, 7, 40}));
  count = 2;
  EXPECT_EQ(NimbrelListRequiredProperties(&dev, &configured, &count, codes), E_OUTOFMEMORY);

  EXPECT_EQ(NimbrelShowDialog(&dev, kDialogDeviceSettings, 1), E_FAIL);  // not opened
  ASSERT_EQ(StartStreaming(&dev), S_OK);
  // On an open device a known dialog answers that it is not implemented, while an unknown code is
  // an invalid argument; a host can tell the two apart.
  EXPECT_EQ(NimbrelShowDialog(&dev, kDialogDeviceSettings, 1), E_NOTIMPL);
  EXPECT_EQ(NimbrelShowDialog(&dev, 12, 1), E_INVALIDARG);
}

// ---- Descriptors that name no device, refusals ---------------------------------------------

TEST_F(V4l2ProxyTest, DescriptorsThatNameNoOpenableDevice) {
  kernel.Add(YuyvCamera());
  FakeV4l2Node locked = YuyvCamera();
  locked.path = "/dev/video4";
  // The node exists but cannot be opened, which must give a different error from a node that is
  // absent.
  locked.openErrno = EACCES;
  kernel.Add(locked);

  const uint64_t opened = kProxyStateOpened;
  uint32_t count = 0;
  SourceDescriptor zero{};
  EXPECT_EQ(NimbrelListRequiredProperties(&zero, &opened, &count, nullptr), kNimbrelErrorNoDevice);
  EXPECT_EQ(Set(&zero, kProxyStateOpened), kNimbrelErrorNoDevice);
  SourceDescriptor other = Named("/etc/passwd");
  EXPECT_EQ(Set(&other, kProxyStateOpened), kNimbrelErrorNoDevice);
  // Starts like a camera node, so a check of the prefix alone would accept it; the whole path has
  // to match.
  SourceDescriptor sneaky = Named("/dev/video0/../../etc/passwd");
  EXPECT_EQ(Set(&sneaky, kProxyStateOpened), kNimbrelErrorNoDevice);
  SourceDescriptor missing = Named("/dev/video9");
  EXPECT_EQ(Set(&missing, kProxyStateOpened), kNimbrelErrorNoDevice);
  SourceDescriptor denied = Named("/dev/video4");
  EXPECT_EQ(Set(&denied, kProxyStateOpened), kNimbrelErrorAccessDenied);
  SourceDescriptor unterminated;
  // No character of the path is a terminator, so the search for its end must stop at the end of
  // the field.
  std::memset(&unterminated, 'a', sizeof unterminated);
  EXPECT_EQ(Set(&unterminated, kProxyStateOpened), kNimbrelErrorNoDevice);
  // A failed open leaves the state at released, which is why the read below answers E_FAIL.
  EXPECT_EQ(NimbrelGetState(&missing), kProxyStateReleased);
  SourceDescriptor testPattern = Named("nimbrel:test-pattern");  // not enabled
  EXPECT_EQ(Set(&testPattern, kProxyStateOpened), kNimbrelErrorNoDevice);

  std::vector<uint8_t> pixels(16);
  VideoFormatRecord record{};
  uint32_t bytes = 16;
  EXPECT_EQ(NimbrelReadData(&missing, kDataCurrentFrame, &record, pixels.data(), &bytes), E_FAIL);
  EXPECT_EQ(NimbrelReadData(nullptr, kDataCurrentFrame, &record, pixels.data(), &bytes), E_POINTER);
  EXPECT_EQ(NimbrelSetState(nullptr, &opened), E_POINTER);
  EXPECT_EQ(NimbrelSetState(&dev, nullptr), E_POINTER);
}

TEST_F(V4l2ProxyTest, ARefusedFormatOrBufferLeavesTheDeviceOpenedAndNothingMapped) {
  for (bool buffers : {false, true}) {
    // Each pass has its own fake, so one refusal is tested at a time. The device is released
    // before the fake goes out of scope, so that its descriptors can still be counted.
    FakeV4l2 scoped;
    FakeV4l2Node cam = YuyvCamera();
    cam.refuseFormat = !buffers;
    cam.refuseBuffers = buffers;
    scoped.Add(cam);
    ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
    EXPECT_EQ(Set(&dev, kProxyStateConfigured), kNimbrelErrorFormatRefused);
    // A failed step up must undo its own work and stay at the state below, from which the device
    // can still be released.
    EXPECT_EQ(NimbrelGetState(&dev), kProxyStateOpened);
    EXPECT_EQ(scoped.LiveMappings(), 0);
    ASSERT_EQ(Set(&dev, kProxyStateReleased), S_OK);
    EXPECT_EQ(scoped.OpenDescriptors(), 0);
  }
}

// ---- Streaming -----------------------------------------------------------------------------

TEST_F(V4l2ProxyTest, YuyvFramesArriveAsBottomUpBgr) {
  kernel.Add(YuyvCamera());
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  ASSERT_EQ(SetSize(&dev, 320, 240), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured | kProxyFlagRunning), S_OK);

  // Too small: the needed size comes back and the frame waits for the next read.
  std::vector<uint8_t> small(100);
  VideoFormatRecord record{};
  // Capacity on the way in, needed size on the way out: 320 * 240 * 3 = 230400. The format record
  // is filled in even when the pixels do not fit.
  uint32_t bytes = static_cast<uint32_t>(small.size());
  EXPECT_EQ(NimbrelReadData(&dev, kDataCurrentFrame, &record, small.data(), &bytes), E_OUTOFMEMORY);
  EXPECT_EQ(bytes, 320u * 240u * 3u);
  EXPECT_EQ(record.bmiHeader.biWidth, 320);
  EXPECT_EQ(record.bmiHeader.biHeight, 240);
  EXPECT_EQ(record.bmiHeader.biBitCount, 24);
  bytes = 0;
  // Without a buffer and with size 0 this only asks for the size, so the answer is the same as for
  // a short buffer.
  EXPECT_EQ(NimbrelReadData(&dev, kDataCurrentFrame, &record, nullptr, &bytes), E_OUTOFMEMORY);
  EXPECT_EQ(kernel.Delivered(kCam), 1);

  std::vector<uint8_t> pixels(320 * 240 * 3);
  // Cleared so that the checks below see what this read wrote and not what the short one left.
  record = VideoFormatRecord{};
  ASSERT_EQ(Read(pixels, record), S_OK);
  EXPECT_EQ(kernel.Delivered(kCam), 1);  // the frame kept from the short read
  EXPECT_EQ(record.bmiHeader.biSizeImage, 320u * 240u * 3u);
  EXPECT_EQ(record.bmiHeader.biSize, 40u);
  EXPECT_EQ(record.dwPictAspectRatioX, 0u);
  // The frame time counts units of 100 ns: 10000000 / 30 = 333333.
  EXPECT_EQ(record.AvgTimePerFrame, 333333);
  // The picture's top half is white and bottom half black; the first stored row is the bottom.
  EXPECT_LT(pixels[0], 10);
  // The last byte belongs to the top row. Video luma runs from 16 to 235, so the conversion has to
  // stretch it: 235 left as it is would not pass 245.
  EXPECT_GT(pixels[pixels.size() - 1], 245);
  ASSERT_EQ(Read(pixels, record), S_OK);
  EXPECT_EQ(kernel.Delivered(kCam), 2);
}

TEST_F(V4l2ProxyTest, Nv12FramesArriveAsBottomUpBgr) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_NV12, 64, 48, {{1, 30}}}};
  // The halves are the other way round from the YUYV frame, so the first stored byte is now the
  // bright one.
  cam.frames = {Nv12(64, 48, 16, 235)};  // black on top, white below
  kernel.Add(cam);
  ASSERT_EQ(StartStreaming(&dev), S_OK);
  std::vector<uint8_t> pixels(64 * 48 * 3);
  VideoFormatRecord record{};
  ASSERT_EQ(Read(pixels, record), S_OK);
  EXPECT_GT(pixels[0], 245);
  EXPECT_LT(pixels[pixels.size() - 1], 10);
}

TEST_F(V4l2ProxyTest, MjpegIsDecodedAndACorruptFrameIsPassedOver) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_MJPEG, 64, 48, {{1, 30}}}};
  const std::vector<uint8_t> good = Jpeg(64, 48);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> garbage(500, 0x42);
  // The first read takes frame one. The second passes over the cut-off picture and the bytes that
  // are no JPEG, and takes frame four, hence four deliveries for two reads.
  cam.frames = {good, truncated, garbage, good};
  kernel.Add(cam);
  ASSERT_EQ(StartStreaming(&dev), S_OK);
  std::vector<uint8_t> pixels(64 * 48 * 3);
  VideoFormatRecord record{};
  ASSERT_EQ(Read(pixels, record), S_OK);
  // Bottom row blue, top row red (B, G, R).
  EXPECT_GT(pixels[0], 200);
  EXPECT_LT(pixels[2], 60);
  // The last three bytes are B, G and R of the top row's last pixel. The limits leave room for
  // what JPEG compression changes.
  EXPECT_LT(pixels[pixels.size() - 3], 60);
  EXPECT_GT(pixels[pixels.size() - 1], 200);
  // Both good frames show the same picture, so without clearing, pixels left from the first read
  // would pass the check below.
  std::fill(pixels.begin(), pixels.end(), 0);
  ASSERT_EQ(Read(pixels, record), S_OK);  // the two damaged frames are skipped
  EXPECT_EQ(kernel.Delivered(kCam), 4);
  EXPECT_GT(pixels[0], 200);
}

TEST_F(V4l2ProxyTest, NonSquarePixelsGiveThePictureAspect) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_YUYV, 320, 240, {{1, 30}}}};
  // V4L2 states the pixel aspect as height over width. The picture is therefore as wide as 640
  // square pixels by 240 high, which reduces to 8:3.
  cam.pixelAspect = {1, 2};  // each pixel twice as wide as tall
  kernel.Add(cam);
  ASSERT_EQ(StartStreaming(&dev), S_OK);
  std::vector<uint8_t> pixels(320 * 240 * 3);
  VideoFormatRecord record{};
  ASSERT_EQ(Read(pixels, record), S_OK);
  EXPECT_EQ(record.dwPictAspectRatioX, 8u);
  EXPECT_EQ(record.dwPictAspectRatioY, 3u);
}

struct LossLog {
  int calls = 0;
  int32_t event = 0;
  NimbrelWindow window = 0;
};
// The callback is a plain function without a context argument, so its calls are recorded in a
// global that each test using it must reset first.
LossLog gLoss;
void OnEvent(int32_t event, intptr_t, intptr_t, NimbrelWindow window) {
  ++gLoss.calls;
  gLoss.event = event;
  gLoss.window = window;
}

TEST_F(V4l2ProxyTest, AVanishingDeviceCallsTheCallbackOnceAndReadsFailAfter) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_YUYV, 320, 240, {{1, 30}}}};
  // Two reads succeed and the third finds the device gone.
  cam.vanishAfterFrames = 2;
  kernel.Add(cam);
  gLoss = LossLog{};
  ASSERT_EQ(Set(&dev, kProxyStateOpened), S_OK);
  NimbrelPropertyValue callback;
  callback.callback = reinterpret_cast<uintptr_t>(&OnEvent);
  // Handed back to the callback unchanged, which shows below that the window was kept along with
  // the function.
  callback.window = 77;
  ASSERT_EQ(NimbrelSetProperty(&dev, kPropEventCallback, &callback), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured), S_OK);
  ASSERT_EQ(Set(&dev, kProxyStateConfigured | kProxyFlagRunning), S_OK);
  std::vector<uint8_t> pixels(320 * 240 * 3);
  VideoFormatRecord record{};
  EXPECT_EQ(Read(pixels, record), S_OK);
  EXPECT_EQ(Read(pixels, record), S_OK);
  EXPECT_EQ(gLoss.calls, 0);
  EXPECT_EQ(Read(pixels, record), kNimbrelErrorDeviceLost);
  // The callback has already run when the failing read returns. Later reads repeat the error
  // without calling it again.
  EXPECT_EQ(gLoss.calls, 1);
  EXPECT_EQ(gLoss.event, kNimbrelEventDeviceLost);
  EXPECT_EQ(gLoss.window, 77u);
  EXPECT_EQ(Read(pixels, record), kNimbrelErrorDeviceLost);
  EXPECT_EQ(gLoss.calls, 1);
  // Taking the device down still releases everything (checked in TearDown).
  const uint64_t lowered = kProxyStateConfigured;
  EXPECT_EQ(NimbrelSetState(&dev, &lowered), S_OK);
}

// ---- The whole path: the source on the real proxy on the scripted device ---------------------

TEST_F(V4l2ProxyTest, TheSourceOpensReadsAndClosesTheDevice) {
  kernel.Add(YuyvCamera());
  FrameBuffer frames;
  HRESULT status = E_FAIL;
  const HostWindow window = 3;
  {
    // The camera does not offer 352x288, so the source has to settle for 320x240. It lives in an
    // inner scope so that its destructor has closed the device before the descriptors and mappings
    // are counted.
    CaptureDeviceSource source(&dev, &window, 352, 288, &status);
    ASSERT_EQ(status, S_OK);
    ASSERT_EQ(source.Open(&frames), S_OK);
    EXPECT_EQ(source.GetFrameRate(), 15.0);  // 320x240 offers 30 and 15
    EXPECT_EQ(kernel.LastFormat(kCam).width, 320u);
    EXPECT_EQ(frames.pixelHeader.width, 352);  // the wanted size until the first frame
    ASSERT_EQ(source.ReadFrame(&frames), S_OK);
    EXPECT_EQ(frames.pixelHeader.width, 320);
    EXPECT_EQ(frames.pixelHeader.height, 240);
    EXPECT_EQ(frames.pixelHeader.rowOrderTag, kBottomUpTag);
    // The last byte lies in the top row, white as in the direct YUYV test: the source passes the
    // rows on bottom first.
    EXPECT_GT(frames.pixelHeader.pixels[320 * 240 * 3 - 1], 245);
    EXPECT_EQ(kernel.Delivered(kCam), 2);  // the size changed: one more read
    const HostWindow parent = 1;
    EXPECT_EQ(source.ShowSetupDialog(&parent), E_NOTIMPL);
  }
  EXPECT_EQ(kernel.OpenDescriptors(), 0);
  EXPECT_EQ(kernel.LiveMappings(), 0);
}

TEST_F(V4l2ProxyTest, TheSourceReportsALostDeviceThroughItsCallbackAndFailingReads) {
  FakeV4l2Node cam = YuyvCamera();
  cam.modes = {{V4L2_PIX_FMT_YUYV, 320, 240, {{1, 30}}}};
  // With only one frame to give, the wanted size must equal the device's: a change of size costs a
  // second read, which would already meet the loss.
  cam.vanishAfterFrames = 1;
  kernel.Add(cam);
  gLoss = LossLog{};
  FrameBuffer frames;
  HRESULT status = E_FAIL;
  const HostWindow window = 42;
  {
    CaptureDeviceSource source(&dev, &window, 320, 240, &status);
    // Set before Open, so that the callback is in place before the first frame. The window it
    // receives is the one given to the constructor.
    ASSERT_EQ(source.SetEventCallback(reinterpret_cast<HostEventCallback>(&OnEvent)), S_OK);
    ASSERT_EQ(source.Open(&frames), S_OK);
    ASSERT_EQ(source.ReadFrame(&frames), S_OK);
    EXPECT_EQ(source.ReadFrame(&frames), kNimbrelErrorDeviceLost);
    EXPECT_EQ(gLoss.calls, 1);
    EXPECT_EQ(gLoss.window, 42u);
    EXPECT_EQ(source.ReadFrame(&frames), kNimbrelErrorDeviceLost);
    // Stopping must succeed although the device is gone, and neither this nor the destructor may
    // report the loss a second time.
    EXPECT_EQ(source.Stop(), S_OK);
  }
  EXPECT_EQ(gLoss.calls, 1);
  EXPECT_EQ(kernel.OpenDescriptors(), 0);
  EXPECT_EQ(kernel.LiveMappings(), 0);
}

}  // namespace
