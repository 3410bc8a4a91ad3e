// Stored, Deflate (zlib), Deflate64 (ours), BZip2 (libbz2), LZMA and XZ
// (liblzma) and Zstandard (libzstd) behind the one Decoder interface. Each
// library is fed the chunks of the entry source and drained into the
// caller's buffer; compressed data that ends before its stream does is
// "unexpected end of file".
#include "zip/decoders.h"

#include "zip/deflate64.h"

#include <algorithm>
#include <bzlib.h>
#include <cstring>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace skarvelion_launcher::zip::detail {
namespace {

// Shared error text for compressed data that stops before its stream's end marker; every decoder
// below returns it for that case.
const std::string kEof = "unexpected end of file";
// Upper bound for what a hostile LZMA/XZ header may make us allocate.
constexpr uint64_t kLzmaMemLimit = uint64_t{1} << 30;

// Method 0: entry bytes are passed through unchanged, with no end-of-stream check of its own.
class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(std::unique_ptr<EntrySource> s) : src_(std::move(s)) {}
  std::expected<size_t, std::string> read(std::span<std::byte> out) override { return src_->read_into(out); }

 private:
  std::unique_ptr<EntrySource> src_;
};

// Shared refill logic: keeps the current input chunk.
class ChunkedDecoder : public Decoder {
 protected:
  explicit ChunkedDecoder(std::unique_ptr<EntrySource> s) : src_(std::move(s)) {}
  // Refills when empty; false with error_ set on a read error, true with
  // an empty chunk at the end of the data.
  std::expected<void, std::string> refill() {
    if (!in_.empty()) return {};
    auto next = src_->next();
    if (!next) return std::unexpected(next.error());
    in_ = *next;
    return {};
  }
  // The entry's remaining bytes come from here; in_ is the unconsumed tail of the latest chunk,
  // and each decoder trims it after every library call.
  std::unique_ptr<EntrySource> src_;
  std::span<const std::byte> in_;
  // Once set, read returns 0 without touching the library again.
  bool ended_ = false;
};

// Method 8: raw deflate through zlib.
class DeflateDecoder final : public ChunkedDecoder {
 public:
  explicit DeflateDecoder(std::unique_ptr<EntrySource> s) : ChunkedDecoder(std::move(s)) {
    std::memset(&z_, 0, sizeof z_);
    // A negative window-bits value tells zlib to expect a raw deflate stream with a 32 KiB window
    // and no zlib header or checksum. A failed init is reported on the first read rather than
    // here.
    ok_ = inflateInit2(&z_, -15) == Z_OK;
  }
  ~DeflateDecoder() override {
    if (ok_) inflateEnd(&z_);
  }
  // Loops until at least one byte is produced, so that 0 is returned only at the real end. An
  // input chunk holding nothing but block headers leads to another refill instead of a misleading
  // 0.
  std::expected<size_t, std::string> read(std::span<std::byte> out) override {
    if (!ok_) return std::unexpected(std::string("out of memory"));
    if (ended_ || out.empty()) return 0;
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    // avail_out is a 32-bit uInt, so huge buffers are capped at 1 GiB; the caller then just gets a
    // shorter read.
    z_.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), 1u << 30));
    uInt start = z_.avail_out;
    while (z_.avail_out == start) {
      if (auto r = refill(); !r) return std::unexpected(r.error());
      bool at_end = in_.empty();
      z_.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(in_.data()));
      z_.avail_in = static_cast<uInt>(in_.size());
      int rc = inflate(&z_, Z_NO_FLUSH);
      // Keeps only what inflate left unread: from a 100-byte chunk with avail_in at 30,
      // subspan(70) leaves the last 30 bytes for the next call.
      in_ = in_.subspan(in_.size() - z_.avail_in);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      // zlib reports Z_BUF_ERROR when it could make no progress. With more chunks still to come
      // that only means it needs input. With the data already ended it means the stream is cut
      // short.
      if (rc == Z_BUF_ERROR) {
        if (at_end) return std::unexpected(kEof);
        continue;
      }
      if (rc != Z_OK) return std::unexpected(std::string(z_.msg ? z_.msg : "corrupt deflate stream"));
      // A Z_OK call that was given no input and produced nothing also means the stream cannot
      // finish.
      if (at_end && z_.avail_out == start) return std::unexpected(kEof);
    }
    return start - z_.avail_out;
  }

 private:
  z_stream z_;
  bool ok_ = false;
};

