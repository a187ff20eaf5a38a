#include "tools/kvxcam/StatusText.h"

#include <cstdio>

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `text` that takes at most `columns`, never splitting a character.
std::string Cut(const std::string& text, size_t columns) {
  size_t used = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(text[i])) continue;
    if (used == columns) return text.substr(0, i);
    ++used;
  }
  return text;
}

std::string Numbers(const SessionStatus& s, bool brief) {
  char text[160];
  if (brief) {
    std::snprintf(text, sizeof(text), "%dx%d %.3g fps | %.1f delivered | %d client%s", s.width, s.height,
                  s.sourceRate, s.deliveredFps, s.clients, s.clients == 1 ? "" : "s");
  } else {
    std::snprintf(text, sizeof(text), "%dx%d, source %.3g fps | %.1f fps delivered | %d client%s", s.width,
                  s.height, s.sourceRate, s.deliveredFps, s.clients, s.clients == 1 ? "" : "s");
  }
  return text;
}

// "3.2/8.0 s", or briefly "0:03/0:08" (hours when there are: "1:02:03").
std::string Times(const SessionStatus& s, bool brief) {
  char text[64];
  if (!brief) {
    std::snprintf(text, sizeof(text), "%d.%01d/%d.%01d s", s.positionMs / 1000, s.positionMs % 1000 / 100,
                  s.durationMs / 1000, s.durationMs % 1000 / 100);
    return text;
  }
  auto clock = [](int32_t ms) {
    const int32_t total = ms / 1000;
    char part[32];
    if (total >= 3600) {
      std::snprintf(part, sizeof(part), "%d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
    } else {
      std::snprintf(part, sizeof(part), "%d:%02d", total / 60, total % 60);
    }
    return std::string(part);
  };
  return clock(s.positionMs) + "/" + clock(s.durationMs);
}

// "playing 0:03/0:08", with the background's mode when it is replaced or blurred.
std::string State(const SessionStatus& s, bool brief) {
  std::string state = PlayStateName(s.state);
  if (s.durationMs > 0) state += " " + Times(s, brief);
  if (s.settings.background.mode != BackgroundSetting::Mode::kNone) {
    state +=
        std::string(brief ? " | bg " : " | background ") + BackgroundModeName(s.settings.background.mode);
  }
  return state;
}

}  // namespace

size_t TextColumns(const std::string& text) {
  size_t columns = 0;
  for (char c : text) columns += IsContinuation(c) ? 0 : 1;
  return columns;
}

std::string StatusLineText(const SessionStatus& s, size_t columns) {
  // The last column stays free: a terminal that wraps at the end of a full line would scroll.
  const size_t room = columns > 1 ? columns - 1 : 0;
  std::string label = s.sourceLabel.empty() ? std::string("logo") : s.sourceLabel;
  for (bool brief : {false, true}) {
    const std::string line = label + " | " + Numbers(s, brief) + " | " + State(s, brief);
    if (TextColumns(line) <= room) return line;
  }
  const std::string rest = " | " + Numbers(s, true) + " | " + State(s, true);
  // "Name (path)": the path goes first, then the name is shortened.
  const size_t open = label.rfind(" (");
  if (open != std::string::npos && label.back() == ')') label.resize(open);
  const size_t restColumns = TextColumns(rest);
  if (TextColumns(label) + restColumns <= room) return label + rest;
  if (room > restColumns + 4) {
    std::string start = Cut(label, room - restColumns - 1);
    while (!start.empty() && start.back() == ' ') start.pop_back();
    return start + "\u2026" + rest;
  }
  // Very narrow: the state and the rates matter most.
  return Cut(State(s, true) + " | " + Numbers(s, true), room);
}
