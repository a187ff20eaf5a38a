// The 32 exported functions as the library's own sources and tests see them: the public
// header hosts include (include/uKvxCoreLib/uKvxCoreLib.h), which documents each export.
#pragma once

#include <uKvxCoreLib/uKvxCoreLib.h>
