/*
 * Turns result codes and file problems into phrases a user can read. DescribeSourceFailure joins
 * the parts: it names the source, looks at the file again with CheckSourceFile, and falls back on
 * the code's text from DescribeResult when the file shows no problem. The phrases are written to
 * follow "did not open: ", so they start in lower case and carry no full stop.
 */
#include "tools/kvxcam/ResultText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/kvxcam/KvxHostApi.h"

namespace {

struct CodeText {
  uint32_t code;
  const char* text;
};

// Every code the library and its components answer with. The capture proxy's codes come from
// the Windows error space (file not found, access denied, ...), the media library's from its own.
constexpr CodeText kCodes[] = {
    {0x00000000u, "it succeeded"},
    {0x00000001u, "it succeeded with nothing to do"},
    {0x80004005u, "the library could not do it"},
    {0x80004003u, "a record the call needs was missing"},
    {0x80004001u, "this is not available on this system"},
    {0x80070057u, "a value was out of range"},
    {0x8007000Eu, "there is not enough memory (is a limit set with ulimit -v?)"},
    {0x89000203u, "the video engine did not answer in time"},
    {0x8007007Au, "the buffer given was too small"},
    {0x80070002u, "there is no such capture device (it may have been unplugged)"},
    {0x80070005u, "access to the capture device was denied (is your user in the video group?)"},
    {0x80070032u, "the capture device refused the format; another program may be using it"},
    {0x8007048Fu, "the capture device was lost (unplugged?)"},
    {0x800705B4u, "the capture device sent no picture for two seconds"},
    {0x80040200u, "the file cannot be opened for reading"},
    {0x80040201u, "it is not a media file kvxcam can play (no known format or codec)"},
    {0x80040202u, "it has no video stream (audio or data only)"},
    {0x80040203u, "its picture is too large (at most 7680x4320)"},
    {0x80040204u, "the end of the stream was reached"},
    {0x80040205u,
     "its video stream gives no picture size (a kind FFmpeg cannot decode, such as animated WebP, or a "
     "damaged one)"},
};

std::string SourceName(const SourceChoice& choice) {
  switch (choice.kind) {
    case SourceChoiceKind::kDevice:
      return "capture device " + std::to_string(choice.deviceIndex);
    case SourceChoiceKind::kMedia:
      return "the media file " + choice.path;
    case SourceChoiceKind::kPicture:
      return "the picture " + choice.path;
  }
  // Reached only by a value outside the cases above; the switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return "the source";
}

}  // namespace

std::string DescribeResult(int32_t code) {
  for (const CodeText& entry : kCodes) {
    // Codes arrive signed while the table is unsigned: -2147467259 is 0x80004005 once cast.
    if (entry.code == static_cast<uint32_t>(code)) return entry.text;
  }
  // "0x", eight digits and the NUL take 11 bytes, so 16 are enough.
  char number[16];
  std::snprintf(number, sizeof(number), "0x%08x", static_cast<unsigned>(code));
  return std::string("an unexpected error (code ") + number + ")";
}

// Empty means no problem was found. The text of the path is checked before the file system is
// asked, and the answer holds only for that moment: the file can still change before it is opened.
std::optional<std::string> CheckSourceFile(const std::string& path) {
  if (path.empty()) return std::string("no path was given");
  // stat and access stop at the first NUL, so they would look at a different, shorter path.
  if (path.find('\0') != std::string::npos) return std::string("the path holds a NUL character");
  std::u16string wide;
  if (!ToUtf16(path, wide)) return std::string("the path is not valid UTF-8");
  // The limit counts UTF-16 units with room for the closing NUL, not bytes: "é" is two bytes in
  // UTF-8 but one unit, while an emoji outside the basic plane is four bytes and two units.
  if (wide.size() + 1 > kSourcePathCapacity) {
    return "the path is too long (at most " + std::to_string(kSourcePathCapacity - 1) + " UTF-16 characters)";
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // ENOTDIR means that something used as a folder along the path is a file, so the path names
    // nothing either.
    if (errno == ENOENT || errno == ENOTDIR) return std::string("the file does not exist");
    return std::string("the file cannot be reached: ") + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return std::string("it is a folder, not a file");
  // stat follows symbolic links, so a link to a regular file passes; pipes, sockets and device
  // nodes are refused here.
  if (!S_ISREG(info.st_mode)) return std::string("it is not a regular file");
  if (access(path.c_str(), R_OK) != 0) return std::string("the file cannot be read (permission denied)");
  return std::nullopt;
}

std::string DescribeSourceFailure(const SourceChoice& choice, int32_t code) {
  std::string reason;
  if (choice.kind != SourceChoiceKind::kDevice) {
    // What is wrong with the file itself says more than the code, so it wins when there is
    // something to report. A device has no file to check.
    if (std::optional<std::string> fileProblem = CheckSourceFile(choice.path)) reason = *fileProblem;
  }
  if (reason.empty()) {
    // The general failure code gets a wording of its own for pictures; media files and devices
    // keep the table's text for it.
    if (choice.kind == SourceChoiceKind::kPicture && code == static_cast<int32_t>(0x80004005u)) {
      reason = "it is not a picture kvxcam can read (JPEG, PNG, BMP, WebP, TIFF or GIF), or it is damaged";
    } else {
      reason = DescribeResult(code);
    }
  }
  return SourceName(choice) + " did not open: " + reason;
}

// For a problem the caller has already put into words; nothing is checked here. Give it a file
// choice, since a kind other than kMedia is worded as a picture.
std::string DescribeFileProblem(const SourceChoice& choice, const std::string& problem) {
  return std::string(choice.kind == SourceChoiceKind::kMedia ? "the media file " : "the picture ") +
         choice.path + " did not open: " + problem;
}
