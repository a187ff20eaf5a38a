// Result codes of the library and its components in words, for messages a person reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/kvxcam/SourceChoice.h"

// One sentence (no final full stop) for any code; an unknown one is named by its number.
std::string DescribeResult(int32_t code);

// What is wrong with a path given for a media file or a picture before anything is opened:
// missing, not a regular file, unreadable, or too long for the library's records. Nothing when
// it names a readable regular file.
std::optional<std::string> CheckSourceFile(const std::string& path);

// "the picture /a/b.png did not open: it does not exist": a file CheckSourceFile refused.
std::string DescribeFileProblem(const SourceChoice& choice, const std::string& problem);

// Why a source did not open, in words: "the media file x.mp4 did not open: it has no video
// stream (audio or data only)". A picture's decoder answers only "failed", which is explained
// as the likely cause.
std::string DescribeSourceFailure(const SourceChoice& choice, int32_t code);
