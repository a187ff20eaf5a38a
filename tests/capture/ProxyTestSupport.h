// The capture proxy's calls as the proxy tests make them: a descriptor that names a device
// path, states, the frame size and rate, and streaming from released.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components/nimbrel/DeviceArea.h"
#include "platform/Nimbrel.h"

inline SourceDescriptor Named(const std::string& path) {
  SourceDescriptor d;
  EXPECT_TRUE(WriteDeviceArea(&d, path, "camera"));
  return d;
}

inline HRESULT Set(const SourceDescriptor* dev, uint64_t state) { return NimbrelSetState(dev, &state); }

inline HRESULT SetSize(const SourceDescriptor* dev, int32_t w, int32_t h) {
  NimbrelPropertyValue v;
  v.width = w;
  v.height = h;
  return NimbrelSetProperty(dev, kPropFrameSize, &v);
}

inline HRESULT SetRate(const SourceDescriptor* dev, double rate) {
  NimbrelPropertyValue v;
  v.rate = rate;
  return NimbrelSetProperty(dev, kPropFrameRate, &v);
}

inline HRESULT StartStreaming(const SourceDescriptor* dev) {
  HRESULT r = Set(dev, kProxyStateOpened);
  if (Succeeded(r)) r = Set(dev, kProxyStateConfigured);
  if (Succeeded(r)) r = Set(dev, kProxyStateConfigured | kProxyFlagRunning);
  return r;
}

