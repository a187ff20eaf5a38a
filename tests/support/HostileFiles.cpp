/*
 * Builds picture files that are costly or unusual to decode, and writes a set of them into a
 * folder. The many-scan JPEG and the huge-header PNG are put together byte by byte through Marker,
 * BitWriter and Chunk, the CMYK JPEGs come from libjpeg, and the quadrant PNGs from WritePngRows.
 * The generators return the whole file as bytes; WriteHostilePictures runs them from a table and
 * returns the names it used.
 */
#include "tests/support/HostileFiles.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// jpeglib.h needs the C types it names declared first.
#include <jpeglib.h>

namespace {

// Bits of entropy-coded data, first bit highest, with a zero byte stuffed after every 0xFF.
class BitWriter {
 public:
  // Appends to the caller's vector by reference. Until Flush has run, up to seven bits may wait in
  // byte_, so other data must not be appended before then.
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Writes the low `count` bits, highest first: Put(5, 3) appends 1, 0, 1. A count of 0 writes
  // nothing, which the run coding in ManyScanJpeg relies on.
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((bits >> i) & 1u));
      if (++filled_ == 8) Emit();
    }
  }
  // Pads the last byte with one bits, as the format asks.
  void Flush() {
    while (filled_ != 0) Put(1, 1);
  }

 private:
  // Clearing filled_ here is also what ends the loop in Flush, whose padding goes through Put.
  void Emit() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0x00);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

// The length field counts its own two bytes but not the marker: a 65-byte body is written as 67.
// It has 16 bits, so a body may hold at most 65533 bytes.
void Marker(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

// A scan of the one component: spectral selection ss..se, no successive approximation.
std::vector<uint8_t> ScanHeader(uint8_t ss, uint8_t se) { return {1, 1, 0x00, ss, se, 0x00}; }

// `type` must have four characters. The length covers the data alone, while the checksum covers
// type and data, hence the start noted after the length.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t crc = PngChunkCrc(out.data() + start, 4 + data.size());
  out.insert(out.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                         static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
}

void BigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

}  // namespace

