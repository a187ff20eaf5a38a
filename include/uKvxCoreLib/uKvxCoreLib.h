/* uKvxCoreLib: the video core of a webcam-effects application, as a host program uses it.
 *
 *   #include <uKvxCoreLib/uKvxCoreLib.h>      cc host.c $(pkg-config --cflags --libs uKvxCoreLib)
 *   Windows: uKvxCoreLib.dll with its import libraries in bin/ (uKvxCoreLib.lib for MSVC,
 *   libuKvxCoreLib.dll.a for mingw), or LoadLibraryW and GetProcAddress.
 *
 * The library takes frames from a webcam, a media file or a still picture, runs the host's
 * effect, the digital zoom, the face-tracking focus, brightness and contrast and the automatic
 * levels and gamma on every frame, and publishes the result on a virtual camera that other
 * programs open (pellucam-view, a v4l2loopback device it feeds, a PipeWire camera; on Windows
 * the DirectShow camera filter). While nothing plays, the camera shows a logo: "Logo.jpg" from
 * the host executable's folder, else the one installed with the library
 * (<prefix>/share/uKvxCoreLib/Logo.jpg; on Windows the one beside uKvxCoreLib.dll).
 *
 * A session:
 *   KVX_Initialize(&window)                  start the engine and its worker thread
 *   KVX_SelectSource(&kind, &descriptor)     a webcam (from KVX_EnumDev), a file, a picture
 *   KVX_SelectEffect(&effect, &use), KVX_EnableEffect(1)      optional, see KvxEffect.h
 *   KVX_Run()                                 play; frames reach the camera at the source's rate
 *   KVX_DoSnapShot(&image)                    the last published frame into the host's memory
 *   KVX_Release()                             stop everything
 *
 * Rules that hold for every export:
 *   - Results are 32-bit codes (KvxResult.h) unless stated: test the sign.
 *   - No export raises an exception or keeps a pointer it was given beyond the call, except
 *     the effects (KvxEffect.h), the graph event callback, and KVX_EnumDev's list after a
 *     timeout. Null pointers are refused with the result stated.
 *   - Without an engine (before KVX_Initialize, after KVX_Release) each export answers as
 *     stated, mostly E_FAIL.
 *   - Any thread may call any export, but KVX_Initialize and KVX_Release must not overlap
 *     other calls. Synchronous exports (those that "wait for the worker") are served one at a
 *     time; called from inside an effect slot or the graph event callback they do nothing.
 *   - The library has no settings file: everything arrives through these calls. Debug output
 *     (FFmpeg's and PipeWire's messages with it) goes to stderr when the environment has
 *     KVX_DEBUG=1; otherwise the library prints nothing.
 *   - Loading the library does nothing by itself: nothing is opened, created or removed until
 *     a call needs it (KVX_Initialize, KVX_IsMediaSupport, the virtual camera exports).
 *
 * "The worker" below is the library's own thread, which owns the frames; "waits" means the
 * call posts a command to it and blocks until it answers or the limit runs out. A call that
 * stops waiting leaves its command queued: it is carried out later.
 *
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026-2027 uKvxCoreLib developers (the LICENSE file; installed as
 * share/doc/uKvxCoreLib/LICENSE)
 */
#ifndef UKVXCORELIB_UKVXCORELIB_H
#define UKVXCORELIB_UKVXCORELIB_H

#include "KvxEffect.h"
#include "KvxHelpers.h"
#include "KvxImage.h"
#include "KvxPlatform.h"
#include "KvxResult.h"
#include "KvxSource.h"
#include "KvxZoom.h"
/* Generated with the build (from KvxVersion.h.in); found beside the others once installed. */
#include <uKvxCoreLib/KvxVersion.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lifecycle ------------------------------------------------------------------------ */

/* Starts the engine: the worker thread, the virtual camera (published at 320 x 240 until a
 * client asks for another size), the logo, and a 500 ms poll of the size the camera's clients
 * want. The logo is the camera's first frame (and what KVX_DoSnapShot copies), before any
 * other call; it stays until a source shows something. `hostWindow` points at an opaque
 * pointer-sized handle of the host's (0 when it has none; null reads as 0); it is handed back
 * to the graph event callback. The host needs no message loop: the poll runs on a thread of
 * the library's.
 * The virtual camera is the user's own: each user of a machine has one, and the environment
 * variable PELLUCAM_NAMESPACE keeps several of one user apart.
 * Results: 0, also when an engine already exists (the first one stays and the argument is not
 * read); E_FAIL when the virtual camera, the media decoder or the worker cannot be started
 * (no engine exists then; another program of the user running the camera in the same
 * namespace is the usual cause, and the debug output names the object and the cause). A
 * missing logo is not an error. Blocks until the engine is built and its first frame is out
 * (a few milliseconds, plus decoding the logo; at most 3 s more for a worker that cannot
 * draw). */
