#include "components/pellucam/PipeWireCamera.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "components/pellucam/PipeWireBufferLedger.h"
#include "components/pellucam/PipeWireFrameLayout.h"
#include "components/pellucam/PipeWireLog.h"
#include "components/scaling/ArgbScale.h"
#include "platform/NeverDestroyed.h"
#include "platform/SharedMemory.h"

namespace {

constexpr uint32_t kFormats[] = {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_I420};
// Sizes offered one by one (programs such as browsers take only fixed sizes), after the
// camera's current size; a range from the smallest to the largest follows for the others.
constexpr spa_rectangle kCommonSizes[] = {{320, 240}, {640, 360},  {640, 480},  {800, 600},
                                          {960, 540}, {1024, 768}, {1280, 720}, {1920, 1080}};
constexpr spa_rectangle kMinSize = {320, 240};
constexpr spa_rectangle kMaxSize = {1920, 1080};
constexpr uint32_t kReconnectMs = 1000;
constexpr uint32_t kBuffersWanted = 4;
// Frames are written into this many of the buffers a consumer negotiated (GStreamer asks for
// sixteen); the others are held unwritten, and since the buffers are not locked in memory (see
// Start) a buffer costs memory only once a frame is written into it. A consumer that keeps the
// working ones all gets the held ones too, one at a time.
constexpr size_t kWorkingBuffers = 3;

bool Disabled() {
  const char* value = std::getenv("PELLUCAM_PIPEWIRE");
  return value != nullptr && (std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0);
}

// pw_init once per process; PipeWire's own state is never torn down (a host may use it too).
void InitPipeWireOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    pw_init(nullptr, nullptr);
    RoutePipeWireLog();
  });
}

// The rate the node announces: whole frames a second, at least 1. Consumers ask for exactly
// the rate they were offered (browsers read it as a whole number), so a fraction such as the
// 500/33 of a 66 ms interval would match nothing they ask for.
spa_fraction RateOf(int64_t timePerFrame) {
  const int64_t fps = (10000000 + timePerFrame / 2) / timePerFrame;
  return spa_fraction{static_cast<uint32_t>(std::max<int64_t>(fps, 1)), 1};
}

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// How long after a consumer left the buffers still out count as kept by it: living consumers
// give each buffer back within a frame or two.
uint64_t TakeBackGraceMs(int64_t timePerFrame) {
  return std::max<uint64_t>(1000, static_cast<uint64_t>(std::max<int64_t>(timePerFrame, 0) / 10000) * 3);
}

}  // namespace

const char* PipeWireNodeName() {
  static NeverDestroyed<std::string> name;  // a worker may close the camera while the process exits
  *name = "pellucam";
  const std::string ns = SharedNamespace();
  if (!ns.empty()) *name += "-" + ns;
  return name->c_str();
}

struct PipeWireCamera::Impl {
  std::function<void()> wantFrame;
  std::string nodeName;
  // Every pointer below is owned, and torn down in the order the library needs (~Impl, Disconnect).
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  spa_source* reconnect = nullptr;  // a timer on the loop: (re)connects, and tears down a lost connection

  // The connection, present while a daemon answers. Guarded by the loop's lock.
  pw_core* core = nullptr;
  spa_hook coreListener{};
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  pw_stream* stream = nullptr;
  spa_hook streamListener{};
  bool lost = false;  // the daemon went away; the timer cleans up and tries again

  // What consumers chose, and whether buffers flow.
  bool haveFormat = false;
  PipeWireFrameLayout layout;
  bool streaming = false;
  struct Link {
    uint32_t id;
    uint32_t outputNode;
  };
  std::vector<Link> links;
  PipeWireBufferLedger ledger;      // which buffers are out with the consumers
  std::vector<pw_buffer*> working;  // the buffers frames are written into
  std::vector<pw_buffer*> held;     // dequeued and kept unwritten

  // What the node offers now: the camera's size and rate, first in the list.
  int32_t offeredWidth = 640;
  int32_t offeredHeight = 480;
  int64_t offeredTimePerFrame = 333333;

