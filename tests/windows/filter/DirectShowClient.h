// What the camera filter's tests do as a Windows program does: regsvr32, the registry, the
// system device enumerator, a filter graph with the capture graph builder or a direct
// connection, and reading a delivered sample back as RGBA.
// Threads: the test's (COM initialised for the multithreaded apartment).
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/ViewerFrame.h"
#include "tests/windows/filter/SinkFilter.h"
#include "tools/pellucam-filter/ComPtr.h"

// regsvr32 `options` "dll" (the 32-bit one from SysWOW64 when `wow64`), waited for; its exit
// code, or -1.
int Regsvr32(const std::wstring& options, const std::wstring& dll, bool wow64 = false);

// The filter's class key and its device-category entry, under the classes of HKLM or HKCU.
std::wstring FilterClassKey();
std::wstring FilterCategoryKey();
std::wstring FilterInstanceKey();
// Whether `path` exists under `root` in the registry view `view` (KEY_WOW64_32KEY or _64KEY).
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view);
// The default value of a key, empty when there is none.
std::wstring DefaultValue(HKEY root, const std::wstring& path, REGSAM view);

// The video input device listed under `name`, null when the system device enumerator does not
// list one.
ComPtr<IMoniker> FindVideoInput(const wchar_t* name);
// The camera bound from its moniker as programs bind it.
ComPtr<IBaseFilter> BindCamera();

// A graph holding the camera and a sink.
class CameraGraph {
 public:
  // False when the graph or a filter could not be added.
  bool Create(IBaseFilter* source, SinkFilter* sink);
  // Connects through the capture graph builder: the capture pin of the video type.
  HRESULT RenderCapture();
  HRESULT ConnectDirect(const AM_MEDIA_TYPE* type);
  HRESULT Run();
  HRESULT Stop();
  ComPtr<IPin> SourcePin();
  ComPtr<IAMStreamConfig> StreamConfig();

 private:
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> source_;
  ComPtr<SinkFilter> sink_;
};

// A sample of `format` as RGBA rows top-down.
ViewerFrame DecodeSample(const VideoFormat& format, const std::vector<uint8_t>& bytes);