KVX_API int32_t KVX_Initialize(const uintptr_t* hostWindow);

/* Stops playback, ends the worker (waiting up to 3000 ms) and frees everything; the virtual
 * camera goes away. Always 0, also without an engine. Effects and descriptors stay the host's.
 * A worker still busy after 3000 ms (a file that takes long to decode, a device that hangs)
 * cannot be ended by force; it gets the engine instead. From the moment KVX_Release returns:
 *   - no code of the host runs on the library's threads and none is called again (no effect
 *     slot, no graph event callback), and the library reads no memory of the host's: the host
 *     may free its effects, return from main, unload the library or call KVX_Initialize;
 *   - the worker serves nothing more (what is still queued is dropped), delivers no frame,
 *     and when its call in progress returns it frees the engine and everything it holds:
 *     threads, descriptors, memory; the virtual camera closes then, unless a newer engine
 *     uses it;
 *   - KVX_Initialize builds a fresh engine beside it (a webcam the old one holds may stay busy
 *     until it is freed);
 *   - the library stays loaded while such a worker may run (dlclose or FreeLibrary leave it
 *     mapped); if the process exits first, the worker is stopped with it.
 * When the worker is inside the host's own code at that moment (an effect's slot, the graph
 * event callback), KVX_Release returns once that call has returned. */
KVX_API int32_t KVX_Release(void);

/* ---- Playback ----------------------------------------------------------------------------
 * Run, Pause, Stop and Close drop pending frame ticks and redraws, then wait up to 8000 ms for
 * the worker. Each answers 0 whatever happened (E_FAIL without an engine); the state shows in
 * what the camera publishes and in KVX_GetPlayTime. */

/* Plays the selected source: a webcam or a video is read once per frame interval (1000 / its
 * frame rate, held within 1 ms and 2 s) until the end of the stream; a still picture (or a
 * one-frame file) is delivered once more and stays. Returns at once when already playing.
 * At the end of a video the camera shows the logo, unless KVX_EnableLoop(0) was called, in
 * which case the last frame stays. The library never restarts a stream by itself. */
KVX_API int32_t KVX_Run(void);
/* Pauses: the frame stays on the camera (an effect asking kRedrawAgain keeps moving on it),
 * also when a client of the camera asks for another size: the paused frame is drawn again at
 * that size, and the position stays where it was. */
KVX_API int32_t KVX_Pause(void);
/* Stops: a video goes back to its start, a webcam stops streaming, the camera shows the logo
 * (a still picture stays). */
KVX_API int32_t KVX_Stop(void);
/* Closes the source (it is freed on the worker); the camera shows the logo, except that a
 * still picture stays when KVX_EnableLogoShow(0) was called. */
KVX_API int32_t KVX_Close(void);

/* Moves a media file to `*positionMs` (milliseconds) and shows the frame there; waits up to
 * 8000 ms. Paused, KVX_GetPlayTime then reads the position sought. Stopped, the frame is shown
 * but KVX_GetPlayTime reads the duration as the position (as always while stopped) until
 * KVX_Run, which plays on from the position sought. A position at or past the end answers 0
 * and shows no new frame; the next KVX_Run then ends at once, as at the end of the file.
 * Results: the source's (0 done, also for a picture, which has nothing to seek; E_INVALIDARG
 * for a negative position in a media file, with nothing changed; E_FAIL for a webcam, a file
 * that cannot seek, or no source); E_ENGINE_TIMEOUT when the worker did not answer in time
 * (the seek happens later) or the call was made from the worker; E_FAIL for a null pointer or
 * without an engine. */
KVX_API int32_t KVX_Seek(const int32_t* positionMs);

/* The play position and duration of the source, in milliseconds, without waiting (the
 * caller's thread). A webcam reports position 0 and duration -1; a picture 0 and 0; a media
 * file of unknown length INT32_MAX. While stopped the position written is the duration.
 * Results: 0; E_FAIL without a source, for a null pointer or without an engine (nothing is
 * written then). */