  std::vector<uint8_t> scaled;  // the frame scaled to the consumers' size, when it differs
  uint64_t sequence = 0;

  ~Impl();
  void Connect();
  void Disconnect();
  void ScheduleReconnect(uint32_t ms);
  uint32_t BuildFormats(spa_pod_builder* b, const spa_pod** params, uint32_t capacity);
  void Offer(int32_t width, int32_t height, int64_t timePerFrame);
  int32_t ConsumerCount() const;
  void OnFormat(const spa_pod* param);
  void Write(const CameraFrame& frame);
  // A buffer to write the next frame into: a free one of the working set, else one a consumer
  // that went away kept, else a held one (which joins the set); null when every one is out.
  pw_buffer* NextBuffer(uint64_t nowMs, uint64_t graceMs);
  void Forget(pw_buffer* buffer);
  void Queue(pw_buffer* buffer, uint64_t nowMs);
};

namespace {

using Impl = PipeWireCamera::Impl;

void OnReconnect(void* data, uint64_t) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->lost) impl->Disconnect();
  if (impl->core == nullptr) impl->Connect();
}

void OnCoreError(void* data, uint32_t id, int, int res, const char*) {
  auto* impl = static_cast<Impl*>(data);
  // The daemon went away (or restarts): nothing may be destroyed inside its own callback,
  // so the timer does it at once and then tries again until a daemon answers.
  if (id == PW_ID_CORE && res == -EPIPE) {
    impl->lost = true;
    impl->ScheduleReconnect(1);
  }
}

const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = OnCoreError;
  return e;
}();

void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto* impl = static_cast<Impl*>(data);
  if (type == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0 || props == nullptr) return;
  const char* output = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
  if (output == nullptr) return;
  char* end = nullptr;
  const unsigned long node = std::strtoul(output, &end, 10);
  if (end == output || *end != '\0' || node > UINT32_MAX) return;
  impl->links.push_back({id, static_cast<uint32_t>(node)});
}

void OnGlobalRemove(void* data, uint32_t id) {
  auto* impl = static_cast<Impl*>(data);
  auto& links = impl->links;
  const uint32_t node = impl->stream != nullptr ? pw_stream_get_node_id(impl->stream) : SPA_ID_INVALID;
  for (const Impl::Link& l : links) {
    if (l.id == id && l.outputNode == node) impl->ledger.ConsumerGone(NowMs());
  }
  links.erase(std::remove_if(links.begin(), links.end(), [id](const Impl::Link& l) { return l.id == id; }),
              links.end());
}

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events e{};
  e.version = PW_VERSION_REGISTRY_EVENTS;
  e.global = OnGlobal;
  e.global_remove = OnGlobalRemove;
  return e;
}();

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* impl = static_cast<Impl*>(data);
  const bool was = impl->streaming;
  impl->streaming = state == PW_STREAM_STATE_STREAMING;
  if (state == PW_STREAM_STATE_ERROR) {
    // The node itself failed (not the connection): make it anew.
    impl->lost = true;
    impl->ScheduleReconnect(kReconnectMs);
  }
  // A consumer that starts gets the current frame now, not one interval later.
  if (impl->streaming && !was && impl->wantFrame) impl->wantFrame();
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  if (id == SPA_PARAM_Format) static_cast<Impl*>(data)->OnFormat(param);
}

void OnAddBuffer(void* data, pw_buffer* buffer) { static_cast<Impl*>(data)->ledger.Added(buffer); }

void OnRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* impl = static_cast<Impl*>(data);
  impl->ledger.Removed(buffer);
  impl->Forget(buffer);
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = OnStateChanged;
  e.param_changed = OnParamChanged;
  e.add_buffer = OnAddBuffer;
  e.remove_buffer = OnRemoveBuffer;
  return e;
}();

}  // namespace

Impl::~Impl() {
  if (loop != nullptr) pw_thread_loop_stop(loop);
  Disconnect();
  if (reconnect != nullptr && loop != nullptr)
    pw_loop_destroy_source(pw_thread_loop_get_loop(loop), reconnect);
  if (context != nullptr) pw_context_destroy(context);
  if (loop != nullptr) pw_thread_loop_destroy(loop);
}

