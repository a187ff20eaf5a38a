// The capture proxy as the proxy tests drive it: a descriptor that names a device path,
// states, the frame size and rate, streaming from released, and a fixture with the real proxy
// on a scripted V4L2 device.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "components/nimbrel/DeviceArea.h"
#include "platform/ComponentTable.h"
#include "platform/Nimbrel.h"
#include "tests/fakes/FakeV4l2.h"

inline constexpr char kProxyTestCamera[] = "/dev/video0";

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

// The real proxy on the scripted device `kernel`, `dev` naming kProxyTestCamera; at the end
// the device is released and nothing may be left open or mapped.
class V4l2ProxyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("NIMBREL_TEST_PATTERN");
    InstallRealNimbrel();
  }
  void TearDown() override {
    Set(&dev, kProxyStateReleased);
    EXPECT_EQ(kernel.OpenDescriptors(), 0);
    EXPECT_EQ(kernel.LiveMappings(), 0);
    Component<NimbrelApi>::Install(nullptr);
  }

  FakeV4l2 kernel;
  SourceDescriptor dev = Named(kProxyTestCamera);
};
