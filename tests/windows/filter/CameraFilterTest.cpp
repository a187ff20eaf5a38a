// The camera filter driven as a Windows program drives a webcam: registered with regsvr32,
// listed by the system device enumerator by its name, bound from its moniker, connected by the
// capture graph builder or directly to a sink of the test's own, run and stopped. The producer
// is uKvxCoreLib.dll in a 32-bit process of its own showing the test picture; the same tests
// run in the 32-bit and the 64-bit build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/TestPicture.h"
#include "tests/windows/filter/ChildProcess.h"
#include "tests/windows/filter/DirectShowClient.h"
#include "tools/pellucam-filter/CameraReader.h"
#include "tools/pellucam-filter/PellucamFilter.h"
#include "tools/pellucam-filter/Placeholder.h"

namespace {

const std::wstring kFilterDll = KVX_FILTER_DLL_W;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A folder of its own under the temporary folder, for the producer's picture.
std::string WorkFolder(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// The 32-bit producer (tests/windows/CameraProducer.cpp) in the camera namespace the
// environment holds; false when it did not start playing.
bool StartProducer(ChildProcess& producer, const std::string& folder) {
  if (!producer.Start(L"\"" + std::wstring(KVX_PRODUCER_W) + L"\" \"" + Wide(folder) + L"\"")) return false;
  const std::string line = producer.ReadLine(30000);
  EXPECT_EQ(line, "ready");
  return line == "ready";
}

void UseNamespace(const std::string& name) { _putenv_s("PELLUCAM_NAMESPACE", name.c_str()); }

// The environment: COM, the filter registered machine-wide and a producer playing.
class FilterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    name_ = "kvxfilter" + std::to_string(GetCurrentProcessId());
    UseNamespace(name_);
    ASSERT_EQ(Regsvr32(L"/s", kFilterDll), 0);
    ASSERT_TRUE(StartProducer(producer_, WorkFolder(name_)));
  }
  void TearDown() override {
    EXPECT_EQ(producer_.Finish(20000), 0);
    EXPECT_EQ(Regsvr32(L"/u /s", kFilterDll), 0);
    CoUninitialize();
  }
  ChildProcess& producer() { return producer_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  ChildProcess producer_;
};

FilterEnvironment* const g_environment =
    static_cast<FilterEnvironment*>(::testing::AddGlobalTestEnvironment(new FilterEnvironment));

// KVX_GetAppConnNum as the producer answers it.
int ConnectedPrograms(ChildProcess& producer) {
  if (!producer.WriteLine("count")) return -1;
  const std::string line = producer.ReadLine(10000);
  return line.empty() ? -1 : std::atoi(line.c_str());
}

// Polls `condition` every 50 ms for at most `ms`.
template <typename Condition>
bool Eventually(Condition condition, DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(50);
  }
}

bool CameraAt(int32_t width, int32_t height) {
  CameraState camera;
  return CameraReader::Peek(&camera) && camera.width == width && camera.height == height;
}

bool LooksLikeTheTestPicture(const ViewerFrame& f) {
  if (f.width == 0) return false;
  auto at = [&](int x, int y) { return f.At(x * f.width / 320, y * f.height / 240); };
  return at(20, 20)[0] > 200 && at(20, 20)[2] > 200 && at(250, 40)[0] < 60 && at(250, 40)[1] > 150 &&
         at(250, 200)[0] > 150 && at(250, 200)[1] < 60;
}

// The placeholder: its dark ground at the edges, and its light text across the middle.
bool LooksLikeThePlaceholder(const ViewerFrame& f) {
  if (f.width == 0) return false;
  const int ground = kPlaceholderBackground & 0xFF;
  for (const uint8_t* p : {f.At(1, 1), f.At(f.width - 2, f.height - 2), f.At(f.width / 2, f.height / 8)}) {
    if (std::abs(p[0] - ground) > 8 || std::abs(p[1] - ground) > 8 || std::abs(p[2] - ground) > 8)
      return false;
  }
  int text = 0;
  for (int y = f.height * 2 / 5; y < f.height * 3 / 5; ++y) {
    for (int x = 0; x < f.width; ++x) text += f.At(x, y)[1] > 0x90 ? 1 : 0;
  }
  return text > 100;
}