// Method 12: bzip2 through libbz2, driven the same way as DeflateDecoder.
class Bzip2Decoder final : public ChunkedDecoder {
 public:
  explicit Bzip2Decoder(std::unique_ptr<EntrySource> s) : ChunkedDecoder(std::move(s)) {
    std::memset(&b_, 0, sizeof b_);
    // Verbosity 0 and small 0, the library's normal, faster memory mode.
    ok_ = BZ2_bzDecompressInit(&b_, 0, 0) == BZ_OK;
  }
  ~Bzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&b_);
  }
  std::expected<size_t, std::string> read(std::span<std::byte> out) override {
    if (!ok_) return std::unexpected(std::string("out of memory"));
    if (ended_ || out.empty()) return 0;
    b_.next_out = reinterpret_cast<char*>(out.data());
    b_.avail_out = static_cast<unsigned>(std::min<size_t>(out.size(), 1u << 30));
    unsigned start = b_.avail_out;
    while (b_.avail_out == start) {
      if (auto r = refill(); !r) return std::unexpected(r.error());
      bool at_end = in_.empty();
      b_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in_.data()));
      b_.avail_in = static_cast<unsigned>(in_.size());
      int rc = BZ2_bzDecompress(&b_);
      in_ = in_.subspan(in_.size() - b_.avail_in);
      if (rc == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != BZ_OK) return std::unexpected(text(rc));
      if (at_end && b_.avail_out == start) return std::unexpected(kEof);
    }
    return start - b_.avail_out;
  }

 private:
  // Maps libbz2 return codes to messages; any code not listed keeps its number in the text.
  static std::string text(int rc) {
    switch (rc) {
      case BZ_DATA_ERROR:
        return "bzip2 data integrity error";
      case BZ_DATA_ERROR_MAGIC:
        return "bzip2 stream has a bad signature";
      case BZ_MEM_ERROR:
        return "out of memory";
      default:
        return "bzip2 decompression error " + std::to_string(rc);
    }
  }
  bz_stream b_;
  bool ok_ = false;
};

// Shared by both LZMA variants. LZMA_BUF_ERROR appears when liblzma can make no progress, which
// here means the input ran out.
std::string lzma_text(lzma_ret rc) {
  switch (rc) {
    case LZMA_MEM_ERROR:
      return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
      return "LZMA dictionary too large";
    case LZMA_FORMAT_ERROR:
      return "XZ stream has a bad signature";
    case LZMA_OPTIONS_ERROR:
      return "unsupported LZMA options";
    case LZMA_DATA_ERROR:
      return "corrupt LZMA data";
    case LZMA_BUF_ERROR:
      return kEof;
    default:
      return "LZMA decompression error " + std::to_string(static_cast<int>(rc));
  }
}

// Method 14 (the ZIP LZMA header, then raw LZMA1) and method 95 (.xz).
class LzmaDecoder final : public ChunkedDecoder {
 public:
  // The entry's uncompressed size is kept because the ZIP LZMA variant needs it to bound the
  // dictionary and to tell liblzma where the data stops.
  LzmaDecoder(std::unique_ptr<EntrySource> s, const EntryInfo& info, bool xz)
      : ChunkedDecoder(std::move(s)), uncompressed_size_(info.uncompressed_size), xz_(xz) {}
  ~LzmaDecoder() override { lzma_end(&l_); }

