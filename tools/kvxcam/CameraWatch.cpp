#include "tools/kvxcam/CameraWatch.h"

#include "components/pellucam/PellucamClient.h"

std::optional<std::string> CameraWatch::Look() {
  const PellucamClient::Health h = PellucamClient::Inspect();
  deliveries_ = h.present && h.whole ? std::optional<uint64_t>(h.deliveries) : std::nullopt;
  std::optional<std::string> news;
  if (h.present && h.rebuilds > health_.rebuilds) {
    news =
        "another program removed the virtual camera's shared memory; the camera was made anew and its "
        "clients open it again";
  } else if (h.present && h.repairs > health_.repairs) {
    news =
        "another program wrote into the virtual camera's shared memory; its header was written again and "
        "clients open it again";
  }
  if (h.present) {
    health_.repairs = h.repairs;
    health_.rebuilds = h.rebuilds;
  }
  // The library mends what it finds within half a second: only what lasts from one look to
  // the next is a problem.
  const char* trouble = !h.present ? "the virtual camera's shared memory is missing: clients cannot open it"
                        : !h.whole ? "the virtual camera's shared memory is damaged: clients cannot open it"
                                   : nullptr;
  troubledLooks_ = trouble == nullptr ? 0 : troubledLooks_ + 1;
  const std::string problem = troubledLooks_ >= 2 ? trouble : "";
  if (!problem.empty() && problem != health_.problem) news = problem;
  health_.problem = problem;
  return news;
}
