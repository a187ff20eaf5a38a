// A scripted stand-in for the kernel's V4L2 nodes, installed into the capture proxy's I/O
// seam for its lifetime: nodes with their formats, sizes, intervals and frame payloads,
// formats or buffers that are refused, and devices that vanish after some frames. It counts
// open descriptors and live mappings so tests can see that nothing leaks. Never waits: a
// poll with no frame ready answers at once as a timeout.
// Threads: any; one lock guards everything.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/nimbrel/V4l2Io.h"

struct FakeV4l2Mode {
  uint32_t fourcc;
  uint32_t width;
  uint32_t height;
  std::vector<v4l2_fract> intervals;  // frame intervals in seconds
};

struct FakeV4l2Node {
  std::string path;
  std::string card = "Fake Camera";
  uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<FakeV4l2Mode> modes;
  // A stepwise size range for the first mode's format in place of its discrete sizes.
  bool stepwiseSizes = false;
  v4l2_frmsize_stepwise stepwise{};
  // A stepwise interval range for every size in place of the modes' discrete intervals.
  bool stepwiseIntervals = false;
  v4l2_frmival_stepwise intervalRange{};
  bool refuseFormat = false;
  bool refuseBuffers = false;
  v4l2_fract pixelAspect{0, 0};              // 0: the node does not answer VIDIOC_CROPCAP
  std::vector<std::vector<uint8_t>> frames;  // delivered in order; the last repeats
  int vanishAfterFrames = -1;                // frames delivered before the device is gone
  int openErrno = 0;                         // nonzero: open fails with it
  uint32_t rowPadding = 0;                   // bytes after each stored row (even for 4:2:0)
};

// The bytes of one pixel of a raw format's first plane, as the fake lays frames out.
uint32_t FakeV4l2BytesPerPixel(uint32_t fourcc);

class FakeV4l2 {
 public:
  FakeV4l2();
  ~FakeV4l2();
  FakeV4l2(const FakeV4l2&) = delete;
  FakeV4l2& operator=(const FakeV4l2&) = delete;

  void Add(FakeV4l2Node node);
  // Replaces the frames a node delivers from now on.
  void SetFrames(const std::string& path, std::vector<std::vector<uint8_t>> frames);
  // Makes the node disappear now.
  void Vanish(const std::string& path);

  int OpenDescriptors();
  int LiveMappings();
  int Delivered(const std::string& path);
  bool Streaming(const std::string& path);
  v4l2_pix_format LastFormat(const std::string& path);
  v4l2_fract LastInterval(const std::string& path);

 private:
  struct Node;
  struct Handle;

  static int Open(const char* path, int flags);
  static int Close(int fd);
  static int Ioctl(int fd, unsigned long request, void* arg);
  static void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  static int Munmap(void* address, size_t length);
  static int Poll(struct pollfd* fds, nfds_t count, int timeoutMs);
  static std::vector<std::string> ListNodes();

  int DoIoctl(Handle& h, unsigned long request, void* arg);
  Node* FindNode(const std::string& path);

  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<int, std::unique_ptr<Handle>> handles_;
  std::map<void*, size_t> mappings_;
  int nextFd_ = 100;
  V4l2Io io_;
  ScopedComponent<V4l2Io>* installed_;
  FakeV4l2* previous_;
};