KVX_API int32_t KVX_GetPlayTime(int32_t* positionMs, int32_t* durationMs);

/* flag 0: at the end of a video the last frame stays on the camera; any other value (the
 * default): the logo is shown. Takes effect at the next end of a stream. 0; E_FAIL without an
 * engine. */
KVX_API int32_t KVX_EnableLoop(int32_t flag);

/* ---- Webcams -------------------------------------------------------------------------------
 * `selector` points at the 8 bytes of a KvxDeviceSelector: all zero lists video capture
 * devices, the only category. Devices are the V4L2 capture nodes (/dev/video0, ...) in number
 * order (on Windows, Media Foundation's video capture devices by their device links), then the
 * built-in test pattern when the environment has NIMBREL_TEST_PATTERN=1. Both calls wait up to
 * 10000 ms for the worker. */

/* The number of devices. Returns the count (not a result code): 0 also without an engine, for
 * a null selector, an unknown category, or when the worker did not answer in time. */
KVX_API int32_t KVX_GetDevNum(const uint8_t* selector);

/* Lists the devices into the host's array of SourceDescriptor records. `list` is the array's
 * address as an integer ((uintptr_t)array, or 0); `*count` in: the array's capacity in records,
 * out: the number of devices. Each listed descriptor is ready for KVX_SelectSource with
 * kSourceCaptureDevice; its deviceArea holds the node and name (KvxDeviceAreaOf), the rest is
 * zero.
 *   - list 0 and *count 0: only the number is asked for; S_OK.
 *   - an array too small: E_OUTOFMEMORY, nothing written to it, *count the number needed.
 *   - list 0 with *count non-zero: E_POINTER (*count the number of devices).
 *   - a negative *count or an unknown category: E_INVALIDARG (*count 0).
 *   - the worker did not answer in time: E_ENGINE_TIMEOUT, *count 0 (the array may still be
 *     written later: keep it alive for 10 s, or until a later call answered). With any other
 *     result the library is done with the array when the call returns.
 *   - null selector or count, or no engine: E_FAIL, nothing written. */
KVX_API int32_t KVX_EnumDev(const uint8_t* selector, int32_t* count, uintptr_t list);

/* ---- Sources -------------------------------------------------------------------------------- */

/* Selects what the camera shows: `*kind` is a SourceKind, `descriptor` names the source (a
 * listed webcam's record, or one with only `path` filled: KvxDescriptorFromUtf8Path). The
 * library copies the 1048 bytes; the host's record is free after the call. First the selected
 * effect is restarted (its Restart, on this thread). Selecting the source already installed
 * (a webcam: all 1048 bytes equal; a file: the same path, exact UTF-16 comparison) changes
 * nothing else and answers 0. Otherwise pending ticks are dropped, the source is created here
 * at the camera's output size and opened on the worker; this call waits for that without a
 * time limit (it ends early when the worker has ended). Playback does not start: a webcam or a
 * video waits for KVX_Run while the camera shows the logo; a picture is shown at once, and
 * a video turned by its display matrix is shown turned. Opening is bounded: a picture's decode
 * ends within a few seconds or fails, a JPEG whose scans would take longer than that is refused
 * before it is decoded, and the memory a picture takes follows the size it is shown at, not
 * the size its header claims. Results: 0; E_FAIL for a kind that is not 0, 1 or 2, a null
 * pointer, no engine, or a call from the worker; the new source's negative result when it
 * cannot be opened (a path not terminated within its 260 units, a file that cannot be read or
 * decoded, a webcam that cannot be opened: KVX_E_NO_DEVICE, KVX_E_ACCESS_DENIED,
 * KVX_E_FORMAT_REFUSED, ...). A failed selection keeps the source installed before it, not
 * playing until the next KVX_Run. */
KVX_API int32_t KVX_SelectSource(const int32_t* kind, const SourceDescriptor* descriptor);

/* Sets the callback (a KvxGraphEventCallback cast to uintptr_t) that webcam sources selected
 * from now on report device events to (KvxSource.h); the installed source keeps its own.
 * 0; E_FAIL for 0 (the callback in place stays) or without an engine. */
KVX_API int32_t KVX_SetGraphEventCallback(uintptr_t callback);

/* The selected source's frame rate in frames per second, read on the caller's thread: a
 * webcam's negotiated rate, a video's own (25.0 when unknown), 15.0 for a one-frame file,
 * 10.0 for a picture; 15.0 without a source or an engine. */
