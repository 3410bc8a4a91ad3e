// SHA-256 against the standard's example messages (FIPS 180-4), fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.h"

namespace {

using skarvelion_launcher::platform::hex_digest;
using skarvelion_launcher::platform::Sha256;

// Feeds the message to one Sha256 in consecutive pieces of at most `piece` bytes, the last piece
// taking what remains: 10 bytes in pieces of 7 go in as 7, then 3. An empty message makes no
// update call, so finish() alone must give the empty digest.
std::string digest_of(const std::string& message, std::size_t piece) {
  Sha256 digest;
  for (std::size_t at = 0; at < message.size(); at += piece)
    digest.update(std::as_bytes(std::span(message).subspan(at, std::min(piece, message.size() - at))));
  return hex_digest(digest.finish());
}

TEST(Sha256, StandardMessages) {
  const struct {
    std::string message, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Pieces of 7 straddle the 64-byte blocks, 1024 spans several, and 1 << 20 (1 048 576) takes
  // even the million-byte message in one update.
  for (const auto& c : cases)
    for (std::size_t piece : {std::size_t{1024}, std::size_t{7}, std::size_t{1} << 20})
      EXPECT_EQ(digest_of(c.message, piece), c.digest) << c.message.size() << " bytes in pieces of " << piece;
}

}  // namespace
