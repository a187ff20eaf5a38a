/*
 * Maps each kind to a fixed literal; a value outside the enum gives "device".
 */
#include "tools/kvxcam/SourceChoice.h"

const char* SourceKindName(SourceChoiceKind kind) {
  switch (kind) {
    case SourceChoiceKind::kDevice:
      return "device";
    case SourceChoiceKind::kMedia:
      return "media";
    case SourceChoiceKind::kPicture:
      return "picture";
  }
  return "device";
}