KVX_API double KVX_GetSrcFps(void);

/* Opens the selected webcam's settings dialog with `*parentWindow` as its parent. There is no
 * desktop dialog on this platform: a configured webcam answers E_NOTIMPL; E_FAIL without a
 * webcam being open, for a null pointer or without an engine; media files and pictures answer
 * 0 and show nothing. The caller's thread. */
KVX_API int32_t KVX_CreateDevSetupDlg(const uintptr_t* parentWindow);

/* Zooms into `*zoom` (KvxZoom.h: 320 x 240 reference frame). Returns without waiting; the
 * next frame shows it (a stopped or paused frame is redrawn, a picture is decoded again at a
 * larger size so the zoom stays sharp). The zoom stays until changed, across sources. Where
 * it comes among the stages of a frame, and so what the host's effect sees, is said under
 * "Effects and enhancement" below. A rectangle may reach beyond the frame: the part of the
 * picture inside it is stretched over the whole output.
 * Results: 0; E_FAIL for a null pointer, a zooming rectangle of no width or no height (or one
 * whose width overflows), one with no part inside the 320 x 240 frame, or without an engine
 * (the zoom in force stays). */
KVX_API int32_t KVX_SetDigitalZoom(const ZoomRect* zoom);

/* ---- Preview and snapshot --------------------------------------------------------------- */

/* Starts (or resizes) the host's preview at width x height: the library keeps two images of
 * that size, one holding a copy of the captured frame (taken on the worker) and one the
 * preview effect renders into. 0; E_FAIL without an engine or for a size the library refuses
 * (a side of 0 or less, or past 16384 a side or 7680 x 4320 pixels: the preview stays as it
 * was). The caller's thread; no wait. */
KVX_API int32_t KVX_BeginPreview(int32_t width, int32_t height);

/* Renders the preview with the host's `previewEffect` into `*image`, on the caller's thread,
 * without waiting: the library writes all eleven words of `*image` (the copy's size and
 * aspect) and points its pixelHeader at the library's own preview image, into which the
 * effect's Process then writes (from the copied frame). Read the pixels through
 * image->pixelHeader; they stay valid until the next KVX_GetPreviewFrame, KVX_BeginPreview,
 * KVX_EndPreview or KVX_Release. Each call also asks the worker for a fresh copy when a frame
 * was captured since the last one; that copy shows in the next call (the first call after
 * KVX_BeginPreview renders a black frame). The effect's slots are called as KvxEffect.h says
 * (GetFlags, NegotiateFormat, Process; Restart when Process set kRestartPreview).
 * The effect is only ever handed images with pixels: a sized effect (kEffectChoosesInputSize)
 * whose NegotiateFormat asks for a side of 0 or less, or past the frame limits, gets no
 * Process call for that frame.
 * Results: 0 whatever the effect answered; E_FAIL for a null pointer, without an engine, or
 * while no preview is on (before KVX_BeginPreview, after KVX_EndPreview); E_OUTOFMEMORY when
 * the copy to render from cannot be had; E_POINTER for an effect whose table lacks a slot the
 * library calls. On every failure nothing is called and `*image` is left as it was. */
KVX_API int32_t KVX_GetPreviewFrame(EffectObject* previewEffect, ImageDescriptor* image);

/* Ends the preview and frees its images. 0, also without an engine. */
KVX_API int32_t KVX_EndPreview(void);

/* Copies the last frame published on the camera (every effect applied, at the camera's
 * output size, 320 x 240 unless a client asked for another) into the host's image, on the
 * caller's thread, without waiting for the worker (it takes the lock the frame routines hold
 * while writing that frame). Describe the host's memory with KvxInitImage: 4 bytes a pixel,
 * either row order. The frame is scaled to the image's width x height; when their display
 * aspects differ it is fitted centred at its own aspect and the rest of the image is left as
 * it was (clear it first). While nothing has played the frame is the logo.
 * Results: 0; E_FAIL for a null pointer or without an engine. An image the copy cannot write
 * (no pixel header or pixels, not 4 bytes a pixel, a width, height or stride that does not
 * fit) is left untouched, and the answer is still 0. */
KVX_API int32_t KVX_DoSnapShot(ImageDescriptor* image);

/* flag 0: closing a still picture leaves it on the camera; any other value (the default): the
 * logo is shown. Logo frames elsewhere are shown whatever it says. 0; E_FAIL without an
 * engine. */
