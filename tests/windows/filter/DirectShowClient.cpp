/*
 * Gives the tests a DirectShow program's view of the camera: registration through regsvr32,
 * lookups in the registry, and a filter graph from the camera to a sink. BindCamera finds the
 * device by its friendly name and makes the filter from its moniker. CameraGraph::Create must
 * succeed before the graph is connected, and connecting comes before Run. DecodeSample turns the
 * bytes a sink received into RGBA, whatever their pixel format, so that tests compare pictures in
 * one layout.
 */
#include "tests/windows/filter/DirectShowClient.h"

#include <control.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include "tests/windows/filter/ChildProcess.h"
#include "tools/pellucam-filter/PellucamFilter.h"

namespace {

std::wstring GuidText(REFGUID guid) {
  // A GUID in braces takes 38 characters and a null, 39 in all, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

}  // namespace

// The paths are quoted against spaces, while the options are not, so several switches in one
// string stay separate. In a 32-bit process Windows redirects System32 to SysWOW64, so both
// choices then run the 32-bit regsvr32.
int Regsvr32(const std::wstring& options, const std::wstring& dll, bool wow64) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring program =
      std::wstring(windows) + (wow64 ? L"\\SysWOW64\\regsvr32.exe" : L"\\System32\\regsvr32.exe");
  return RunProgram(L"\"" + program + L"\" " + options + L" \"" + dll + L"\"", 60000);
}

std::wstring FilterClassKey() { return L"Software\\Classes\\CLSID\\" + GuidText(kPellucamFilterClsid); }
std::wstring FilterCategoryKey() {
  return L"Software\\Classes\\CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory);
}
// DirectShow lists a device through an Instance subkey of its category, here named by the filter's
// own class id.
std::wstring FilterInstanceKey() {
  return FilterCategoryKey() + L"\\Instance\\" + GuidText(kPellucamFilterClsid);
}

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring DefaultValue(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return {};
  wchar_t value[1024] = {};
  // One character of the zeroed buffer is held back, because registry strings may be stored
  // without a null. That leaves 2046 bytes, or 1023 characters; a longer value fails the query and
  // comes back as empty.
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG r = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_SZ ? std::wstring(value) : std::wstring();
}

ComPtr<IMoniker> FindVideoInput(const wchar_t* name) {
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(devices.Out())))) {
    return {};
  }
  ComPtr<IEnumMoniker> list;
  // An empty category gives S_FALSE, which is a success code, and no enumerator, so FAILED would
  // not catch it.
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0) != S_OK || !list)
    return {};
  ComPtr<IMoniker> moniker;
  while (list->Next(1, moniker.Out(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    // A device whose properties cannot be opened is passed over, so it does not hide the ones
    // after it.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void**>(bag.Out())))) {
      continue;
    }
    VARIANT friendly;
    VariantInit(&friendly);
    // The type is checked before bstrVal is read, as the union holds a string only for VT_BSTR.
    // The comparison is exact, case included, and the first match wins.
    const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &friendly, nullptr)) && friendly.vt == VT_BSTR &&
                       std::wstring(friendly.bstrVal) == name;
    // Frees the string, so it has to follow the comparison.
    VariantClear(&friendly);
    if (match) return moniker;
  }
  return {};
}

ComPtr<IBaseFilter> BindCamera() {
  ComPtr<IMoniker> moniker = FindVideoInput(kPellucamFilterName);
  ComPtr<IBaseFilter> filter;
  if (moniker)
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.Out()));
  return filter;
}

bool CameraGraph::Create(IBaseFilter* source, SinkFilter* sink) {
  source_ = ComPtr<IBaseFilter>::Share(source);
  sink_ = ComPtr<SinkFilter>::Share(sink);
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(graph_.Out())))) {
    return false;
  }
  return SUCCEEDED(graph_->AddFilter(source, L"Camera")) && SUCCEEDED(graph_->AddFilter(sink, L"Sink"));
}

// The builder is needed only while connecting. The null argument names no filter to put between
// camera and sink, but the graph may still add converters of its own, which ConnectDirect does not
// do.
HRESULT CameraGraph::RenderCapture() {
  ComPtr<ICaptureGraphBuilder2> builder;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(builder.Out()));
  if (FAILED(hr)) return hr;
  hr = builder->SetFiltergraph(graph_.get());
  if (FAILED(hr)) return hr;
  return builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.get(), nullptr, sink_.get());
}

// Joins the two pins with nothing in between, so the sink itself must accept the type. A null type
// leaves the choice to the pins.
HRESULT CameraGraph::ConnectDirect(const AM_MEDIA_TYPE* type) {
  ComPtr<IPin> out = SourcePin();
  if (!out) return E_FAIL;
  return graph_->ConnectDirect(out.get(), sink_->pin(), type);
}

// S_FALSE from Run means that the graph is still on its way to running, so test the result with
// SUCCEEDED.
HRESULT CameraGraph::Run() {
  ComPtr<IMediaControl> control = graph_.As<IMediaControl>(IID_IMediaControl);
  return control ? control->Run() : E_NOINTERFACE;
}

HRESULT CameraGraph::Stop() {
  ComPtr<IMediaControl> control = graph_.As<IMediaControl>(IID_IMediaControl);
  return control ? control->Stop() : E_NOINTERFACE;
}

ComPtr<IPin> CameraGraph::SourcePin() {
  ComPtr<IPin> pin;
  source_->FindPin(L"Capture", pin.Out());
  return pin;
}

ComPtr<IAMStreamConfig> CameraGraph::StreamConfig() {
  return SourcePin().As<IAMStreamConfig>(IID_IAMStreamConfig);
}

// Each format is first converted to B, G, R, A and then swapped once to R, G, B, A. A buffer
// shorter than the format needs gives an untouched frame; bytes beyond the image are ignored.
ViewerFrame DecodeSample(const VideoFormat& f, const std::vector<uint8_t>& bytes) {
  ViewerFrame frame;
  const int w = f.width;
  const int h = f.height;
  if (bytes.size() < ImageBytes(f.format, w, h)) return frame;
  std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
  const uint8_t* p = bytes.data();
  // The chroma follows the full-size luma plane: at 320x240 it starts at byte 76800. Only the NV12
  // and I420 cases use it.
  const uint8_t* chroma = p + static_cast<size_t>(w) * h;
  switch (f.format) {
    case PixelFormat::kRgb32:
      // A negative height makes libyuv read the rows from the last to the first, which turns a
      // bottom-up picture top-down.
      libyuv::ARGBCopy(p, w * 4, argb.data(), w * 4, w, f.bottomUp ? -h : h);
      break;
    case PixelFormat::kYuy2:
      libyuv::YUY2ToARGB(p, w * 2, argb.data(), w * 4, w, h);
      break;
    case PixelFormat::kNv12:
      // The chroma stride is w again, since each row holds w / 2 pairs of U and V.
      libyuv::NV12ToARGB(p, w, chroma, w, argb.data(), w * 4, w, h);
      break;
    case PixelFormat::kI420:
      // U comes first and V a quarter of the luma size later: at 320x240 U is at 76800 and V at
      // 76800 + 19200 = 96000. The halved strides count on even sizes.
      libyuv::I420ToARGB(p, w, chroma, w / 2, chroma + static_cast<size_t>(w) * h / 4, w / 2, argb.data(),
                         w * 4, w, h);
      break;
  }
  frame.width = w;
  frame.height = h;
  frame.rgba.resize(argb.size());
  libyuv::ARGBToABGR(argb.data(), w * 4, frame.rgba.data(), w * 4, w, h);  // B, G, R, A into R, G, B, A
  return frame;
}
