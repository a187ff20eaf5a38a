/*
 * Simulates V4L2 capture devices in memory: the static functions fill a V4l2Io table and reach the
 * live instance through a global. Opening a node yields a number that maps to a handle, which owns
 * the buffers and the queue of indices waiting to be filled; format, interval, streaming state and
 * frame cursor belong to the node. A client sets a format, requests, maps and queues buffers,
 * starts streaming, then alternates poll, dequeue and requeue. Frames are copied out of the script
 * during the dequeue, so no thread or clock takes part.
 */
#include "tests/fakes/FakeV4l2.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace {

// The newest live instance. The static functions use it without a null check, so they may run only
// while a fake exists.
FakeV4l2* gFake = nullptr;
// Spacing of the buffer offsets: VIDIOC_QUERYBUF gives buffer 2 the offset 8192 and Mmap divides
// it back to 2. It is a token and puts no limit on a buffer's size.
constexpr uint32_t kPage = 4096;

}  // namespace

// The 4:2:0 formats count 1 because their first plane holds luma alone; VIDIOC_S_FMT adds the
// chroma share itself. A format not listed counts as 4.
uint32_t FakeV4l2BytesPerPixel(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
      return 1;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_RGB565:
      return 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
      return 3;
    default:
      return 4;
  }
}

// A scripted device and the state it has reached. Nodes are held by pointer, so the Node* in a
// Handle stays valid when Add grows the list.
struct FakeV4l2::Node {
  FakeV4l2Node script;
  bool vanished = false;
  bool streaming = false;
  // Successful dequeues so far. Neither SetFrames nor a stream stop resets it, and Poll compares
  // it with vanishAfterFrames.
  int delivered = 0;
  // Index of the next payload. It stops at frames.size(), and the dequeue clamps it to the last
  // frame.
  size_t cursor = 0;
  v4l2_pix_format format{};
  v4l2_fract interval{1, 30};
};

struct FakeV4l2::Handle {
  Node* node;
  // Mmap hands out addresses inside these vectors, so a mapping is usable until the next
  // VIDIOC_REQBUFS or the close of the handle.
  std::vector<std::vector<uint8_t>> buffers;
  std::deque<uint32_t> queued;
};

// gFake is set before the table is installed, so a call arriving through the table finds an
// instance. The earlier pointer is kept, which lets fakes nest if they are destroyed in reverse
// order.
FakeV4l2::FakeV4l2() : io_{Open, Close, Ioctl, Mmap, Munmap, Poll, ListNodes}, previous_(gFake) {
  gFake = this;
  installed_ = new ScopedComponent<V4l2Io>(&io_);
}

FakeV4l2::~FakeV4l2() {
  delete installed_;
  gFake = previous_;
}

void FakeV4l2::Add(FakeV4l2Node node) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto n = std::make_unique<Node>();
  n->script = std::move(node);
  nodes_.push_back(std::move(n));
}

// Returns the first match, or null for an unknown path. The caller holds the lock. The test
// accessors use the result unchecked, so their path must have been added before.
FakeV4l2::Node* FakeV4l2::FindNode(const std::string& path) {
  for (auto& n : nodes_) {
    if (n->script.path == path) return n.get();
  }
  return nullptr;
}

void FakeV4l2::SetFrames(const std::string& path, std::vector<std::vector<uint8_t>> frames) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Node* n = FindNode(path);
  n->script.frames = std::move(frames);
  n->cursor = 0;
}

// Open handles survive this: ioctls on them answer ENODEV and Poll reports POLLERR | POLLHUP,
// while Close and Munmap still work so the client can clean up.
void FakeV4l2::Vanish(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  FindNode(path)->vanished = true;
}

int FakeV4l2::OpenDescriptors() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(handles_.size());
}

// An entry goes away only through Munmap. Closing the descriptor leaves it, so a client that
// closes without unmapping still shows up here.
int FakeV4l2::LiveMappings() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(mappings_.size());
}

int FakeV4l2::Delivered(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return FindNode(path)->delivered;
}

bool FakeV4l2::Streaming(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return FindNode(path)->streaming;
}

// The format as VIDIOC_S_FMT adjusted it, not as it was asked for; all zero before the first one
// succeeds.
v4l2_pix_format FakeV4l2::LastFormat(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return FindNode(path)->format;
}