KVX_API int32_t KVX_EnableLogoShow(int32_t flag);

/* ---- Effects and enhancement --------------------------------------------------------------
 * Every frame is made in this order, each stage as it is switched on: the captured picture is
 * fitted at its display aspect onto the camera's output size (black bars around a picture of
 * another shape); the digital zoom, when the effect's flags have kEffectZoomFirst (or no effect
 * runs); the face-tracking focus; the automatic levels and gamma; brightness and contrast; the
 * host's effect (KvxEffect.h: at the input size it chose, with kEffectChoosesInputSize); and
 * last the digital zoom, when an effect runs without kEffectZoomFirst, cropping and scaling the
 * effect's output. So the effect sees the picture after the focus, the levels and the tone. */

/* Selects the host's effect: `*effect` when `effect` is not null and `*use` is non-zero,
 * otherwise none. On the worker, the effect replaced (if any) gets Detach and the new one
 * Restart; this call waits for that without a time limit. A selected effect runs on every
 * frame only while enabled (KVX_EnableEffect; the flag survives changes of effect). Then a
 * stopped or paused frame is redrawn.
 * Results: 0; E_FAIL without an engine or for `effect` non-null with `use` null; E_POINTER
 * for an effect whose table lacks a slot the library calls (Detach, GetFlags,
 * NegotiateFormat, Restart, Process, GetCode), with nothing changed. */
KVX_API int32_t KVX_SelectEffect(EffectObject* const* effect, const int32_t* use);

/* Enables (non-zero) or disables (0) the selected effect; either way it is restarted. Waits
 * for the worker without a time limit, then a stopped or paused frame is redrawn. 0; E_FAIL
 * without an engine. */
KVX_API int32_t KVX_EnableEffect(int32_t flag);

/* Writes the selected effect (or null) to `*effect`. 0; E_FAIL for a null pointer or without
 * an engine. No wait. */
KVX_API int32_t KV_GetCurUsedEffect(EffectObject** effect);

/* Automatic levels and gamma on every frame (non-zero) or not (0, the default). The caller's
 * thread, no wait; a stopped or paused frame is redrawn. 0; E_FAIL without an engine. */
KVX_API int32_t KVX_EnableAutoEnhance(int32_t flag);

/* The face-tracking focus (the picture darkened around the face it finds, with a thin frame
 * round the face) on every frame (non-zero) or not (0, the default). Shows from the next
 * frame drawn; nothing is redrawn for it. 0; E_FAIL without an engine. */
KVX_API int32_t KVX_EnableFaceTracking(int32_t flag);

/* Brightness and contrast, each on a scale of 1 to 99 with 50 neutral (the default); 0 counts
 * as 1 and 100 or more (a negative value too) as 99. The last two arguments are not used.
 * The caller's thread, no wait; a stopped or paused frame is redrawn. 0; E_FAIL for a null
 * pointer or without an engine. */
KVX_API int32_t KVX_SetEnhance(const int32_t* brightness, const int32_t* contrast, int32_t reserved1,
                               int32_t reserved2);

/* Kept for hosts that call them: they do nothing and answer 0, with or without an engine. */
KVX_API int32_t KVX_EnableDenoise(int32_t flag);
KVX_API int32_t KVX_EnableVignetting(int32_t flag);

/* ---- Media files and the virtual camera (no engine needed) -------------------------------- */

/* 1 when the media decoder can play the file at `path` (NUL-terminated UTF-16, at most 259
 * units before the terminator; a descriptor's path field is one), else 0 (also for null, an
 * unterminated path, a missing or unreadable file). Opens and probes the file on the caller's
 * thread. */
KVX_API int32_t KVX_IsMediaSupport(const KvxChar16* path);

/* The virtual camera's device name ("Pellucam Virtual Camera") as NUL-terminated UTF-16 into
 * `buffer`; `capacity` counts UTF-16 units, the terminator included. 0;
 * E_NOT_SUFFICIENT_BUFFER when it does not fit (an empty text is written if there is room);
 * E_FAIL for a null buffer. */
KVX_API int32_t KVX_GetVDName(KvxChar16* buffer, uintptr_t capacity);

/* The number of programs reading the virtual camera now (a count, not a result code; 0 when
 * it cannot be told). */
KVX_API int32_t KVX_GetAppConnNum(void);

#ifdef __cplusplus
}
#endif

#endif /* UKVXCORELIB_UKVXCORELIB_H */