  // The .xz container carries its own headers and checks; kLzmaMemLimit bounds what those headers
  // may make liblzma allocate.
  std::expected<void, std::string> init_xz() {
    lzma_ret rc = lzma_stream_decoder(&l_, kLzmaMemLimit, 0);
    if (rc != LZMA_OK) return std::unexpected(lzma_text(rc));
    return {};
  }

  std::expected<void, std::string> init_zip_lzma() {
    // 2 bytes version, 2 bytes property size (5), then the properties.
    uint8_t head[9];
    // The 9 header bytes may be split across chunks, so they are gathered piece by piece. Data
    // that ends first is reported as end of file.
    size_t have = 0;
    while (have < sizeof head) {
      if (auto r = refill(); !r) return std::unexpected(r.error());
      if (in_.empty()) return std::unexpected(kEof);
      size_t n = std::min(in_.size(), sizeof head - have);
      std::memcpy(head + have, in_.data(), n);
      in_ = in_.subspan(n);
      have += n;
    }
    // The property size is stored little-endian in bytes 2 and 3.
    uint16_t props_size = static_cast<uint16_t>(head[2] | (head[3] << 8));
    if (props_size != 5) return std::unexpected(std::string("unsupported LZMA options"));
    lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
    lzma_filter chain[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
    // liblzma allocates the decoded options. They are freed on every path after this call
    // succeeds.
    lzma_ret rc = lzma_properties_decode(&chain[0], nullptr, head + 4, 5);
    if (rc != LZMA_OK) return std::unexpected(lzma_text(rc));
    auto* opt = static_cast<lzma_options_lzma*>(chain[0].options);
    // The decoder never looks back further than what it has produced.
    uint64_t cap = std::max<uint64_t>(uncompressed_size_, 4096);
    // Example: a 1000-byte entry whose header asks for an 8 MiB dictionary is decoded with
    // max(1000, 4096) = 4096 bytes.
    if (opt->dict_size > cap) opt->dict_size = static_cast<uint32_t>(cap);
    if (opt->dict_size > kLzmaMemLimit) {
      free(opt);
      return std::unexpected(lzma_text(LZMA_MEMLIMIT_ERROR));
    }
    // The end-of-payload marker is accepted, and the known size is passed along in two 32-bit
    // halves, so the stream may end by either.
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt->ext_size_low = static_cast<uint32_t>(uncompressed_size_);
    opt->ext_size_high = static_cast<uint32_t>(uncompressed_size_ >> 32);
    rc = lzma_raw_decoder(&l_, chain);
    // lzma_raw_decoder has already been given the options, so the allocated struct is no longer
    // needed once it returns.
    free(opt);
    if (rc != LZMA_OK) return std::unexpected(lzma_text(rc));
    return {};
  }

  std::expected<size_t, std::string> read(std::span<std::byte> out) override {
    if (ended_ || out.empty()) return 0;
    if (!started_) {
      // Set up on the first read, so that opening the entry reads no data.
      auto r = xz_ ? init_xz() : init_zip_lzma();
      if (!r) return std::unexpected(r.error());
      started_ = true;
    }
    l_.next_out = reinterpret_cast<uint8_t*>(out.data());
    // liblzma's avail_out is a size_t, so unlike zlib and bzip2 no cap is needed.
    l_.avail_out = out.size();
    size_t start = out.size();
    while (l_.avail_out == start) {
      if (auto r = refill(); !r) return std::unexpected(r.error());
      bool at_end = in_.empty();
      l_.next_in = reinterpret_cast<const uint8_t*>(in_.data());
      l_.avail_in = in_.size();
      // LZMA_FINISH is passed only once the source is exhausted, so liblzma can decide whether the
      // stream is complete or truncated.
      lzma_ret rc = lzma_code(&l_, at_end ? LZMA_FINISH : LZMA_RUN);
      in_ = in_.subspan(in_.size() - l_.avail_in);
      if (rc == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != LZMA_OK) return std::unexpected(lzma_text(rc));
      if (at_end && l_.avail_out == start) return std::unexpected(kEof);
    }
    return start - l_.avail_out;
  }

 private:
  lzma_stream l_ = LZMA_STREAM_INIT;
  uint64_t uncompressed_size_;
  bool xz_;
  bool started_ = false;
};

// Method 93: Zstandard through a libzstd streaming context.
class ZstdDecoder final : public ChunkedDecoder {
 public:
  // ZSTD_createDStream returns null when it cannot allocate; read checks for that before doing
  // anything.
  explicit ZstdDecoder(std::unique_ptr<EntrySource> s) : ChunkedDecoder(std::move(s)), d_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

