#include "tools/kvxcam/StatusText.h"

#include <cstdio>

std::string StatusLineText(const SessionStatus& s) {
  char numbers[160];
  std::snprintf(numbers, sizeof(numbers), "%dx%d, source %.3g fps | %.1f fps delivered | %d client%s",
                s.width, s.height, s.sourceRate, s.deliveredFps, s.clients, s.clients == 1 ? "" : "s");
  std::string line = (s.sourceLabel.empty() ? std::string("logo") : s.sourceLabel) + " | " + numbers + " | " +
                     PlayStateName(s.state);
  if (s.durationMs > 0) {
    std::snprintf(numbers, sizeof(numbers), " %d.%01d/%d.%01d s", s.positionMs / 1000,
                  s.positionMs % 1000 / 100, s.durationMs / 1000, s.durationMs % 1000 / 100);
    line += numbers;
  }
  if (s.settings.background.mode != BackgroundSetting::Mode::kNone) {
    line += std::string(" | background ") + BackgroundModeName(s.settings.background.mode);
  }
  if (!s.camera.problem.empty()) line += " | " + s.camera.problem;
  return line;
}
