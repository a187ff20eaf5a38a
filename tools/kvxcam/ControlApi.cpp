#include "tools/kvxcam/ControlApi.h"

#include <limits>

#include "tools/kvxcam/ResultText.h"
#include "tools/kvxcam/StrictJson.h"

using nlohmann::json;

namespace {

// A request's body as a JSON object, or the reply that refuses it.
bool ParseObject(const std::string& body, const char* example, json* object, ApiReply* refusal) {
  std::string why;
  if (!ParseStrictJson(body, object, &why)) {
    *refusal = ErrorReply(400, why + "; send an object such as " + example);
    return false;
  }
  if (!object->is_object()) {
    *refusal = ErrorReply(400, std::string("the body must be a JSON object such as ") + example);
    return false;
  }
  return true;
}

// Accepts whole numbers only: 50 passes, 50.0 is a floating-point value and does not. On false,
// *out is untouched.
bool Int32(const json& value, int32_t* out) {
  if (!value.is_number_integer()) return false;
  const int64_t n = value.get<int64_t>();
  // A large unsigned number wraps when read as int64_t: 18446744073709551615 would become -1 and
  // pass the range test below. The unsigned value is therefore compared as it stands.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)) return false;
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

// One field of POST /api/settings: its key and how its value is read into the change (false,
// with the rule, for a value of the wrong type; the values themselves are checked by the
// session's rules). A new setting is one more entry.
struct SettingField {
  const char* key;
  bool (*read)(const json& value, SettingsChange* change, std::string* why);
};

bool ReadSwitch(const char* key, const json& value, std::optional<bool>* into, std::string* why) {
  if (!value.is_boolean()) {
    *why = std::string(key) + " must be true or false";
    return false;
  }
  *into = value.get<bool>();
  return true;
}

bool ReadTone(const char* key, const json& value, std::optional<int32_t>* into, std::string* why) {
  int32_t n = 0;
  if (!Int32(value, &n)) {
    *why = std::string(key) + " must be a whole number from 1 to 99 (50 is neutral)";
    return false;
  }
  *into = n;
  return true;
}

bool ReadZoom(const json& value, SettingsChange* change, std::string* why) {
  if (value.is_null()) {
    change->zoom = std::optional<ZoomRect>();
    return true;
  }
  int32_t n[4] = {};
  if (!value.is_array() || value.size() != 4 || !Int32(value[0], &n[0]) || !Int32(value[1], &n[1]) ||
      !Int32(value[2], &n[2]) || !Int32(value[3], &n[3])) {
    *why = "zoom must be [left, top, right, bottom] in the 320x240 frame, or null for none";
    return false;
  }
  change->zoom = std::optional<ZoomRect>(ZoomRect{n[0], n[1], n[2], n[3]});
  return true;
}

// {"mode": "none" | "blur" | "picture", "strength": 1..100, "path": "..."}: strength may come with
// any mode (the blur's, kept for later), a path only with a picture (null with any).
bool ReadBackground(const json& value, BackgroundSetting* background, std::string* why) {
  const std::string rule =
      "background must be {\"mode\": \"none\", \"blur\" or \"picture\", \"strength\": 1..100, "
      "\"path\": \"/a/picture.jpg\"}";
  if (!value.is_object()) {
    *why = rule;
    return false;
  }
  BackgroundSetting b;
  const json mode = value.value("mode", json());
  if (mode == "none") {
    b.mode = BackgroundSetting::Mode::kNone;
  } else if (mode == "blur") {
    b.mode = BackgroundSetting::Mode::kBlur;
  } else if (mode == "picture") {
    b.mode = BackgroundSetting::Mode::kPicture;
  } else {
    *why = rule;
    return false;
  }
  for (const auto& [key, field] : value.items()) {
    if (key == "strength") {
      if (!Int32(field, &b.strength)) {
        *why = "the background's strength must be a whole number from 1 to 100";
        return false;
      }
    } else if (key == "path") {
      if (field.is_null()) continue;
      if (!field.is_string() || b.mode != BackgroundSetting::Mode::kPicture) {
        *why = "the background's path is a string, and goes with the mode \"picture\"";
        return false;
      }
      b.path = field.get<std::string>();
    } else if (key != "mode") {
      *why = "unknown field \"" + key + "\" in background; " + rule;
      return false;
    }
  }
  *background = b;
  return true;
}

const SettingField kSettingFields[] = {
    {"effect",
     [](const json& v, SettingsChange* c, std::string* why) {
       if (!v.is_string()) {
         *why = "effect must be a string: one of " + SampleEffectNames();
         return false;
       }
       c->effect = v.get<std::string>();
       return true;
     }},
    {"enhance", [](const json& v, SettingsChange* c,
                   std::string* why) { return ReadSwitch("enhance", v, &c->enhance, why); }},
    {"face",
     [](const json& v, SettingsChange* c, std::string* why) { return ReadSwitch("face", v, &c->face, why); }},
    {"brightness", [](const json& v, SettingsChange* c,
                      std::string* why) { return ReadTone("brightness", v, &c->brightness, why); }},
    {"contrast", [](const json& v, SettingsChange* c,
                    std::string* why) { return ReadTone("contrast", v, &c->contrast, why); }},
    {"zoom", ReadZoom},
    {"loop",
     [](const json& v, SettingsChange* c, std::string* why) { return ReadSwitch("loop", v, &c->loop, why); }},
    {"background",
     [](const json& v, SettingsChange* c, std::string* why) {
       BackgroundSetting background;
       if (!ReadBackground(v, &background, why)) return false;
       c->background = background;
       return true;
     }},
};

// Reads the settings an object names; false with the reason for a field that is unknown or of
// the wrong type.
bool ReadSettings(const json& object, SettingsChange* change, std::string* why) {
  for (const auto& [key, value] : object.items()) {
    const SettingField* field = nullptr;
    for (const SettingField& f : kSettingFields) field = key == f.key ? &f : field;
    if (field == nullptr) {
      std::string known;
      for (const SettingField& f : kSettingFields) known += (known.empty() ? "" : ", ") + std::string(f.key);
      *why = "unknown setting \"" + key + "\"; the settings are " + known;
      return false;
    }
    if (!field->read(value, change, why)) return false;
  }
  return true;
}

// Refuses extra keys but does not ask for the listed ones, which the callers check themselves. A
// misspelt field is thus reported instead of silently ignored.
bool OnlyKeys(const json& object, std::initializer_list<const char*> keys, std::string* why) {
  for (const auto& item : object.items()) {
    bool known = false;
    for (const char* key : keys) known = known || item.key() == key;
    if (!known) {
      *why = "unknown field \"" + item.key() + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

ApiReply JsonReply(int status, const json& body) {
  // Paths and device names are not always valid UTF-8: bad bytes become U+FFFD, never an error.
  return ApiReply{status, body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

ApiReply ErrorReply(int status, const std::string& message) {
  return JsonReply(status, json{{"error", message}});
}

json StatusJson(const SessionStatus& s) {
  json source = nullptr;
  if (s.source) {
    source = {{"kind", SourceKindName(s.source->kind)}, {"label", s.sourceLabel}};
    if (s.source->kind == SourceChoiceKind::kDevice) {
      source["index"] = s.source->deviceIndex;
    } else {
      source["path"] = s.source->path;
    }
  }
  json zoom = nullptr;
  if (s.settings.zoom)
    zoom = {s.settings.zoom->left, s.settings.zoom->top, s.settings.zoom->right, s.settings.zoom->bottom};
  json effects = json::array();
  for (const SampleEffectInfo& info : SampleEffectList()) {
    effects.push_back({{"name", info.name}, {"description", info.description}});
  }
  const bool timed = s.durationMs > 0;
  return {
      {"state", PlayStateName(s.state)},
      {"source", source},
      {"width", s.width},
      {"height", s.height},
      {"sourceRate", s.sourceRate},
      {"deliveredFps", s.deliveredFps},
      {"framesMade", s.framesMade},
      {"clients", s.clients},
      {"positionMs", timed ? json(s.positionMs) : json(nullptr)},
      {"durationMs", timed ? json(s.durationMs) : json(nullptr)},
      {"settings",
       {{"effect", s.settings.effect},
        {"enhance", s.settings.enhance},
        {"face", s.settings.face},
        {"brightness", s.settings.brightness},
        {"contrast", s.settings.contrast},
        {"zoom", zoom},
        {"loop", s.settings.loop},
        {"background",
         {{"mode", BackgroundModeName(s.settings.background.mode)},
          {"strength", s.settings.background.strength},
          {"path", s.settings.background.path.empty() ? json(nullptr) : json(s.settings.background.path)}}}}},
      {"effects", effects},
      {"camera",
       {{"repairs", s.camera.repairs},
        {"rebuilds", s.camera.rebuilds},
        {"problem", s.camera.problem.empty() ? json(nullptr) : json(s.camera.problem)}}},
      {"lastError", s.lastError.empty() ? json(nullptr) : json(s.lastError)},
  };
}

json DevicesJson(const std::vector<DeviceInfo>& devices) {
  json list = json::array();
  for (size_t i = 0; i < devices.size(); ++i) {
    json sizes = json::array();
    for (const CaptureMode& mode : devices[i].modes) {
      sizes.push_back({{"width", mode.width}, {"height", mode.height}, {"rates", mode.rates}});
    }
    // The index is the place in this list, which is what a source request sends back to choose the
    // device.
    list.push_back({{"index", i}, {"name", devices[i].name}, {"path", devices[i].path}, {"sizes", sizes}});
  }
  return list;
}

ApiReply ApiStatus(CameraSession& session) { return JsonReply(200, StatusJson(session.Status())); }

ApiReply ApiDevices(CameraSession& session) { return JsonReply(200, DevicesJson(session.Devices())); }

ApiReply ApiSettings(CameraSession& session, const std::string& body) {
  json object;
  ApiReply refusal;
  if (!ParseObject(body, "{\"effect\": \"mirror\"}", &object, &refusal)) return refusal;
  SettingsChange change;
  std::string why;
  // The values are checked here although Apply checks them again: this way a bad value gets 400,
  // and what Apply still refuses, such as an engine that is not running, gets 422.
  if (!ReadSettings(object, &change, &why) || !CameraSession::CheckChange(change, &why))
    return ErrorReply(400, why);
  if (!session.Apply(change, &why)) return ErrorReply(422, why);
  return ApiStatus(session);
}

ApiReply ApiSource(CameraSession& session, const std::string& body) {
  json object;
  ApiReply refusal;
  if (!ParseObject(body, "{\"kind\": \"device\", \"index\": 0}", &object, &refusal)) return refusal;
  const json kind = object.value("kind", json());
  std::string why;
  if (kind == "none") {
    if (!OnlyKeys(object, {"kind"}, &why)) return ErrorReply(400, why);
    session.CloseSource();
    return ApiStatus(session);
  }
  SourceChoice choice;
  if (kind == "device") {
    if (!OnlyKeys(object, {"kind", "index"}, &why)) return ErrorReply(400, why);
    if (!object.contains("index") || !Int32(object["index"], &choice.deviceIndex) || choice.deviceIndex < 0) {
      return ErrorReply(400, "a device needs \"index\": a whole number from 0 (see /api/devices)");
    }
    choice.kind = SourceChoiceKind::kDevice;
  } else if (kind == "media" || kind == "picture") {
    if (!OnlyKeys(object, {"kind", "path"}, &why)) return ErrorReply(400, why);
    if (!object.contains("path") || !object["path"].is_string()) {
      return ErrorReply(
          400, "a " + kind.get<std::string>() + " needs \"path\": the path of a file on this machine");
    }
    choice.kind = kind == "media" ? SourceChoiceKind::kMedia : SourceChoiceKind::kPicture;
    choice.path = object["path"].get<std::string>();
    if (std::optional<std::string> problem = CheckSourceFile(choice.path)) {
      session.NoteError(DescribeFileProblem(choice, *problem));
      return ErrorReply(400, "the path must name a regular file you may read: " + *problem);
    }
  } else {
    return ErrorReply(400, "\"kind\" must be \"device\", \"media\", \"picture\" or \"none\"");
  }
  if (!session.SelectSource(choice, &why)) return ErrorReply(422, why);
  return ApiStatus(session);
}

ApiReply ApiPlayback(CameraSession& session, const std::string& body) {
  json object;
  ApiReply refusal;
  if (!ParseObject(body, "{\"action\": \"pause\"}", &object, &refusal)) return refusal;
  std::string why;
  // positionMs is allowed with any action but read only for a seek; a pause that carries one is
  // accepted.
  if (!OnlyKeys(object, {"action", "positionMs"}, &why)) return ErrorReply(400, why);
  const json action = object.value("action", json());
  PlaybackAction chosen;
  if (action == "run") {
    chosen = PlaybackAction::kRun;
  } else if (action == "pause") {
    chosen = PlaybackAction::kPause;
  } else if (action == "stop") {
    chosen = PlaybackAction::kStop;
  } else if (action == "seek") {
    chosen = PlaybackAction::kSeek;
  } else {
    return ErrorReply(400, "\"action\" must be \"run\", \"pause\", \"stop\" or \"seek\"");
  }
  int32_t position = 0;
  // Only the lower bound is checked here. Whether the position lies past the end depends on the
  // clip, so Playback decides that and its refusal becomes a 422.
  if (chosen == PlaybackAction::kSeek &&
      (!object.contains("positionMs") || !Int32(object["positionMs"], &position) || position < 0)) {
    return ErrorReply(400, "seek needs \"positionMs\": a whole number of milliseconds from 0");
  }
  if (!session.Playback(chosen, position, &why)) return ErrorReply(422, why);
  return ApiStatus(session);
}