  std::expected<size_t, std::string> read(std::span<std::byte> out) override {
    if (d_ == nullptr) return std::unexpected(std::string("out of memory"));
    if (ended_ || out.empty()) return 0;
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    // Unlike the other decoders, progress is measured by ob.pos, which libzstd advances as it
    // writes.
    while (ob.pos == 0) {
      if (auto r = refill(); !r) return std::unexpected(r.error());
      bool at_end = in_.empty();
      // Frames may follow each other; the data may end only between
      // frames (no frame at all is an empty entry).
      if (at_end && between_frames_) {
        // Ending here with nothing written makes this read return 0.
        ended_ = true;
        break;
      }
      ZSTD_inBuffer ib{in_.data(), in_.size(), 0};
      size_t rc = ZSTD_decompressStream(d_, &ob, &ib);
      if (ZSTD_isError(rc)) return std::unexpected(std::string(ZSTD_getErrorName(rc)));
      in_ = in_.subspan(ib.pos);
      // A return of 0 from ZSTD_decompressStream means the current frame is fully decoded and
      // flushed.
      between_frames_ = rc == 0;
      // The input is exhausted in the middle of a frame and nothing more was produced.
      if (at_end && ob.pos == 0 && !between_frames_) return std::unexpected(kEof);
    }
    return ob.pos;
  }

 private:
  ZSTD_DStream* d_;
  // Starts true, so an entry with no compressed bytes decodes to zero bytes instead of failing.
  bool between_frames_ = true;
};

}  // namespace

// This list must match the cases in make_decoder below: both handle exactly 0, 8, 9, 12, 14, 93
// and 95.
bool method_supported(uint16_t method) {
  switch (method) {
    case 0:
    case 8:
    case 9:
    case 12:
    case 14:
    case 93:
    case 95:
      return true;
    default:
      return false;
  }
}

namespace {
// Wraps the Deflate64Decoder, which holds only a reference to its byte source, and keeps that
// source alive alongside it.
class Deflate64Adapter final : public Decoder {
 public:
  explicit Deflate64Adapter(std::unique_ptr<EntrySource> s) : src_(std::move(s)), d_(*src_) {}
  std::expected<size_t, std::string> read(std::span<std::byte> out) override { return d_.read(out); }

 private:
  // Declared before d_, so the source is built before d_ binds a reference to it and destroyed
  // only after d_.
  std::unique_ptr<EntrySource> src_;
  Deflate64Decoder d_;
};
}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_decoder(const EntryInfo& info,
                                                                  std::unique_ptr<EntrySource> source) {
  // The method number selects the decoder. Methods 14 and 95 share LzmaDecoder, which differs only
  // in how it sets itself up on its first read.
  switch (info.method) {
    case 0:
      return std::make_unique<StoredDecoder>(std::move(source));
    case 8:
      return std::make_unique<DeflateDecoder>(std::move(source));
    case 9:
      return std::make_unique<Deflate64Adapter>(std::move(source));
    case 12:
      return std::make_unique<Bzip2Decoder>(std::move(source));
    case 14:
      return std::make_unique<LzmaDecoder>(std::move(source), info, false);
    case 95:
      return std::make_unique<LzmaDecoder>(std::move(source), info, true);
    case 93:
      return std::make_unique<ZstdDecoder>(std::move(source));
    default:
      return std::unexpected(std::string("unsupported Zip archive: Compression method not supported"));
  }
}

}  // namespace skarvelion_launcher::zip::detail