// Every coefficient is zero, so the picture is flat mid grey and the scans carry almost no data,
// yet each spans all blocks. Width and height must fit 16 bits.
std::vector<uint8_t> ManyScanJpeg(int width, int height, int acScans) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  std::vector<uint8_t> quant(65, 1);
  quant[0] = 0x00;  // 8-bit table 0
  Marker(out, 0xDB, quant);
  // Marker 0xC2 declares a progressive frame, which is what permits many scans of one component.
  // Height comes before width.
  Marker(out, 0xC2,
         {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
          static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
  // DC table 0: one code, "0", for a difference of category 0. AC table 0: the fifteen
  // end-of-band runs EOB0..EOB14 as four-bit codes 0..14.
  std::vector<uint8_t> tables = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
  // The sixteen counts are the number of codes of each length; the fourth is 15. The code 1111
  // stays unused, as JPEG reserves the all-ones code.
  tables.insert(tables.end(), {0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (uint8_t r = 0; r < 15; ++r) tables.push_back(static_cast<uint8_t>(r << 4));
  Marker(out, 0xC4, tables);

  // Blocks are 8x8 and partial ones count: 5760x5760 gives 720 * 720 = 518400.
  const uint64_t blocks = static_cast<uint64_t>((width + 7) / 8) * static_cast<uint64_t>((height + 7) / 8);
  Marker(out, 0xDA, ScanHeader(0, 0));
  {
    BitWriter bits(out);
    for (uint64_t i = 0; i < blocks; ++i) bits.Put(0, 1);
    bits.Flush();
  }
  // The AC scan: runs of at most 32767 blocks, each a code r and r bits more.
  std::vector<uint8_t> acData;
  {
    BitWriter bits(acData);
    for (uint64_t left = blocks; left > 0;) {
      // 32767 is the longest run the table can express: EOB14 stands for 16384 plus a 14-bit
      // remainder of up to 16383.
      const uint32_t run = static_cast<uint32_t>(left < 32767 ? left : 32767);
      int r = 0;
      while ((run >> (r + 1)) != 0) ++r;
      // r is the position of the run's highest set bit, and the bits below it follow the code. A
      // run of 5 gives r = 2, so 0010 and then 01. For 8192x8192, 32 full runs and one of 32 cover
      // 1048576 blocks in 585 bits, before padding and stuffing.
      bits.Put(static_cast<uint32_t>(r), 4);
      bits.Put(run - (1u << r), r);
      left -= run;
    }
    bits.Flush();
  }
  // The AC data is coded once and repeated, so file size grows by the same small amount per scan.
  // With acScans at 0 only the DC scan remains.
  for (int i = 0; i < acScans; ++i) {
    Marker(out, 0xDA, ScanHeader(1, 63));
    out.insert(out.end(), acData.begin(), acData.end());
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<uint8_t> CmykJpeg(int width, int height, const PixelFunction& pixel, InkStore store) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  // The error manager must be in place before the compressor is created. The standard one ends the
  // process on a fatal error, so no return codes are checked below.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  // Setting the colour space resets the Adobe marker flag and the sampling factors, so both are
  // set after it. The defaults in turn need the input colour space first.
  jpeg_set_colorspace(&c, store == InkStore::kAdobeYcck ? JCS_YCCK : JCS_CMYK);
  const bool inverted = store != InkStore::kPlainCmyk;
  c.write_Adobe_marker = inverted ? TRUE : FALSE;
  jpeg_set_quality(&c, 95, TRUE);
  // Factors of 1 keep all four components at full resolution; YCCK would otherwise store its two
  // chroma components at half size.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      // The grey the inks share is taken out into black, and each colour ink then covers
      // what the black leaves.
      const int cyan = 255 - p.r, magenta = 255 - p.g, yellow = 255 - p.b;
      int black = cyan < magenta ? cyan : magenta;
      black = black < yellow ? black : yellow;
      // Scales the ink left after black to 0..255, rounding to nearest. For RGB 200, 100, 50 the
      // inks are 55, 155, 205 and black is 55, so magenta becomes (100 * 255 + 100) / 200 = 128.
      // Pure black is handled apart, as it would divide by zero.
      auto under = [black](int ink) {
        return black == 255 ? 0 : ((ink - black) * 255 + (255 - black) / 2) / (255 - black);
      };
      const int inks[4] = {under(cyan), under(magenta), under(yellow), black};
      uint8_t* q = &row[static_cast<size_t>(x) * 4];
      // The Adobe variants store inks inverted, so 255 means no ink.
      for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(inverted ? 255 - inks[i] : inks[i]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The size is final only after jpeg_finish_compress. The buffer was allocated by jpeg_mem_dest
  // and outlives the compressor, so it is copied and then freed here.
  std::vector<uint8_t> file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

// The header promises far more than the data holds: 9999x9999 in RGB is about 300 million bytes,
// against 64 bytes of row data. The chunks themselves are well formed, with matching checksums.
std::vector<uint8_t> HugeHeaderPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  BigEndian32(header, width);
  BigEndian32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
  Chunk(out, "IHDR", header);
  // The start of the first row: its filter byte and a few black pixels.
  const std::vector<uint8_t> raw(64, 0);
  // compressBound gives the worst-case size; the vector is cut to the real one afterwards, so no
  // spare bytes enter the chunk.
  std::vector<uint8_t> packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9);
  packed.resize(packedSize);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

// Two prepared rows are enough for any height, as each half repeats one row. Alpha is dropped, and
// with an odd size the middle column or row belongs to the right or lower half.
std::vector<uint8_t> QuadrantPng(int width, int height, const Rgba (&quadrants)[4], bool interlaced) {
  std::vector<uint8_t> rows[2];  // the upper half's and the lower half's
  for (int half = 0; half < 2; ++half) {
    rows[half].resize(static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
      const Rgba& q = quadrants[half * 2 + (x >= width / 2 ? 1 : 0)];
      uint8_t* out = &rows[half][static_cast<size_t>(x) * 3];
      out[0] = q.r;
      out[1] = q.g;
      out[2] = q.b;
    }
  }
  return WritePngRows(width, height, false, interlaced, Z_BEST_COMPRESSION,
                      [&](int y) { return rows[y >= height / 2 ? 1 : 0].data(); });
}

std::vector<std::string> WriteHostilePictures(const std::string& folder) {
  // The casts wrap at 256, so red repeats its steep ramp across the picture: x = 7 gives 259,
  // stored as 3.
  auto colours = [](int x, int y) {
    return Rgba{static_cast<uint8_t>(x * 37), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(x ^ y), 255};
  };
  const struct {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing; those
    // that need no pattern ignore the argument.
    std::vector<uint8_t> (*make)(const PixelFunction&);
  } pictures[] = {
      {"many-scans.jpg", [](const PixelFunction&) { return ManyScanJpeg(8192, 8192, 2000); }},
      // Within the frame size the media library plays.
      {"many-scans-5760.jpg", [](const PixelFunction&) { return ManyScanJpeg(5760, 5760, 2000); }},
      {"cmyk.jpg", [](const PixelFunction& p) { return CmykJpeg(320, 240, p, InkStore::kAdobeCmyk); }},
      {"ycck.jpg", [](const PixelFunction& p) { return CmykJpeg(320, 240, p, InkStore::kAdobeYcck); }},
      {"huge-header.png", [](const PixelFunction&) { return HugeHeaderPng(9999, 9999); }},
      {"flat-9000.png",
       [](const PixelFunction&) {
         // Four equal quadrants make all rows identical, so 243 million bytes of pixels compress
         // into a small file.
         const Rgba black{0, 0, 0, 255};
         return QuadrantPng(9000, 9000, {black, black, black, black});
       }},
      {"interlaced-6000.png",
       [](const PixelFunction&) {
         return QuadrantPng(
             6000, 4000, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}, true);
       }},
  };
  std::vector<std::string> names;
  for (const auto& picture : pictures) {
    WriteFile(folder + "/" + picture.name, picture.make(colours));
    // Names are returned without the folder, in table order.
    names.push_back(picture.name);
  }
  return names;
}
