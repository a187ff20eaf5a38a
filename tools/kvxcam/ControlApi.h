// The JSON API of the control page, apart from HTTP: each call takes the request's body and
// answers a status code and a JSON body, so the rules can be tested without a server.
//   GET  /api/status    the camera's state (StatusJson)
//   GET  /api/devices   the capture devices with their sizes and rates
//   POST /api/settings  {"effect", "enhance", "face", "brightness", "contrast", "zoom", "loop",
//                       "background": {"mode", "strength", "path"}}, any of them
//   POST /api/source    {"kind": "device", "index": N} | {"kind": "media"|"picture", "path": "..."} |
//   {"kind": "none"} POST /api/playback  {"action": "run"|"pause"|"stop"|"seek", "positionMs": N}
// Errors are {"error": "a sentence"}: 400 for a request that is not well formed or asks for a
// value the setting does not take (the camera is then unchanged), 422 for a well-formed one the
// camera could not follow (a file that does not open, nothing to pause).
// Thread: any (the session serialises what it must).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/kvxcam/CameraSession.h"

struct ApiReply {
  int status = 200;
  std::string body;  // JSON
};

nlohmann::json StatusJson(const SessionStatus& status);
nlohmann::json DevicesJson(const std::vector<DeviceInfo>& devices);
ApiReply JsonReply(int status, const nlohmann::json& body);
ApiReply ErrorReply(int status, const std::string& message);

ApiReply ApiStatus(CameraSession& session);
ApiReply ApiDevices(CameraSession& session);
ApiReply ApiSettings(CameraSession& session, const std::string& body);
ApiReply ApiSource(CameraSession& session, const std::string& body);
ApiReply ApiPlayback(CameraSession& session, const std::string& body);
