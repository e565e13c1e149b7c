#pragma once
// New passwords from the secure random source: characters drawn from letter, digit and
// symbol classes with every chosen class present, or words from the 2,048-word list;
// each with its strength in bits. No state; any thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct PasswordsGenerator {
  PasswordsGenerator() = delete;

  struct Failure {
    std::int32_t status = 0;  // randomUnavailable
    bool operator==(const Failure&) const = default;
  };
  // The status when no acceptable character password came out of all attempts.
  static constexpr std::int32_t noAcceptablePassword = -26275;
  static constexpr int characterAttempts = 1000;

  using RandomSource = std::function<platform::Result<platform::Bytes, Failure>(std::size_t)>;

  struct Recipe {
    enum class Case { characters, words };
    Case kind = Case::characters;
    std::int64_t length = 0;  // characters, as asked
    bool numbers = false, symbols = false;
    std::int64_t count = 0;   // words, as asked
    std::string separator;
    bool capitals = false, number = false;
    bool operator==(const Recipe&) const = default;
  };
  struct Generated {
    std::string password;
    Recipe recipe;
    double bits = 0;
  };

  static platform::Result<platform::Bytes, Failure> randomBytes(std::size_t count);
  static platform::Result<std::uint32_t, Failure> uniformIndex(std::uint32_t bound, platform::Bytes& buffer,
                                                            const RandomSource& source);
  static platform::Result<Generated, Failure> characters(std::int64_t length, bool numbers, bool symbols,
                                                      const RandomSource& source = randomBytes);
  static platform::Result<Generated, Failure> words(std::int64_t count, const std::string& separator, bool capitals,
                                                 bool number, const RandomSource& source = randomBytes);
  static double characterBits(std::int64_t length, bool numbers, bool symbols);
};

}  // namespace halvo
