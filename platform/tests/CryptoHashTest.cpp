/*
 * Checks digests, HMAC, key derivation and the constant-time comparison. Published answers come
 * first and pin down the one-shot functions. Those functions then serve as the reference for the
 * forms that keep state: the streaming hasher, the paired hasher and the prepared HMAC key. The
 * paired hasher is run under a process-wide switch, which its test must put back for whatever runs
 * later.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Hash.hpp"
#include "platform/crypto/HmacKey.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/tests/CryptoTestSupport.hpp"

using namespace halvo::platform;
using halvo::platform::testing::counting;
using halvo::platform::testing::hex;
using halvo::platform::testing::repeated;

TEST(CryptoDigest, KnownAnswers) {
  // The digest of no bytes still runs one block, made of padding alone.
  EXPECT_EQ(toHex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(toHex(sha256(bytesOf("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(toHex(digest(HashFunction::sha1, bytesOf("abc"))),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(toHex(digest(HashFunction::sha512, bytesOf("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

// RFC 1321's own answers; the thumbnail cache names its files by these.
TEST(CryptoDigest, Md5KnownAnswers) {
  EXPECT_EQ(toHex(md5(bytesOf(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(toHex(md5(bytesOf("abc"))), "900150983cd24fb0d6963f7d28e17f72");
  // Eighty bytes are more than one 64-byte block, so the state has to carry over into a second
  // one.
  EXPECT_EQ(toHex(md5(bytesOf("12345678901234567890123456789012345678901234567890123456789012345678901234567890"))),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(CryptoDigest, HasherMatchesOneShotAndRestartsAfterFinalize) {
  Bytes data(100000);
  // Multiplying by 7 keeps neighbouring 64-byte blocks different, so a block skipped or taken
  // twice changes the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  Sha256Hasher hasher;
  ByteView all(data);
  // The pieces are chosen around the 64-byte block: 1 byte leaves it part full, 63 more fill it
  // exactly, an empty update must change nothing, and the rest arrives as one long run.
  hasher.update(all.first(1));
  hasher.update(all.subspan(1, 63));
  hasher.update({});
  hasher.update(all.subspan(64));
  EXPECT_EQ(hasher.finalize(), sha256(data));
  // The same object is used again without a reset, so anything left over from the first message
  // would show here.
  hasher.update(bytesOf("abc"));
  EXPECT_EQ(hasher.finalize(), sha256(bytesOf("abc")));
}

// Two digests fed side by side, in pieces of their own sizes, each the one-shot digest
// of its bytes: around the padding's edges, one lane far longer, a lane fed nothing for a
// while, and again after `finalize`. Both roads: interleaved, and two plain digests.
TEST(CryptoDigest, APairIsTwoOneShotDigests) {
  struct Case {
    std::size_t length[2];
    std::size_t piece[2];  // bytes per update of each lane
  };
  // SHA-256 padding takes at least 9 bytes. At 55 bytes it still fits the block, 55 + 9 = 64, and
  // at 56 it needs another; 119 and 120 are the same edge one block later.
  const Case cases[] = {
      {{0, 0}, {1, 1}},           {{0, 64}, {7, 64}},         {{55, 56}, {55, 56}},     {{63, 64}, {1, 3}},
      {{64, 65}, {64, 64}},       {{119, 120}, {17, 120}},    {{3, 100000}, {1, 4096}}, {{100000, 99937}, {65536, 65536}},
      {{100000, 100000}, {100, 6400}}, {{70000, 70000}, {70000, 1}},
  };
  for (bool interleaved : {true, false}) {
    // Without the interleaved code on this processor that pass is skipped, and the plain pass
    // still runs.
    if (interleaved && !detail::sha256PairInterleavedAvailable()) continue;
    // Set before the pair is made, so one setting holds for the pair's whole life.
    detail::setSha256PairInterleaved(interleaved);
    // One pair serves all the cases in turn, so each case after the first also checks that
    // finalize left a fresh state in both lanes.
    Sha256Pair pair;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(interleaved ? "interleaved, " : "plain, ") + std::to_string(c.length[0]) + " and " +
                   std::to_string(c.length[1]) + " bytes");
      Bytes data[2];
      for (int l = 0; l < 2; ++l) {
        data[l].resize(c.length[l]);
        // The lanes get different patterns, i * 7 and i * 13 + 1, so that swapped lanes give wrong
        // digests even when the lengths are equal.
        for (std::size_t i = 0; i < data[l].size(); ++i) data[l][i] = static_cast<std::uint8_t>(i * (l ? 13 : 7) + l);
      }
      std::size_t at[2] = {0, 0};
      // Runs until both lanes are used up. With lengths 3 and 100000 in pieces of 1 and 4096, lane
      // 0 is done after 3 rounds and gets empty pieces for the other 22. With both lengths 0 the
      // loop never runs and finalize works on no input.
      while (at[0] < c.length[0] || at[1] < c.length[1]) {
        ByteView piece[2];
        for (int l = 0; l < 2; ++l) {
          // The minimum trims the last piece to what is left and gives an empty view once a lane
          // is finished, so the offset never passes the end.
          piece[l] = ByteView(data[l]).subspan(at[l], std::min(c.piece[l], c.length[l] - at[l]));
          at[l] += piece[l].size();
        }
        pair.update(piece[0], piece[1]);
      }
      const std::array<Bytes, 2> digests = pair.finalize();
      EXPECT_EQ(toHex(digests[0]), toHex(sha256(data[0])));
      EXPECT_EQ(toHex(digests[1]), toHex(sha256(data[1])));
    }
    // A lane fed a view of nothing at all (no data pointer) while its block is started, as a
    // caller with an empty file does beside a longer one.
    pair.update(bytesOf("abc"), bytesOf("de"));
    // Lane 0 holds three bytes of an unfinished block at this point, and they must survive while
    // lane 1 takes its last byte.
    pair.update(ByteView{}, bytesOf("f"));
    const std::array<Bytes, 2> digests = pair.finalize();
    EXPECT_EQ(toHex(digests[0]), toHex(sha256(bytesOf("abc"))));
    EXPECT_EQ(toHex(digests[1]), toHex(sha256(bytesOf("def"))));
  }
  // The setting outlives this test. The checks above are EXPECTs, which do not return on failure,
  // so this line is reached even after a mismatch.
  detail::setSha256PairInterleaved(true);
}

// Key and data are kept as bytes, since many vectors are not text; the expected MAC is hex.
struct HmacCase {
  const char* name;
  Bytes key;
  Bytes data;
  HashFunction function;
  std::string expected;  // a prefix of the MAC where the RFC truncates
};

TEST(CryptoHmac, PublishedVectors) {
  // The 131-byte key is longer than the block of every function here, 64 or 128 bytes, so HMAC
  // hashes it first. The 80-byte key exceeds only the 64-byte block and is used with SHA-1 alone.
  const Bytes key0b20 = repeated(0x0b, 20), jefe = bytesOf("Jefe"), keyAa20 = repeated(0xaa, 20),
              key25 = counting(0x01, 0x19), key0c20 = repeated(0x0c, 20),
              keyAa131 = repeated(0xaa, 131), keyAa80 = repeated(0xaa, 80);
  const Bytes hiThere = bytesOf("Hi There"), what = bytesOf("what do ya want for nothing?"),
              dd50 = repeated(0xdd, 50), cd50 = repeated(0xcd, 50),
              truncation = bytesOf("Test With Truncation"),
              bigKey = bytesOf("Test Using Larger Than Block-Size Key - Hash Key First");
  const Bytes bigBoth = bytesOf(
      "This is a test using a larger than block-size key and a larger than block-size data. "
      "The key needs to be hashed before being used by the HMAC algorithm.");
  const Bytes sha1Both =
      bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
  const auto s256 = HashFunction::sha256, s512 = HashFunction::sha512, s1 = HashFunction::sha1;
  const HmacCase cases[] = {
      // RFC 4231
      {"4231-1", key0b20, hiThere, s256, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4231-1", key0b20, hiThere, s512, "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
                                         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"4231-2", jefe, what, s256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"4231-2", jefe, what, s512, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                                   "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {"4231-3", keyAa20, dd50, s256, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4231-3", keyAa20, dd50, s512, "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
                                      "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
      {"4231-4", key25, cd50, s256, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"4231-4", key25, cd50, s512, "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
                                    "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
      {"4231-5", key0c20, truncation, s256, "a3b6167473100ee06e0c796c2955552b"},
      {"4231-5", key0c20, truncation, s512, "415fad6271580a531d4179bc891d87a6"},
      {"4231-6", keyAa131, bigKey, s256, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"4231-6", keyAa131, bigKey, s512, "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
                                         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {"4231-7", keyAa131, bigBoth, s256, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"4231-7", keyAa131, bigBoth, s512, "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
                                          "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
      // RFC 2202
      {"2202-1", key0b20, hiThere, s1, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"2202-2", jefe, what, s1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"2202-3", keyAa20, dd50, s1, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"2202-4", key25, cd50, s1, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"2202-5", key0c20, truncation, s1, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {"2202-6", keyAa80, bigKey, s1, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"2202-7", keyAa80, sha1Both, s1, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) {
    Bytes mac = hmac(c.function, c.key, c.data);
    // The full length is checked on its own because the next comparison may look at only part of
    // the MAC.
    EXPECT_EQ(mac.size(), digestSize(c.function)) << c.name;
    // Cuts the MAC to the length of the expected text. For the truncated vector 4231-5 that is 32
    // digits, the first 16 bytes.
    EXPECT_EQ(toHex(mac).substr(0, c.expected.size()), c.expected) << c.name;
  }
}

TEST(CryptoHmac, EmptyKeyIsTheZeroBlockKey) {
  // An empty key is padded with zeros to the block, so it must equal a short zero key.
  EXPECT_EQ(hmacSha256({}, bytesOf("m")), hmacSha256(Bytes(1, 0), bytesOf("m")));
  // A fixed answer beside the comparison above, which two equally wrong results would pass.
  EXPECT_EQ(toHex(hmacSha256({}, {})),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(CryptoHmacKey, KeptPadsMatchOneShotHmacAroundTheBlockSize) {
  // Keys shorter than, equal to and longer than each function's block (64 or 128 bytes),
  // where a slip in the padding or the pre-hash of long keys shows.
  for (HashFunction f : {HashFunction::sha1, HashFunction::sha256, HashFunction::sha512}) {
    // 64 and 65 straddle the block of SHA-1 and SHA-256, 128 and 129 that of SHA-512. Size 0 makes
    // a key of padding only.
    for (std::size_t keySize : {0, 20, 64, 65, 128, 129, 200}) {
      Bytes key(keySize);
      // At these sizes no key ends in a zero byte. HMAC pads with zeros, so a lost final zero
      // would go unseen.
      for (std::size_t i = 0; i < keySize; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
      // One prepared key answers all three messages, so computing a MAC must leave the kept state
      // as it was.
      HmacKey kept(f, key);
      for (const char* message : {"", "00000001", "a longer message than one block of the hash function ......"})
        EXPECT_EQ(kept.mac(bytesOf(message)), hmac(f, key, bytesOf(message)))
            << "function " << static_cast<int>(f) << " key " << keySize;
    }
  }
}

// prk is the result of the extract step and okm that of the expand step, both hex; length is the
// size of okm in bytes.
struct HkdfCase {
  const char* name;
  Bytes ikm, salt, info;
  std::size_t length;
  const char* prk;
  const char* okm;
};

TEST(CryptoHkdf, Rfc5869Vectors) {
  // Expand makes 32 bytes at a time, so 42 bytes end inside the second block and 82 inside the
  // third, at 32 + 32 + 18.
  const HkdfCase cases[] = {
      {"A.1", repeated(0x0b, 22), counting(0x00, 0x0c), counting(0xf0, 0xf9), 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.2", counting(0x00, 0x4f), counting(0x60, 0xaf), counting(0xb0, 0xff), 82,
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"A.3 (empty salt and info)", repeated(0x0b, 22), {}, {}, 42,
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // Extract takes the salt first, while the combined function below takes the key material
    // first. Both are plain bytes, so a swap would compile and only give wrong output.
    Bytes prk = hkdfSha256Extract(c.salt, c.ikm);
    EXPECT_EQ(toHex(prk), c.prk) << c.name;
    // Expand is fed the computed key, not the table's; the check before it shows whether a
    // mismatch began in extract.
    EXPECT_EQ(toHex(hkdfSha256Expand(prk, c.info, c.length)), c.okm) << c.name;
    EXPECT_EQ(toHex(hkdfSha256(c.ikm, c.salt, c.info, c.length)), c.okm) << c.name;
  }
}

TEST(CryptoHkdf, ShorterOutputIsAPrefixAndEdgeInputsWork) {
  const Bytes ikm = repeated(0x0b, 22);
  Bytes info(3000, 0x5a);  // labels with several framed keys can run long
  // HKDF does not mix the wanted length into its output, so 16 bytes must equal the start of 64.
  Bytes full = hkdfSha256(ikm, {}, info, 64);
  Bytes prefix = hkdfSha256(ikm, {}, info, 16);
  EXPECT_EQ(Bytes(full.begin(), full.begin() + 16), prefix);
  // HKDF numbers its blocks in a single byte, so SHA-256 can give at most 255 * 32 = 8160 bytes.
  // This asks for the longest output the constant permits.
  EXPECT_EQ(hkdfSha256(ikm, {}, info, hkdfSha256MaxLength).size(), hkdfSha256MaxLength);
  // Empty key material is still a key: HMAC(HMAC(zeros, ""), 0x01).
  EXPECT_EQ(toHex(hkdfSha256({}, {}, {}, 32)),
            "eb70f01dede9afafa449eee1b1286504e1f62388b3f7dd4f956697b0e828fe18");
}

TEST(CryptoPbkdf2, Rfc7914Vectors) {
  // 64 bytes are two SHA-256 blocks, so the block number that PBKDF2 mixes into the salt is tested
  // too. One iteration leaves out the chaining.
  auto one = pbkdf2Sha256(bytesOf("passwd"), bytesOf("salt"), 1, 64);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, hex("55 ac 04 6e 56 e3 08 9f ec 16 91 c2 25 44 b6 05"
                      "f9 41 85 21 6d de 04 65 e6 8b 9d 57 c2 0d ac bc"
                      "49 ca 9c cc f1 79 b6 45 99 16 64 b3 9d 77 ef 31"
                      "7c 71 b8 45 b1 e3 0b d5 09 11 20 41 d3 a1 97 83"));
  // Here 80000 iterations test the chaining, where each HMAC output is the next input and all are
  // XORed together.
  auto many = pbkdf2Sha256(bytesOf("Password"), bytesOf("NaCl"), 80000, 64);
  ASSERT_TRUE(many);
  EXPECT_EQ(*many, hex("4d dc d8 f6 0b 98 be 21 83 0c ee 5e f2 27 01 f9"
                       "64 1a 44 18 d0 4c 04 14 ae ff 08 87 6b 34 ab 56"
                       "a1 d4 25 a1 22 58 33 54 9a db 84 1b 51 c9 b3 17"
                       "6a 27 2b de bb a1 d0 78 47 8f 62 b3 97 f3 3c 8d"));
}

TEST(CryptoPbkdf2, RefusesZeroIterationsAndAcceptsEmptyPassword) {
  // Zero iterations would leave no HMAC output to return, so the call gives an error and no key.
  EXPECT_EQ(pbkdf2Sha256(bytesOf("p"), bytesOf("s"), 0, 32).error(), CryptoError::malformedInput);
  auto empty = pbkdf2Sha256({}, bytesOf("salt"), 2, 32);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 32u);
  // An empty password is a valid input of its own and must not give the same key as another
  // password.
  EXPECT_NE(*empty, *pbkdf2Sha256(bytesOf("a"), bytesOf("salt"), 2, 32));
}

// The unequal pairs differ in the first byte, in the last byte or only in length, so a comparison
// that looks at one end, or stops at the shorter input, fails a row. For {} against {0} there is
// no common byte to compare, and length alone decides.
TEST(CryptoConstantTime, ComparesLengthFirstThenEveryByte) {
  struct Case {
    Bytes a, b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2, 3}, {1, 2, 3, 4}, false},  // a prefix is not equal
      {{1, 2, 3}, {1, 2, 4}, false},
      {{0, 2, 3}, {1, 2, 3}, false},
      {{}, {0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << toHex(c.a) << "/" << toHex(c.b);
}