void Impl::ScheduleReconnect(uint32_t ms) {
  timespec value{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  pw_loop_update_timer(pw_thread_loop_get_loop(loop), reconnect, &value, nullptr, false);
}

uint32_t Impl::BuildFormats(spa_pod_builder* b, const spa_pod** params, uint32_t capacity) {
  std::vector<spa_rectangle> sizes;
  sizes.push_back({static_cast<uint32_t>(offeredWidth), static_cast<uint32_t>(offeredHeight)});
  for (const spa_rectangle& s : kCommonSizes) {
    if (s.width != sizes[0].width || s.height != sizes[0].height) sizes.push_back(s);
  }
  spa_fraction rate = RateOf(offeredTimePerFrame);
  uint32_t n = 0;
  auto add = [&](uint32_t format, const spa_rectangle* fixed) {
    if (n >= capacity) return;
    spa_pod_frame f{};
    spa_pod_builder_push_object(b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), 0);
    if (fixed != nullptr) {
      spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(fixed), 0);
    } else {
      spa_rectangle preferred = sizes[0];
      spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size,
                          SPA_POD_CHOICE_RANGE_Rectangle(&preferred, &kMinSize, &kMaxSize), 0);
    }
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), 0);
    auto* pod = static_cast<const spa_pod*>(spa_pod_builder_pop(b, &f));
    if (pod != nullptr) params[n++] = pod;
  };
  for (const spa_rectangle& s : sizes) {
    for (uint32_t format : kFormats) add(format, &s);
  }
  for (uint32_t format : kFormats) add(format, nullptr);
  return n;
}

void Impl::Connect() {
  core = pw_context_connect(context, nullptr, 0);
  if (core == nullptr) {
    ScheduleReconnect(kReconnectMs);  // no daemon (yet)
    return;
  }
  lost = false;
  pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
  registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (registry != nullptr) pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
  pw_properties* props =
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME,
                        nodeName.c_str(), PW_KEY_NODE_DESCRIPTION, "Pellucam Virtual Camera", nullptr);
  stream = pw_stream_new(core, "pellucam", props);  // takes the properties
  if (stream == nullptr) {
    lost = true;
    ScheduleReconnect(kReconnectMs);
    return;
  }
  pw_stream_add_listener(stream, &streamListener, &kStreamEvents, this);
  std::vector<uint8_t> storage(16384);
  spa_pod_builder b{};
  spa_pod_builder_init(&b, storage.data(), static_cast<uint32_t>(storage.size()));
  const spa_pod* params[64];
  const uint32_t n = BuildFormats(&b, params, 64);
  const int r = pw_stream_connect(
      stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, n);
  if (r < 0) {
    lost = true;
    ScheduleReconnect(kReconnectMs);
  }
}

