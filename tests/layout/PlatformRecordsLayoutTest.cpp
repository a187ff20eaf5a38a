// Where every field of the records exchanged with the capture proxy, the media library and
// the host's source selection sits on the 32-bit target they were laid out for.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/Nimbrel.h"
#include "platform/SourceDescriptor.h"
#include "platform/VideoFormatRecord.h"
#include "platform/uTessary.h"

// Stops a build with pointers of another size, for which these offsets do not hold.
static_assert(sizeof(void*) == 4, "the layout tests are built for a 32-bit target (-m32)");

namespace {

// The device area and the path take 520 bytes each, which puts `deviceTail` at 1040 and leaves it
// the last 8 of the 1048.
TEST(SourceRecordsLayout, SourceDescriptorIs1048Bytes) {
  EXPECT_EQ(sizeof(SourceDescriptor), 1048u);
  EXPECT_EQ(offsetof(SourceDescriptor, deviceArea), 0u);
  EXPECT_EQ(offsetof(SourceDescriptor, path), 520u);
  EXPECT_EQ(offsetof(SourceDescriptor, deviceTail), 1040u);
  EXPECT_EQ(sizeof(SourceDescriptor::path), 520u);
}

// The bitmap header starts at 72 and its 40 bytes end the record at 112. The last three checks add
// the offset inside that header to 72: 72 + 4 = 76 for `biWidth`, 72 + 8 = 80 for `biHeight` and
// 72 + 14 = 86 for `biBitCount`.
TEST(SourceRecordsLayout, VideoFormatRecordIs112BytesWithItsBitmapHeaderAt72) {
  EXPECT_EQ(sizeof(VideoFormatRecord), 112u);
  EXPECT_EQ(offsetof(VideoFormatRecord, rcSource), 0u);
  EXPECT_EQ(offsetof(VideoFormatRecord, rcTarget), 16u);
  EXPECT_EQ(offsetof(VideoFormatRecord, dwBitRate), 32u);
  EXPECT_EQ(offsetof(VideoFormatRecord, AvgTimePerFrame), 40u);
  EXPECT_EQ(offsetof(VideoFormatRecord, dwPictAspectRatioX), 56u);
  EXPECT_EQ(offsetof(VideoFormatRecord, dwPictAspectRatioY), 60u);
  EXPECT_EQ(offsetof(VideoFormatRecord, bmiHeader), 72u);
  EXPECT_EQ(sizeof(BitmapInfoHeader), 40u);
  EXPECT_EQ(offsetof(VideoFormatRecord, bmiHeader) + offsetof(BitmapInfoHeader, biWidth), 76u);
  EXPECT_EQ(offsetof(VideoFormatRecord, bmiHeader) + offsetof(BitmapInfoHeader, biHeight), 80u);
  EXPECT_EQ(offsetof(VideoFormatRecord, bmiHeader) + offsetof(BitmapInfoHeader, biBitCount), 86u);
}

// `seekBlocked` lies 20 bytes before the end of its record, so a change in size of anything ahead
// of it shows here.
TEST(SourceRecordsLayout, MediaRecords) {
  EXPECT_EQ(sizeof(MediaObjectInfo), 608u);
  EXPECT_EQ(offsetof(MediaObjectInfo, size), 0u);
  EXPECT_EQ(offsetof(MediaObjectInfo, seekBlocked), 588u);
  EXPECT_EQ(sizeof(MediaInitRecord), 20u);
  EXPECT_EQ(offsetof(MediaInitRecord, size), 0u);
  EXPECT_EQ(offsetof(MediaInitRecord, fileOpen), 4u);
  EXPECT_EQ(offsetof(MediaInitRecord, zero), 8u);
}

// `selector` has the eight bytes before `count`, and `listArgument` is the last word, 12 + 4 = 16.
TEST(SourceRecordsLayout, DeviceEnumRecordIs16Bytes) {
  EXPECT_EQ(sizeof(DeviceEnumRecord), 16u);
  EXPECT_EQ(offsetof(DeviceEnumRecord, selector), 0u);
  EXPECT_EQ(offsetof(DeviceEnumRecord, count), 8u);
  EXPECT_EQ(offsetof(DeviceEnumRecord, listArgument), 12u);
}

}  // namespace
