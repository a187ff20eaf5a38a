// The 1048-byte record by which the host names a source, and the source kinds: the public
// header's (one definition for the library and its hosts).
#pragma once

#include <uKvxCoreLib/KvxSource.h>

#include <cstddef>
#include <cstdint>
