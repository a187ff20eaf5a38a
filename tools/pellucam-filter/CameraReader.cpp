/*
 * Keeps a client open on the camera and hands out its frames as pictures that point into frame_.
 * Connect must succeed before Read can deliver, and again after each kLost. lastDelivery_ carries
 * the last delivery number from one Read to the next wait.
 */
#include "tools/pellucam-filter/CameraReader.h"

#include "components/pellucam/PellucamClient.h"

CameraReader::CameraReader() = default;
CameraReader::~CameraReader() = default;

bool CameraReader::Connect() {
  if (client_) return true;
  client_ = PellucamClient::Open();
  if (!client_) return false;
  // A size asked for while disconnected, or from an earlier client, is passed on to the new one.
  if (wantWidth_ > 0) (void)client_->RequestSize(wantWidth_, wantHeight_);  // sizes were checked
  lastDelivery_ = 0;
  return true;
}

void CameraReader::Disconnect() { client_.reset(); }

void CameraReader::RequestSize(int32_t width, int32_t height) {
  wantWidth_ = width;
  wantHeight_ = height;
  if (client_) (void)client_->RequestSize(width, height);
}

CameraReader::Next CameraReader::Read(uint32_t ms, CameraPicture* picture) {
  if (!client_) return Next::kLost;
  const HRESULT waited = client_->WaitDelivery(lastDelivery_, ms);
  if (waited == S_FALSE) return Next::kTimeout;
  PellucamFrameInfo info{};
  // A failed wait skips the read and ends in the kLost branch below.
  HRESULT r = Failed(waited) ? waited : client_->ReadFrame(frame_.data(), frame_.size(), &info);
  if (r == E_NOT_SUFFICIENT_BUFFER) {
    // The refused read has told the size needed, so one retry follows. The buffer is not shrunk
    // for smaller frames.
    frame_.resize(info.byteCount);  // once per larger frame size
    r = client_->ReadFrame(frame_.data(), frame_.size(), &info);
  }
  if (r == S_FALSE) {  // nothing published yet
    lastDelivery_ = client_->LatestDelivery();
    return Next::kTimeout;
  }
  if (r != S_OK) {  // the wait found the camera closed or its producer gone, or a forged frame
    client_.reset();
    return Next::kLost;
  }
  lastDelivery_ = info.delivery;
  // Borrowed from frame_: the next Read may overwrite or move these pixels, so the caller must be
  // done with them by then.
  picture->pixels = frame_.data();
  picture->width = info.width;
  picture->height = info.height;
  picture->stride = info.stride;
  picture->bottomUp = info.bottomUp;
  picture->timePerFrame = info.timePerFrame;
  picture->frameNumber = info.frameNumber;
  return Next::kPicture;
}

bool CameraReader::Peek(CameraState* state) {
  PellucamFrameInfo info{};
  // Needs no client of its own, so it works before Connect and leaves the reader's state alone.
  const HRESULT r = PellucamClient::PeekNewest(&info);
  if (Failed(r)) return false;
  state->width = info.width;
  state->height = info.height;
  state->timePerFrame = info.timePerFrame;
  return true;
}