void Impl::Disconnect() {
  if (stream != nullptr) {
    spa_hook_remove(&streamListener);
    pw_stream_destroy(stream);
    stream = nullptr;
  }
  if (registry != nullptr) {
    spa_hook_remove(&registryListener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    registry = nullptr;
  }
  if (core != nullptr) {
    spa_hook_remove(&coreListener);
    pw_core_disconnect(core);
    core = nullptr;
  }
  links.clear();
  ledger.Clear();
  working.clear();
  held.clear();
  haveFormat = false;
  streaming = false;
  lost = false;
}

void Impl::Offer(int32_t width, int32_t height, int64_t timePerFrame) {
  const bool inRange =
      width >= static_cast<int32_t>(kMinSize.width) && height >= static_cast<int32_t>(kMinSize.height) &&
      width <= static_cast<int32_t>(kMaxSize.width) && height <= static_cast<int32_t>(kMaxSize.height);
  if (!inRange) return;  // the camera's size is outside what consumers may take: keep the last offer
  if (width == offeredWidth && height == offeredHeight && timePerFrame == offeredTimePerFrame) return;
  // A consumer keeps the format it chose; the new offer is for those that come next.
  if (stream == nullptr || ConsumerCount() > 0) return;
  offeredWidth = width;
  offeredHeight = height;
  offeredTimePerFrame = timePerFrame;
  std::vector<uint8_t> storage(16384);
  spa_pod_builder b{};
  spa_pod_builder_init(&b, storage.data(), static_cast<uint32_t>(storage.size()));
  const spa_pod* params[64];
  const uint32_t n = BuildFormats(&b, params, 64);
  pw_stream_update_params(stream, params, n);
}

int32_t Impl::ConsumerCount() const {
  if (stream == nullptr) return 0;
  const uint32_t node = pw_stream_get_node_id(stream);
  if (node == SPA_ID_INVALID) return 0;
  int32_t n = 0;
  for (const Link& l : links) {
    if (l.outputNode == node) ++n;
  }
  return n;
}

void Impl::OnFormat(const spa_pod* param) {
  haveFormat = false;
  if (param == nullptr) return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  PipeWireFrameLayout chosen;
  if (!MakePipeWireFrameLayout(info.format, static_cast<int32_t>(info.size.width),
                               static_cast<int32_t>(info.size.height), &chosen)) {
    pw_stream_set_error(stream, -EINVAL, "unsupported format");
    return;
  }
  layout = chosen;
  haveFormat = true;
  uint8_t storage[1024];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, storage, sizeof(storage));
  const spa_pod* params[2];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(kBuffersWanted, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int32_t>(layout.bytes)), SPA_PARAM_BUFFERS_stride,
      SPA_POD_Int(layout.stride[0]), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  pw_stream_update_params(stream, params, 2);
  // The scratch for frames of another size than the consumers' that are then converted: made
  // here, not per frame. BGRx is scaled straight into the consumers' buffer.
  if (layout.format != SPA_VIDEO_FORMAT_BGRx)
    scaled.resize(static_cast<size_t>(layout.width) * layout.height * 4);
}

void Impl::Queue(pw_buffer* buffer, uint64_t nowMs) {
  // Refused, the buffer is still PipeWire's to hand back (one taken back that was not lost).
  if (pw_stream_queue_buffer(stream, buffer) >= 0) ledger.Sent(buffer, nowMs);
}

void Impl::Forget(pw_buffer* buffer) {
  working.erase(std::remove(working.begin(), working.end(), buffer), working.end());
  held.erase(std::remove(held.begin(), held.end(), buffer), held.end());
}

pw_buffer* Impl::NextBuffer(uint64_t nowMs, uint64_t graceMs) {
  auto join = [this](pw_buffer* b) {
    if (std::find(working.begin(), working.end(), b) == working.end()) working.push_back(b);
    return b;
  };
  while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
    ledger.Returned(b);
    const bool inSet = std::find(working.begin(), working.end(), b) != working.end();
    if (inSet || working.size() < kWorkingBuffers) return join(b);
    held.push_back(b);
  }
  // A buffer that a consumer which went away kept is ours again.
  if (auto* b = static_cast<pw_buffer*>(ledger.TakeBack(nowMs, graceMs))) {
    ledger.Returned(b);
    held.erase(std::remove(held.begin(), held.end(), b), held.end());
    return join(b);
  }
  if (held.empty()) return nullptr;
  pw_buffer* b = held.back();
  held.pop_back();
  return join(b);
}