v4l2_fract FakeV4l2::LastInterval(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return FindNode(path)->interval;
}

int FakeV4l2::Open(const char* path, int /*flags*/) {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  Node* n = f->FindNode(path);
  if (n == nullptr || n->vanished) {
    errno = ENOENT;
    return -1;
  }
  if (n->script.openErrno != 0) {
    errno = n->script.openErrno;
    return -1;
  }
  // Numbers start at 100 and are not reused, so a descriptor kept after Close is unknown and gets
  // EBADF instead of reaching a newer handle.
  const int fd = f->nextFd_++;
  f->handles_[fd] = std::make_unique<Handle>(Handle{n, {}, {}});
  return fd;
}

int FakeV4l2::Close(int fd) {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  auto it = f->handles_.find(fd);
  if (it == f->handles_.end()) {
    errno = EBADF;
    return -1;
  }
  // Streaming is a state of the node, so it has to be cleared here for a client that closes
  // without VIDIOC_STREAMOFF.
  it->second->node->streaming = false;
  f->handles_.erase(it);
  return 0;
}

void* FakeV4l2::Mmap(void* /*address*/, size_t length, int /*protection*/, int /*flags*/, int fd,
                     off_t offset) {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  auto it = f->handles_.find(fd);
  const size_t index = static_cast<size_t>(offset) / kPage;
  if (it == f->handles_.end() || index >= it->second->buffers.size() ||
      length > it->second->buffers[index].size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // The buffer's own memory is returned, not a copy, so what VIDIOC_DQBUF writes later is visible
  // to the client at this address.
  void* address = it->second->buffers[index].data();
  f->mappings_[address] = length;
  return address;
}

int FakeV4l2::Munmap(void* address, size_t /*length*/) {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  if (f->mappings_.erase(address) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

// The requested events are not looked at; revents is worked out from the handle's state, and the
// return value counts the entries with something set.
int FakeV4l2::Poll(struct pollfd* fds, nfds_t count, int /*timeoutMs*/) {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    auto it = f->handles_.find(fds[i].fd);
    if (it == f->handles_.end()) {
      fds[i].revents = POLLNVAL;
    } else {
      Node* n = it->second->node;
      // The limit takes effect at a poll, not at a dequeue: with 3, three frames are delivered and
      // the next poll reports the device gone. With 0 the first poll already does.
      if (n->script.vanishAfterFrames >= 0 && n->delivered >= n->script.vanishAfterFrames) n->vanished = true;
      if (n->vanished) {
        fds[i].revents = POLLERR | POLLHUP;
      } else if (n->streaming && !it->second->queued.empty()) {
        fds[i].revents = POLLIN;
      }
    }
    if (fds[i].revents != 0) ++ready;
  }
  return ready;
}

std::vector<std::string> FakeV4l2::ListNodes() {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  std::vector<std::string> paths;
  for (auto& n : f->nodes_) {
    if (!n->vanished) paths.push_back(n->script.path);
  }
  return paths;
}

int FakeV4l2::Ioctl(int fd, unsigned long request, void* arg) {
  FakeV4l2* f = gFake;
  std::lock_guard<std::recursive_mutex> lock(f->mutex_);
  auto it = f->handles_.find(fd);
  if (it == f->handles_.end()) {
    errno = EBADF;
    return -1;
  }
  if (it->second->node->vanished) {
    errno = ENODEV;
    return -1;
  }
  const int r = f->DoIoctl(*it->second, request, arg);
  return r;
}

// Carries out one request on an open handle of a present node, with the lock held by Ioctl.
// Refusals go through `fail`, which sets errno and returns -1.
int FakeV4l2::DoIoctl(Handle& h, unsigned long request, void* arg) {
  Node& n = *h.node;
  const FakeV4l2Node& s = n.script;
  auto fail = [](int e) {
    errno = e;
    return -1;
  };
  // Distinct formats in order of first appearance, since several modes may share one: YUYV
  // 640x480, YUYV 320x240 and MJPEG enumerate as index 0 YUYV and index 1 MJPEG.
  std::vector<uint32_t> fourccs;
  for (const FakeV4l2Mode& m : s.modes) {
    if (std::find(fourccs.begin(), fourccs.end(), m.fourcc) == fourccs.end()) fourccs.push_back(m.fourcc);
  }
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(arg);
      std::memset(caps, 0, sizeof *caps);
      std::strncpy(reinterpret_cast<char*>(caps->card), s.card.c_str(), sizeof caps->card - 1);
      std::strncpy(reinterpret_cast<char*>(caps->driver), "fake", sizeof caps->driver - 1);
      // V4L2_CAP_DEVICE_CAPS tells the client that the device_caps field is filled in.
      caps->capabilities = s.deviceCaps | V4L2_CAP_DEVICE_CAPS;
      caps->device_caps = s.deviceCaps;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* desc = static_cast<v4l2_fmtdesc*>(arg);
      if (desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= fourccs.size()) return fail(EINVAL);
      desc->pixelformat = fourccs[desc->index];
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(arg);
      if (s.stepwiseSizes && !s.modes.empty() && size->pixel_format == s.modes[0].fourcc) {
        if (size->index != 0) return fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
        size->stepwise = s.stepwise;
        return 0;
      }
      uint32_t k = 0;
      for (const FakeV4l2Mode& m : s.modes) {
        if (m.fourcc != size->pixel_format) continue;
        // k counts just the modes of the requested format, so the index runs from 0 within each
        // format. Running out gives EINVAL, which ends the client's enumeration.
        if (k++ == size->index) {
          size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          size->discrete = {m.width, m.height};
          return 0;
        }
      }
      return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* ival = static_cast<v4l2_frmivalenum*>(arg);
      if (s.stepwiseIntervals) {
        if (ival->index != 0) return fail(EINVAL);
        ival->type = V4L2_FRMIVAL_TYPE_STEPWISE;
        ival->stepwise = s.intervalRange;
        return 0;
      }
      for (const FakeV4l2Mode& m : s.modes) {
        if (m.fourcc != ival->pixel_format) continue;
        // With a stepwise size range the size is not compared, so the first mode of the format
        // supplies the intervals for whatever size is asked.
        if (!s.stepwiseSizes && (m.width != ival->width || m.height != ival->height)) continue;
        if (ival->index >= m.intervals.size()) return fail(EINVAL);
        ival->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        ival->discrete = m.intervals[ival->index];
        return 0;
      }
      return fail(EINVAL);
    }
    case VIDIOC_S_FMT: {
      auto* format = static_cast<v4l2_format*>(arg);
      if (s.refuseFormat) return fail(EINVAL);
      v4l2_pix_format& pix = format->fmt.pix;
      const FakeV4l2Mode* exact = nullptr;
      const FakeV4l2Mode* sameFormat = nullptr;
      for (const FakeV4l2Mode& m : s.modes) {
        if (m.fourcc != pix.pixelformat) continue;
        if (sameFormat == nullptr) sameFormat = &m;
        if (exact == nullptr && m.width == pix.width && m.height == pix.height) exact = &m;
      }
      // Comparing with modes[0] checks that the requested format is the one the stepwise range
      // belongs to. The step itself is not checked.
      const bool inRange = s.stepwiseSizes && !s.modes.empty() && sameFormat == &s.modes[0] &&
                           pix.width >= s.stepwise.min_width && pix.width <= s.stepwise.max_width &&
                           pix.height >= s.stepwise.min_height && pix.height <= s.stepwise.max_height;
      // What the driver picks when asked for something it lacks: its first size, or format.
      const FakeV4l2Mode* chosen = exact != nullptr ? exact : sameFormat != nullptr ? sameFormat : nullptr;
      if (chosen == nullptr && !s.modes.empty()) chosen = &s.modes[0];
      if (chosen == nullptr) return fail(EINVAL);
      // A size in range or an exact match is kept. With one YUYV mode of 640x480, a request for
      // 800x600 becomes 640x480 unless the stepwise range covers it.
      if (!inRange && chosen != exact) {
        pix.width = chosen->width;
        pix.height = chosen->height;
      }
      pix.pixelformat = chosen->fourcc;
      pix.field = V4L2_FIELD_NONE;
      // What a driver answers for each format: whole rows plus the node's padding, and the
      // chroma planes of the 4:2:0 formats after the luma rows.
      const uint32_t pad = s.rowPadding;
      switch (pix.pixelformat) {
        case V4L2_PIX_FMT_MJPEG:
          // Compressed frames have no row length. Two bytes per pixel is the room for a payload;
          // the dequeue cuts longer ones.
          pix.bytesperline = 0;
          pix.sizeimage = pix.width * pix.height * 2;
          break;
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_NV21:
        case V4L2_PIX_FMT_YUV420:
        case V4L2_PIX_FMT_YVU420:
          pix.bytesperline = pix.width + pad;
          // For 640x480 with 16 bytes of padding: rows of 656 bytes, 656 * 480 * 3 / 2 = 472320
          // bytes.
          pix.sizeimage = pix.bytesperline * pix.height * 3 / 2;
          break;
        default:
          pix.bytesperline = pix.width * FakeV4l2BytesPerPixel(pix.pixelformat) + pad;
          pix.sizeimage = pix.bytesperline * pix.height;
      }
      // VIDIOC_REQBUFS sizes its buffers from this, so the format must be set before buffers are
      // requested.
      n.format = pix;
      return 0;
    }
    case VIDIOC_S_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      n.interval = parm->parm.capture.timeperframe;
      parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      return 0;
    }
    case VIDIOC_G_PARM: {
      auto* parm = static_cast<v4l2_streamparm*>(arg);
      parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      parm->parm.capture.timeperframe = n.interval;
      return 0;
    }
    case VIDIOC_CROPCAP: {
      if (s.pixelAspect.numerator == 0) return fail(EINVAL);
      auto* crop = static_cast<v4l2_cropcap*>(arg);
      crop->pixelaspect = s.pixelAspect;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* reqbufs = static_cast<v4l2_requestbuffers*>(arg);
      if (reqbufs->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      // A count of zero frees the buffers, as in V4L2.
      if (reqbufs->count == 0) {
        h.buffers.clear();
        h.queued.clear();
        return 0;
      }
      if (s.refuseBuffers) return fail(ENOMEM);
      // The granted count is written back: a client asking for 8 gets 4 and must read the field
      // again.
      reqbufs->count = std::min<uint32_t>(reqbufs->count, 4);
      h.buffers.assign(reqbufs->count, std::vector<uint8_t>(std::max<uint32_t>(n.format.sizeimage, 1), 0));
      h.queued.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= h.buffers.size()) return fail(EINVAL);
      b->length = static_cast<uint32_t>(h.buffers[b->index].size());
      b->m.offset = b->index * kPage;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= h.buffers.size() ||
          std::find(h.queued.begin(), h.queued.end(), b->index) != h.queued.end()) {
        return fail(EINVAL);
      }
      h.queued.push_back(b->index);
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (!n.streaming) return fail(EINVAL);
      // Checked before the queue is popped, so a failed dequeue loses no buffer.
      if (h.queued.empty() || s.frames.empty()) return fail(EAGAIN);
      const uint32_t index = h.queued.front();
      h.queued.pop_front();
      // With two frames the cursor runs 0, 1, 2 and the payloads chosen are 0, 1, 1, and so on.
      const std::vector<uint8_t>& payload = s.frames[std::min(n.cursor, s.frames.size() - 1)];
      if (n.cursor < s.frames.size()) ++n.cursor;
      std::vector<uint8_t>& memory = h.buffers[index];
      // A short payload leaves older bytes behind it in the buffer; bytesused tells the client
      // where the frame ends.
      const size_t used = std::min(payload.size(), memory.size());
      std::memcpy(memory.data(), payload.data(), used);
      b->index = index;
      b->bytesused = static_cast<uint32_t>(used);
      b->flags = 0;
      ++n.delivered;
      return 0;
    }
    case VIDIOC_STREAMON:
      if (h.buffers.empty()) return fail(EINVAL);
      n.streaming = true;
      return 0;
    case VIDIOC_STREAMOFF:
      n.streaming = false;
      // Stopping hands the buffers back to the client, which must queue them again before the next
      // start. The frame cursor is kept.
      h.queued.clear();
      return 0;
    default:
      return fail(ENOTTY);
  }
}
