/*
 * Checks two authenticated ciphers, ChaCha20-Poly1305 and AES-256-GCM, against published vectors,
 * and checks which error each kind of bad input gives. The vectors run through the one-call
 * functions in both layouts, through a context reused between calls, and through the streams in
 * uneven pieces. The combined layout is nonce, ciphertext, tag; the other keeps the three in
 * separate buffers. A stream needs begin() before update(), and the sealing stream then finish(),
 * which gives the tag and ends the message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/crypto/Aead.hpp"
#include "platform/tests/CryptoTestSupport.hpp"

using namespace halvo::platform;
using halvo::platform::testing::counting;
using halvo::platform::testing::hex;
using halvo::platform::testing::repeated;

namespace {

// One known answer: sealing the plaintext with this key, nonce and aad must give exactly this
// ciphertext and tag. The ciphertext is as long as the plaintext.
struct AeadVector {
  const char* name;
  AeadAlgorithm algorithm;
  Bytes key, nonce, aad, plaintext, ciphertext, tag;
};

// The shared table, built anew at each call, so a test may copy and damage its own values. It
// covers the edge shapes too: "GCM 13" has neither plaintext nor aad and so checks the tag alone,
// and "GCM 16" ends inside a cipher block.
std::vector<AeadVector> publishedVectors() {
  const auto chacha = AeadAlgorithm::chaCha20Poly1305, gcm = AeadAlgorithm::aes256Gcm;
  const Bytes gcmKey = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const Bytes gcmPlain = hex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
  const Bytes gcmCipher = hex(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
      "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
  // The last row drops 4 bytes from both the 64-byte plaintext and its ciphertext. GCM encrypts by
  // XOR with a keystream, so the first 60 bytes stay the same; only the tag, which also covers the
  // lengths and the aad, is different.
  return {
      {"RFC 8439 2.8.2", chacha, counting(0x80, 0x9f), hex("07000000 4041424344454647"),
       hex("50515253c0c1c2c3c4c5c6c7"),
       bytesOf("Ladies and Gentlemen of the class of '99: If I could offer you only one tip "
               "for the future, sunscreen would be it."),
       hex("d3 1a 8d 34 64 8e 60 db 7b 86 af bc 53 ef 7e c2"
           "a4 ad ed 51 29 6e 08 fe a9 e2 b5 a7 36 ee 62 d6"
           "3d be a4 5e 8c a9 67 12 82 fa fb 69 da 92 72 8b"
           "1a 71 de 0a 9e 06 0b 29 05 d6 a5 b6 7e cd 3b 36"
           "92 dd bd 7f 2d 77 8b 8c 98 03 ae e3 28 09 1b 58"
           "fa b3 24 e4 fa d6 75 94 55 85 80 8b 48 31 d7 bc"
           "3f f4 de f0 8e 4b 7a 9d e5 76 d2 65 86 ce c6 4b"
           "61 16"),
       hex("1a:e1:0b:59:4f:09:e2:6a:7e:90:2e:cb:d0:60:06:91")},
      {"RFC 8439 A.5", chacha,
       hex("1c 92 40 a5 eb 55 d3 8a f3 33 88 86 04 f6 b5 f0"
           "47 39 17 c1 40 2b 80 09 9d ca 5c bc 20 70 75 c0"),
       hex("00 00 00 00 01 02 03 04 05 06 07 08"), hex("f3 33 88 86 00 00 00 00 00 00 4e 91"),
       bytesOf("Internet-Drafts are draft documents valid for a maximum of six months and may "
               "be updated, replaced, or obsoleted by other documents at any time. It is "
               "inappropriate to use Internet-Drafts as reference material or to cite them "
               "other than as /\u201cwork in progress./\u201d"),
       hex("64 a0 86 15 75 86 1a f4 60 f0 62 c7 9b e6 43 bd"
           "5e 80 5c fd 34 5c f3 89 f1 08 67 0a c7 6c 8c b2"
           "4c 6c fc 18 75 5d 43 ee a0 9e e9 4e 38 2d 26 b0"
           "bd b7 b7 3c 32 1b 01 00 d4 f0 3b 7f 35 58 94 cf"
           "33 2f 83 0e 71 0b 97 ce 98 c8 a8 4a bd 0b 94 81"
           "14 ad 17 6e 00 8d 33 bd 60 f9 82 b1 ff 37 c8 55"
           "97 97 a0 6e f4 f0 ef 61 c1 86 32 4e 2b 35 06 38"
           "36 06 90 7b 6a 7c 02 b0 f9 f6 15 7b 53 c8 67 e4"
           "b9 16 6c 76 7b 80 4d 46 a5 9b 52 16 cd e7 a4 e9"
           "90 40 c5 a4 04 33 22 5e e2 82 a1 b0 a0 6c 52 3e"
           "af 45 34 d7 f8 3f a1 15 5b 00 47 71 8c bc 54 6a"
           "0d 07 2b 04 b3 56 4e ea 1b 42 22 73 f5 48 27 1a"
           "0b b2 31 60 53 fa 76 99 19 55 eb d6 31 59 43 4e"
           "ce bb 4e 46 6d ae 5a 10 73 a6 72 76 27 09 7a 10"
           "49 e6 17 d9 1d 36 10 94 fa 68 f0 ff 77 98 71 30"
           "30 5b ea ba 2e da 04 df 99 7b 71 4d 6c 6f 2c 29"
           "a6 ad 5c b4 02 2b 02 70 9b"),
       hex("ee ad 9d 67 89 0c bb 22 39 23 36 fe a1 85 1f 38")},
      {"GCM 13", gcm, repeated(0, 32), repeated(0, 12), {}, {}, {},
       hex("530f8afbc74536b9a963b4f1c4cb738b")},
      {"GCM 14", gcm, repeated(0, 32), repeated(0, 12), {}, repeated(0, 16),
       hex("cea7403d4d606b6e074ec5d3baf39d18"), hex("d0d1c8a799996bf0265b98b5d48ab919")},
      {"GCM 15", gcm, gcmKey, hex("cafebabefacedbaddecaf888"), {}, gcmPlain, gcmCipher,
       hex("b094dac5d93471bdec1a502270e3cc6c")},
      {"GCM 16", gcm, gcmKey, hex("cafebabefacedbaddecaf888"),
       hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"), Bytes(gcmPlain.begin(), gcmPlain.end() - 4),
       Bytes(gcmCipher.begin(), gcmCipher.end() - 4), hex("76fc6ece0f4e1768cddf8853bb2d551b")},
  };
}

// Joins the parts in the order given. The views need to outlive only this call, since the bytes
// are copied out.
Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(CryptoAead, PublishedVectorsSealAndOpenInBothLayouts) {
  for (const auto& v : publishedVectors()) {
    ASSERT_EQ(v.plaintext.size(), v.ciphertext.size()) << v.name;
    // The box open() expects: 12 bytes of nonce, the ciphertext, then 16 bytes of tag.
    const Bytes combined = concat({v.nonce, v.ciphertext, v.tag});
    // The nonce is given here because seal() draws a random one, which could not match a published
    // answer.
    auto sealed = Aead::sealWithNonce(v.algorithm, v.key, v.nonce, v.plaintext, v.aad);
    ASSERT_TRUE(sealed) << v.name;
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(toHex(*sealed), toHex(combined)) << v.name;

    auto opened = Aead::open(v.algorithm, v.key, combined, v.aad);
    ASSERT_TRUE(opened) << v.name;
    EXPECT_EQ(*opened, v.plaintext) << v.name;

    // The caller provides both buffers, the ciphertext's exactly as long as the plaintext.
    Bytes ct(v.plaintext.size()), tag(Aead::tagSize);
    ASSERT_TRUE(Aead::sealInto(v.algorithm, v.key, v.nonce, v.plaintext, v.aad, ct, tag)) << v.name;
    EXPECT_EQ(ct, v.ciphertext) << v.name;
    EXPECT_EQ(tag, v.tag) << v.name;
    auto parts = Aead::openParts(v.algorithm, v.key, v.nonce, v.ciphertext, v.tag, v.aad);
    ASSERT_TRUE(parts) << v.name;
    EXPECT_EQ(*parts, v.plaintext) << v.name;
  }
}

TEST(CryptoAead, OpenRefusesTamperingWithTheRightError) {
  for (const auto& v : publishedVectors()) {
    const Bytes combined = concat({v.nonce, v.ciphertext, v.tag});
    auto openWith = [&](ByteView key, ByteView box, ByteView aad) {
      return Aead::open(v.algorithm, key, box, aad);
    };
    Bytes badTag = combined;
    // Hits the first byte of the tag, which follows nonce and ciphertext. With the empty "GCM 13"
    // that is index 12 + 0 = 12.
    badTag[Aead::nonceSize + v.ciphertext.size()] ^= 0x01;
    Bytes badNonce = combined;
    badNonce[0] ^= 0x80;
    Bytes wrongKey = v.key;
    wrongKey[31] ^= 0x01;
    Bytes wrongAad = v.aad;
    // Both ciphers pad the aad with zeros to 16 bytes before authenticating it, so a 12-byte aad
    // with one zero more pads to the same block. Only the length, which the tag also covers, tells
    // the two apart.
    wrongAad.push_back(0x00);
    const ByteView whole(combined);

    EXPECT_EQ(openWith(v.key, badTag, v.aad).error(), CryptoError::authenticationFailure) << v.name;
    EXPECT_EQ(openWith(v.key, badNonce, v.aad).error(), CryptoError::authenticationFailure) << v.name;
    EXPECT_EQ(openWith(wrongKey, combined, v.aad).error(), CryptoError::authenticationFailure) << v.name;
    EXPECT_EQ(openWith(v.key, combined, wrongAad).error(), CryptoError::authenticationFailure) << v.name;
    // An empty ciphertext has no byte to flip, and its box is exactly the 28 bytes of nonce and
    // tag. One byte less would be malformed input, not a failed tag.
    if (!v.ciphertext.empty()) {
      Bytes badBody = combined;
      badBody[Aead::nonceSize] ^= 0x01;
      EXPECT_EQ(openWith(v.key, badBody, v.aad).error(), CryptoError::authenticationFailure) << v.name;
      // One byte short still has room for nonce and tag: the tag is then wrong.
      EXPECT_EQ(openWith(v.key, whole.first(whole.size() - 1), v.aad).error(),
                CryptoError::authenticationFailure)
          << v.name;
    }
    // Too short for nonce and tag: not a box at all.
    EXPECT_EQ(openWith(v.key, whole.first(Aead::combinedOverhead - 1), v.aad).error(),
              CryptoError::malformedInput)
        << v.name;
    EXPECT_EQ(openWith(v.key, {}, v.aad).error(), CryptoError::malformedInput) << v.name;
    // The box itself is intact, so the 16-byte key alone causes the error, and it is reported as a
    // bad key rather than a failed tag.
    EXPECT_EQ(openWith(ByteView(v.key).first(16), combined, v.aad).error(), CryptoError::invalidKey)
        << v.name;
  }
}

TEST(CryptoAead, FailedOpenLeavesNoPlaintextBehind) {
  const Bytes key(32, 7), nonce(12, 1), plaintext = bytesOf("secret item contents");
  Bytes ct(plaintext.size()), tag(16);
  ASSERT_TRUE(Aead::sealInto(AeadAlgorithm::chaCha20Poly1305, key, nonce, plaintext, {}, ct, tag));
  tag[0] ^= 1;
  // Filled with 0xee so that the zeros expected below prove the buffer was cleared; one left
  // untouched would still hold 0xee.
  Bytes out(plaintext.size(), 0xee);
  EXPECT_EQ(Aead::openInto(AeadAlgorithm::chaCha20Poly1305, key, nonce, ct, tag, {}, out).error(),
            CryptoError::authenticationFailure);
  EXPECT_EQ(out, Bytes(plaintext.size(), 0));
}

// Each thread reuses one context and keeps the last key in it; nothing of one call may
// reach the next: not a key that differs in a single byte, not a failed tag, not the
// direction. Every step is checked against the published vectors.
TEST(CryptoAead, ReusedContextCarriesNothingBetweenCalls) {
  const auto vectors = publishedVectors();
  // Takes the key by value, so the vector's own key stays intact for the next step.
  auto nearKey = [](Bytes key, std::size_t at) {
    key[at] ^= 0x01;
    return key;
  };
  // Gives the opened bytes or the error as one result, so each step below is a single comparison.
  auto openVector = [](const AeadVector& v, ByteView key, ByteView tag) {
    Bytes out(v.ciphertext.size(), 0xee);
    auto opened = Aead::openInto(v.algorithm, key, v.nonce, v.ciphertext, tag, v.aad, out);
    return opened ? CryptoResult<Bytes>(out) : std::unexpected(opened.error());
  };
  for (const auto& v : vectors) {
    // Runs through the ordered pairs of different vectors, so the context also switches between
    // the two ciphers, in both directions.
    for (const auto& other : vectors) {
      if (&other == &v) continue;
      Bytes badTag = v.tag;
      // The last byte of the tag, where the tampering test flips the first: together they catch a
      // comparison that stops short at either end.
      badTag[15] ^= 0x80;
      // Another key, then ours.
      ASSERT_TRUE(openVector(other, other.key, other.tag)) << other.name;
      EXPECT_EQ(openVector(v, v.key, v.tag), v.plaintext) << v.name << " after " << other.name;
      // Ours, then one a byte away at either end: refused, and ours still opens after.
      for (std::size_t at : {std::size_t{0}, std::size_t{31}}) {
        // If the kept key were compared only in part, a change in byte 0 or 31 could pass for the
        // same key, and the box would open under the wrong one.
        EXPECT_EQ(openVector(v, nearKey(v.key, at), v.tag).error(), CryptoError::authenticationFailure)
            << v.name << " byte " << at;
        EXPECT_EQ(openVector(v, v.key, v.tag), v.plaintext) << v.name << " byte " << at;
      }
      // A failed tag, then the good one.
      EXPECT_EQ(openVector(v, v.key, badTag).error(), CryptoError::authenticationFailure) << v.name;
      // The refused tag must not stay behind in the context, or this good one would fail.
      EXPECT_EQ(openVector(v, v.key, v.tag), v.plaintext) << v.name;
      // Sealing after opening with the same key, and after a failed open.
      EXPECT_EQ(openVector(v, v.key, badTag).error(), CryptoError::authenticationFailure) << v.name;
      // The same key now serves the other direction: a context still set for opening would not
      // give the published box.
      auto sealed = Aead::sealWithNonce(v.algorithm, v.key, v.nonce, v.plaintext, v.aad);
      ASSERT_TRUE(sealed) << v.name;
      EXPECT_EQ(*sealed, concat({v.nonce, v.ciphertext, v.tag})) << v.name;
      // Sealing under a key a byte away gives another box, which our key does not open.
      auto near = Aead::sealWithNonce(v.algorithm, nearKey(v.key, 31), v.nonce, v.plaintext, v.aad);
      ASSERT_TRUE(near) << v.name;
      // Had the context kept the earlier key, both boxes would be equal.
      EXPECT_NE(*near, *sealed) << v.name;
      EXPECT_EQ(Aead::open(v.algorithm, v.key, *near, v.aad).error(), CryptoError::authenticationFailure)
          << v.name;
    }
  }
}

TEST(CryptoAead, ThreadsOpenUnderTheirOwnKeysAtOnce) {
  constexpr int kThreads = 4, kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; failures is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([t, &failures] {
      // The keys are filled with 1 to 4, one value for each thread, so a context shared by mistake
      // would mix keys and fail to open.
      const Bytes key(32, static_cast<std::uint8_t>(t + 1)), plaintext(700, static_cast<std::uint8_t>(t));
      for (int i = 0; i < kRounds; ++i) {
        // Rounds 0, 3, 6 and so on use AES-GCM and the others ChaCha20-Poly1305, so a thread's
        // context keeps changing cipher as well.
        auto algorithm = i % 3 == 0 ? AeadAlgorithm::aes256Gcm : AeadAlgorithm::chaCha20Poly1305;
        auto box = Aead::seal(algorithm, key, plaintext, bytesOf("aad"));
        // Failures are counted and checked once after the join. The test for a missing box comes
        // first, so an empty result is never dereferenced.
        if (!box || Aead::open(algorithm, key, *box, bytesOf("aad")) != plaintext) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST(CryptoAead, RandomNoncesDifferAndShapesAreChecked) {
  const Bytes key(32, 9), plaintext = bytesOf("same message");
  for (auto algorithm : {AeadAlgorithm::chaCha20Poly1305, AeadAlgorithm::aes256Gcm}) {
    auto a = Aead::seal(algorithm, key, plaintext, bytesOf("aad"));
    auto b = Aead::seal(algorithm, key, plaintext, bytesOf("aad"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), plaintext.size() + Aead::combinedOverhead);
    // The first 12 bytes are the nonce. Two random ones agree with a chance of 1 in 2^96, so equal
    // ones mean the nonce is not drawn afresh.
    EXPECT_NE(Bytes(a->begin(), a->begin() + 12), Bytes(b->begin(), b->begin() + 12));
    EXPECT_EQ(Aead::open(algorithm, key, *a, bytesOf("aad")), plaintext);

    EXPECT_EQ(Aead::sealWithNonce(algorithm, key, Bytes(8, 0), plaintext).error(),
              CryptoError::malformedInput);
    EXPECT_EQ(Aead::seal(algorithm, Bytes(31, 0), plaintext).error(), CryptoError::invalidKey);
    // One byte too few for the ciphertext: refused as malformed input instead of being written
    // past its end or cut.
    Bytes shortOut(plaintext.size() - 1), tag(16);
    EXPECT_EQ(Aead::sealInto(algorithm, key, Bytes(12, 0), plaintext, {}, shortOut, tag).error(),
              CryptoError::malformedInput);
  }
}

TEST(CryptoAead, StreamInPiecesGivesTheOneShotBytes) {
  for (const auto& v : publishedVectors()) {
    // One stream serves the four piece sizes, so each begin() must drop what the message before
    // left behind.
    AeadSealStream stream(v.algorithm);
    // Uneven pieces cross the cipher's block edges; a stream begun again starts clean.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{17}, v.plaintext.size() + 1}) {
      // Starts as the plaintext and is encrypted where it lies, so after the loop it should hold
      // the ciphertext.
      Bytes body = v.plaintext, tag(Aead::tagSize);
      ASSERT_TRUE(stream.begin(v.key, v.nonce, v.aad)) << v.name;
      for (std::size_t at = 0; at < body.size(); at += piece) {
        // The last piece is cut to what remains: 60 bytes in pieces of 17 go as 17, 17, 17 and 9.
        // A piece one longer than the text takes it whole, and an empty text makes no update at
        // all.
        std::span<std::uint8_t> part = std::span<std::uint8_t>(body).subspan(at, std::min(piece, body.size() - at));
        ASSERT_TRUE(stream.update(part, part)) << v.name << " " << piece;
      }
      ASSERT_TRUE(stream.finish(tag)) << v.name;
      EXPECT_EQ(body, v.ciphertext) << v.name << " " << piece;
      EXPECT_EQ(tag, v.tag) << v.name << " " << piece;
    }
  }
}

// The keystream alone gives AES-GCM's ciphertext, in pieces across block edges; its tag is
// not made, and it refuses what the stream refuses.
TEST(CryptoAead, GcmKeystreamGivesTheSealedCiphertext) {
  for (const auto& v : publishedVectors()) {
    if (v.algorithm != AeadAlgorithm::aes256Gcm) continue;
    AesGcmKeystream keystream;
    // 15 and 17 lie on either side of AES's 16-byte block, so the pieces drift across its edges.
    for (std::size_t piece : {std::size_t{1}, std::size_t{15}, std::size_t{17}, v.plaintext.size() + 1}) {
      Bytes body = v.plaintext;
      // No aad is passed: it affects only the tag, so the sealed ciphertext must match even for
      // the vector that has one.
      ASSERT_TRUE(keystream.begin(v.key, v.nonce)) << v.name;
      for (std::size_t at = 0; at < body.size(); at += piece) {
        std::span<std::uint8_t> part = std::span<std::uint8_t>(body).subspan(at, std::min(piece, body.size() - at));
        ASSERT_TRUE(keystream.update(part, part)) << v.name << " " << piece;
      }
      EXPECT_EQ(body, v.ciphertext) << v.name << " " << piece;
    }
  }
  AesGcmKeystream keystream;
  Bytes data = repeated(3, 8), shorter(4);
  // Refused because begin() has not run yet, so there is no key or nonce to work with.
  EXPECT_EQ(keystream.update(data, data).error(), CryptoError::malformedInput);
  EXPECT_EQ(keystream.begin(repeated(1, 16), repeated(2, Aead::nonceSize)).error(), CryptoError::invalidKey);
  EXPECT_EQ(keystream.begin(repeated(1, Aead::keySize), repeated(2, 8)).error(), CryptoError::malformedInput);
  ASSERT_TRUE(keystream.begin(repeated(1, Aead::keySize), repeated(2, Aead::nonceSize)));
  // The output has 4 bytes for 8 of input; after a good begin() the sizes are the only thing
  // wrong.
  EXPECT_EQ(keystream.update(data, shorter).error(), CryptoError::malformedInput);
}

TEST(CryptoAead, StreamRefusesUseOutsideAMessage) {
  AeadSealStream stream(AeadAlgorithm::aes256Gcm);
  Bytes key = repeated(1, Aead::keySize), nonce = repeated(2, Aead::nonceSize), data = repeated(3, 8), tag(Aead::tagSize);
  // The stream knows its cipher from construction but has no key yet, so data before begin() is
  // refused.
  EXPECT_EQ(stream.update(data, data).error(), CryptoError::malformedInput);
  EXPECT_EQ(stream.begin(repeated(1, 16), nonce, {}).error(), CryptoError::invalidKey);
  EXPECT_EQ(stream.begin(key, repeated(2, 8), {}).error(), CryptoError::malformedInput);
  ASSERT_TRUE(stream.begin(key, nonce, {}));
  Bytes shorter(4);
  EXPECT_EQ(stream.update(data, shorter).error(), CryptoError::malformedInput);
  Bytes shortTag(8);
  // The tag buffer must have room for the full 16 bytes; 8 do not get a shortened tag.
  EXPECT_EQ(stream.finish(shortTag).error(), CryptoError::malformedInput);
  // begin() is accepted although the message before was never finished.
  ASSERT_TRUE(stream.begin(key, nonce, {}));
  // A message with no update() is valid: its tag covers empty text.
  ASSERT_TRUE(stream.finish(tag));
  // The first finish() ended the message, so a second has nothing to close until begin() is called
  // again.
  EXPECT_EQ(stream.finish(tag).error(), CryptoError::malformedInput);
}
