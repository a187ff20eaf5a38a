// PipeWire's own messages (a missing client configuration, a daemon that went away) go to the
// library's debug output like its other messages: silent unless KVX_DEBUG=1, never straight to
// the host's stderr. With PIPEWIRE_DEBUG set, PipeWire keeps its own log (someone is looking).
// Threads: RoutePipeWireLog is called once, right after pw_init; messages come on any thread.
#pragma once

void RoutePipeWireLog();