void Impl::Write(const CameraFrame& frame) {
  const uint64_t now = NowMs();
  pw_buffer* buffer = NextBuffer(now, TakeBackGraceMs(frame.timePerFrame));
  if (buffer == nullptr) return;  // every buffer is with a consumer: this frame is dropped
  spa_buffer* spa = buffer->buffer;
  spa_data& d = spa->datas[0];
  if (d.data == nullptr || d.maxsize < layout.bytes || d.chunk == nullptr) {
    if (d.chunk != nullptr) d.chunk->size = 0;
    Queue(buffer, now);
    return;
  }
  // Rows read top-down: a bottom-up frame is read from its last stored row backwards.
  const uint8_t* src = frame.pixels;
  int srcStride = frame.stride;
  if (frame.bottomUp) {
    src += static_cast<size_t>(frame.height - 1) * frame.stride;
    srcStride = -frame.stride;
  }
  auto* out = static_cast<uint8_t*>(d.data);
  bool ok = false;
  if (frame.width == layout.width && frame.height == layout.height) {
    ok = WritePipeWireFrame(layout, src, srcStride, out);
  } else {
    // The components' scaler (a flat colour reaches the consumer as it is), which reads a
    // bottom-up frame from its last row when given a negative height.
    const int32_t signedHeight = frame.bottomUp ? -frame.height : frame.height;
    if (layout.format == SPA_VIDEO_FORMAT_BGRx) {
      ok = Succeeded(ScaleArgbBilinear(frame.pixels, frame.stride, frame.width, signedHeight, out,
                                       layout.stride[0], layout.width, layout.height));
    } else if (scaled.size() >= static_cast<size_t>(layout.width) * layout.height * 4) {
      ok = Succeeded(ScaleArgbBilinear(frame.pixels, frame.stride, frame.width, signedHeight, scaled.data(),
                                       layout.width * 4, layout.width, layout.height)) &&
           WritePipeWireFrame(layout, scaled.data(), layout.width * 4, out);
    }
  }
  d.chunk->offset = 0;
  d.chunk->size = ok ? layout.bytes : 0;
  d.chunk->stride = layout.stride[0];
  d.chunk->flags = ok ? 0 : SPA_CHUNK_FLAG_CORRUPTED;
  if (auto* h = static_cast<spa_meta_header*>(
          spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)))) {
    h->pts = static_cast<int64_t>(frame.timestampNs);
    h->flags = 0;
    h->seq = sequence++;
    h->dts_offset = 0;
  }
  Queue(buffer, now);
  if (pw_stream_is_driving(stream)) pw_stream_trigger_process(stream);
}

PipeWireCamera::PipeWireCamera(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PipeWireCamera::~PipeWireCamera() = default;

std::unique_ptr<PipeWireCamera> PipeWireCamera::Start(std::function<void()> wantFrame) {
  if (Disabled()) return nullptr;
  InitPipeWireOnce();
  auto impl = std::make_unique<Impl>();
  impl->wantFrame = std::move(wantFrame);
  impl->nodeName = PipeWireNodeName();
  impl->loop = pw_thread_loop_new("pellucam-pw", nullptr);
  if (impl->loop == nullptr) return nullptr;
  // The buffers are not locked in memory (PipeWire's default locks every one, which also fills
  // each at once): a buffer's memory is had only when a frame is written into it.
  impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop),
                                 pw_properties_new("mem.allow-mlock", "false", nullptr), 0);
  if (impl->context == nullptr) return nullptr;
  impl->reconnect = pw_loop_add_timer(pw_thread_loop_get_loop(impl->loop), OnReconnect, impl.get());
  if (impl->reconnect == nullptr) return nullptr;
  if (pw_thread_loop_start(impl->loop) < 0) return nullptr;
  pw_thread_loop_lock(impl->loop);
  impl->Connect();
  pw_thread_loop_unlock(impl->loop);
  return std::unique_ptr<PipeWireCamera>(new PipeWireCamera(std::move(impl)));
}

void PipeWireCamera::Deliver(const CameraFrame& frame) {
  pw_thread_loop_lock(impl_->loop);
  if (impl_->stream != nullptr && !impl_->lost) {
    impl_->Offer(frame.width, frame.height, frame.timePerFrame);
    if (impl_->haveFormat && impl_->streaming) impl_->Write(frame);
  }
  pw_thread_loop_unlock(impl_->loop);
}

int32_t PipeWireCamera::Consumers() {
  pw_thread_loop_lock(impl_->loop);
  const int32_t n = impl_->lost ? 0 : impl_->ConsumerCount();
  pw_thread_loop_unlock(impl_->loop);
  return n;
}

bool PipeWireCamera::ConsumerSize(int32_t* width, int32_t* height) {
  pw_thread_loop_lock(impl_->loop);
  const bool known = !impl_->lost && impl_->haveFormat && impl_->ConsumerCount() > 0;
  if (known) {
    *width = impl_->layout.width;
    *height = impl_->layout.height;
  }
  pw_thread_loop_unlock(impl_->loop);
  return known;
}
