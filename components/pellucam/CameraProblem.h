// Why the camera could not be made, in words that name the object and the cause: for the
// producer's debug output when its start fails, and for a host program (kvxcam) that only saw
// the library's start fail and looks for the cause itself.
// Threads: any; reads only the file system and the segment's header.
#pragma once

#include <string>

// A sentence about the camera's shared memory for the error of the step that failed (errno as
// SharedMemoryCamera::Create leaves it). With 0, the cause is looked for (a live producer of
// this camera, the name taken by another user, no room or no address space for the segment);
// empty when none is found.
std::string DescribeCameraProblem(int error);