// Waits at most `ms` for a sample whose picture passes `test`.
template <typename Test>
bool EventuallyShows(SinkFilter& sink, Test test, DWORD ms) {
  return Eventually(
      [&] {
        sink.Clear();
        return sink.WaitSamples(1, 1000) && test(DecodeSample(sink.Connected(), sink.Newest()));
      },
      ms);
}

// A graph of the camera, bound from the device enumerator, and a sink taking `format`.
struct CameraAndSink {
  explicit CameraAndSink(const VideoFormat& format) : sink(SinkFilter::Create(format)) {
    camera = BindCamera();
    created = camera && graph.Create(camera.get(), sink.get());
  }
  ~CameraAndSink() { graph.Stop(); }
  ComPtr<IBaseFilter> camera;
  ComPtr<SinkFilter> sink;
  CameraGraph graph;
  bool created = false;
};

TEST(CameraFilterTest, TheCaptureGraphBuilderConnectsTheCapturePinAndTheCameraShows) {
  CameraAndSink g({PixelFormat::kRgb32, 0, 0});
  ASSERT_TRUE(g.created) << "the camera is not listed or does not bind";
  ASSERT_EQ(g.graph.RenderCapture(), S_OK);
  const VideoFormat connected = g.sink->Connected();
  EXPECT_EQ(connected.format, PixelFormat::kRgb32);
  EXPECT_TRUE(connected.bottomUp);
  ASSERT_TRUE(SUCCEEDED(g.graph.Run()));
  EXPECT_TRUE(EventuallyShows(*g.sink, LooksLikeTheTestPicture, 10000));
  // The graph's program counts as one of the camera's clients while it runs, and no more once
  // it stopped.
  EXPECT_EQ(ConnectedPrograms(g_environment->producer()), 1);
  ASSERT_EQ(g.graph.Stop(), S_OK);
  EXPECT_TRUE(Eventually([] { return ConnectedPrograms(g_environment->producer()) == 0; }, 5000));
}

struct FormatCase {
  PixelFormat format;
  int32_t width;
  int32_t height;
};

std::string FormatCaseName(const ::testing::TestParamInfo<FormatCase>& info) {
  static const char* const kNames[] = {"Rgb32", "Yuy2", "Nv12", "I420"};
  return std::string(kNames[static_cast<int>(info.param.format)]) + "_" + std::to_string(info.param.width) +
         "x" + std::to_string(info.param.height);
}

class CameraFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Each format at two sizes, chosen through IAMStreamConfig and connected directly: the size
// reaches the producer, the samples last the camera's frame interval one after another, and
// they show the test picture upright in its colours.
TEST_P(CameraFormatTest, EachFormatAndSizeDeliversThePictureOnTheCamerasClock) {
  const FormatCase c = GetParam();
  CameraAndSink g({c.format, c.width, c.height});
  ASSERT_TRUE(g.created);
  ComPtr<IAMStreamConfig> config = g.graph.StreamConfig();
  ASSERT_TRUE(config);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  ASSERT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  bool chosen = false;
  for (int i = 0; i < count && !chosen; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    VideoFormat f;
    if (ParseMediaType(*type, &f) && f.format == c.format && f.width == c.width && f.height == c.height) {
      EXPECT_EQ(caps.MaxOutputSize.cx, c.width);
      EXPECT_EQ(config->SetFormat(type), S_OK);
      chosen = true;
    }
    DeleteMediaType(type);
  }
  ASSERT_TRUE(chosen) << "the size is not offered";
  ASSERT_EQ(g.graph.ConnectDirect(nullptr), S_OK);
  const VideoFormat connected = g.sink->Connected();
  ASSERT_EQ(connected.format, c.format);
  ASSERT_EQ(connected.width, c.width);
  ASSERT_TRUE(SUCCEEDED(g.graph.Run()));
  ASSERT_TRUE(Eventually([&] { return CameraAt(c.width, c.height); }, 10000)) << "the producer kept its size";
  g.sink->Clear();
  ASSERT_TRUE(g.sink->WaitSamples(4, 10000));
  const ViewerFrame frame = DecodeSample(connected, g.sink->Newest());
  ExpectTheTestPicture(frame, c.width, c.height);
  CameraState camera;
  ASSERT_TRUE(CameraReader::Peek(&camera));
  EXPECT_EQ(connected.timePerFrame, camera.timePerFrame);
  const std::vector<SampleRecord> samples = g.sink->Samples();
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_TRUE(samples[i].timed);
    EXPECT_EQ(samples[i].stop - samples[i].start, camera.timePerFrame);
    EXPECT_EQ(static_cast<size_t>(samples[i].bytes), ImageBytes(c.format, c.width, c.height));
    if (i > 0) {
      EXPECT_GT(samples[i].start, samples[i - 1].start);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CameraFormatTest,
    ::testing::Values(FormatCase{PixelFormat::kRgb32, 320, 240}, FormatCase{PixelFormat::kRgb32, 640, 480},
                      FormatCase{PixelFormat::kYuy2, 320, 240}, FormatCase{PixelFormat::kYuy2, 640, 480},
                      FormatCase{PixelFormat::kNv12, 320, 240}, FormatCase{PixelFormat::kNv12, 640, 480},
                      FormatCase{PixelFormat::kI420, 320, 240}, FormatCase{PixelFormat::kI420, 640, 480}),
    FormatCaseName);

// IAMStreamConfig lists the camera's current size first (here one another client asked for,
// which no list of standard sizes holds) at the camera's rate, and refuses pictures the filter
// cannot deliver.
TEST(CameraFilterTest, StreamConfigListsTheCamerasSizeFirstAndRefusesOthers) {
  CameraReader other;
  ASSERT_TRUE(other.Connect());
  other.RequestSize(1024, 576);
  ASSERT_TRUE(Eventually([] { return CameraAt(1024, 576); }, 10000));
  CameraAndSink g({PixelFormat::kYuy2, 0, 0});
  ASSERT_TRUE(g.created);
  ComPtr<IAMStreamConfig> config = g.graph.StreamConfig();
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count % 4, 0);
  AM_MEDIA_TYPE* first = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  ASSERT_EQ(config->GetStreamCaps(0, &first, reinterpret_cast<BYTE*>(&caps)), S_OK);
  VideoFormat f;
  ASSERT_TRUE(ParseMediaType(*first, &f));
  CameraState camera;
  ASSERT_TRUE(CameraReader::Peek(&camera));
  EXPECT_EQ(f.width, 1024);
  EXPECT_EQ(f.height, 576);
  EXPECT_EQ(f.timePerFrame, camera.timePerFrame);
  EXPECT_EQ(caps.MinFrameInterval, camera.timePerFrame);
  AM_MEDIA_TYPE* beyond = nullptr;
  EXPECT_EQ(config->GetStreamCaps(count, &beyond, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(beyond, nullptr);

  // An odd width, and a subtype the filter does not make.
  VIDEOINFOHEADER* info = reinterpret_cast<VIDEOINFOHEADER*>(first->pbFormat);
  info->bmiHeader.biWidth = 321;
  EXPECT_EQ(config->SetFormat(first), VFW_E_INVALIDMEDIATYPE);
  info->bmiHeader.biWidth = 640;
  info->bmiHeader.biHeight = 480;
  first->subtype = MEDIASUBTYPE_RGB24;
  EXPECT_EQ(config->SetFormat(first), VFW_E_INVALIDMEDIATYPE);
  first->subtype = MEDIASUBTYPE_RGB32;
  info->bmiHeader.biBitCount = 32;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = 640 * 480 * 4;
  EXPECT_EQ(config->SetFormat(first), S_OK);
  AM_MEDIA_TYPE* now = nullptr;
  ASSERT_EQ(config->GetFormat(&now), S_OK);
  ASSERT_TRUE(ParseMediaType(*now, &f));
  EXPECT_EQ(f.format, PixelFormat::kRgb32);
  EXPECT_EQ(f.width, 640);
  DeleteMediaType(now);
  DeleteMediaType(first);
}

// Another client wants a wider camera (1280x720): the filter scales the camera's frames to
// the size its program connected with, keeping their aspect (black bars above and below).
TEST(CameraFilterTest, ACameraOfAnotherSizeIsScaledToTheConnectionKeepingItsAspect) {
  CameraReader other;
  ASSERT_TRUE(other.Connect());
  other.RequestSize(1280, 720);
  CameraAndSink g({PixelFormat::kRgb32, 320, 240});
  ASSERT_TRUE(g.created);
  ASSERT_EQ(g.graph.ConnectDirect(nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.graph.Run()));
  ASSERT_TRUE(Eventually([] { return CameraAt(1280, 720); }, 10000));
  // 16:9 in 4:3: the picture fills rows 30 to 209; the engine fitted the 4:3 test picture
  // into the 16:9 camera frame between bars of its own.
  auto letterboxed = [](const ViewerFrame& f) {
    auto dark = [](const uint8_t* p) { return p[0] < 30 && p[1] < 30 && p[2] < 30; };
    const uint8_t* top = f.At(160, 70);
    const uint8_t* bottom = f.At(160, 170);
    return f.width == 320 && dark(f.At(160, 10)) && dark(f.At(160, 229)) && top[1] > 150 && top[0] < 60 &&
           bottom[0] > 150 && bottom[1] < 60;
  };
  EXPECT_TRUE(EventuallyShows(*g.sink, letterboxed, 10000));
}

// A program that sets another format while connected gets the pin connected again in it.
TEST(CameraFilterTest, SetFormatOnAConnectedPinConnectsItAgainInThatFormat) {
  CameraAndSink g({PixelFormat::kYuy2, 0, 0});
  ASSERT_TRUE(g.created);
  const MediaType first(VideoFormat{PixelFormat::kYuy2, 320, 240, true, kDefaultTimePerFrame});
  ASSERT_EQ(g.graph.ConnectDirect(&first.get()), S_OK);
  ASSERT_EQ(g.sink->Connected().width, 320);
  ComPtr<IAMStreamConfig> config = g.graph.StreamConfig();
  MediaType wanted(VideoFormat{PixelFormat::kYuy2, 640, 480, true, kDefaultTimePerFrame});
  EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&wanted.get())), S_OK);
  EXPECT_EQ(g.sink->Connected().width, 640);
  EXPECT_EQ(g.sink->Connected().height, 480);
}

// Without a producer the camera shows its placeholder (and never hangs); a producer that
// starts later is shown without connecting again; one that dies is noticed, and the
// placeholder comes back.
TEST(CameraFilterTest, ThePlaceholderUntilAProducerStartsAndAgainOnceItDied) {
  const std::string alone = g_environment->name() + "alone";
  UseNamespace(alone);
  struct Restore {
    ~Restore() { UseNamespace(g_environment->name()); }
  } restore;
  CameraAndSink g({PixelFormat::kRgb32, 640, 480});
  ASSERT_TRUE(g.created);
  ASSERT_EQ(g.graph.ConnectDirect(nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.graph.Run()));
  EXPECT_TRUE(EventuallyShows(*g.sink, LooksLikeThePlaceholder, 10000));

  ChildProcess producer;
  ASSERT_TRUE(StartProducer(producer, WorkFolder(alone)));
  EXPECT_TRUE(EventuallyShows(*g.sink, LooksLikeTheTestPicture, 10000));
  producer.Kill();
  EXPECT_TRUE(EventuallyShows(*g.sink, LooksLikeThePlaceholder, 10000));
  EXPECT_EQ(g.graph.Stop(), S_OK);
}

}  // namespace
