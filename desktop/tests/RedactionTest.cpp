#include <gtest/gtest.h>

#include "desktop/Redaction.hpp"

using namespace halvo;

TEST(Redaction, PatternPass) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain text\nwith lines\n", "plain text\nwith lines\n"},
      {"Halvo Drop: from \u2039Ann\u203A", "Halvo Drop: from [name]"},
      {"note \u201CMy secret plan\u201D saved", "note \u201C[name]\u201D saved"},
      {"link otpauth://totp/X?secret=abc next", "link [otpauth link] next"},
      {"OTPAUTH-MIGRATION://offline?data=xyz\"", "[otpauth link]\""},
      {"key ABCD-EFGH-1234-5678-IJKL-MNOP-QRST end", "key [recovery key] end"},
      {"Authorization: Bearer abc.def", "Authorization: Bearer [token]"},
      {"GET /x?session=s3cr3t&page=2", "GET /x?session=[redacted]&page=2"},
      {"sig=abc; next", "sig=[redacted]; next"},
      {"{\"password\": \"hunter2\"}", "{\"password\":\"[redacted]\"}"},
      {"mail Ann.Lee@Example.COM now", "mail [email] now"},
      {"tok ghp_abcdefghijklmnop1234 x", "tok [token] x"},
      {"jwt eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.abcdefgh12 x", "jwt [token] x"},
      {"/Users/bob/Desktop", "/Users/[user]/Desktop"},
      {"open /home/bob/notes.txt failed", "open /home/[user]/notes.txt failed"},
      {"/HOME/Bob", "/home/[user]"},
      {"/homework/bob stays", "/homework/bob stays"},
      {"JBSWY3DPEHPK3PXP is the key", "[secret] is the key"},
      {"ABCDEFGHIJKLMNOPQRST letters", "[secret] letters"},
      {"ThisIsACamelCaseWordHere stays", "ThisIsACamelCaseWordHere stays"},
      {"Halvo Codes: code 123456 and 123 456", "Halvo Codes: code [code] and [code]"},
      {"Order 123456 shipped", "Order 123456 shipped"},
      {"abcdefghij0123456789abcdefghij", "[token]"},
      {"abcdefghijklmnopqrstuvwxyzabcd", "abcdefghijklmnopqrstuvwxyzabcd"},
      {"stray \u203A mark", "stray \u203A mark"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactReport(c.in), c.out) << c.in;
  EXPECT_EQ(redactBase32Secrets("x MFRGGZDFMZTWQ2LK y"), "x [secret] y");
  EXPECT_EQ(redactBase32Secrets("abcdefghijklmnopq"), "abcdefghijklmnopq");
}

TEST(Redaction, IdentityPass) {
  const MacIdentity me{"/home/annlee/", "annlee", "Ann Lee", "Ann's Laptop"};
  EXPECT_EQ(scrubIdentity("file /home/annlee/notes.txt", me), "file ~/notes.txt");
  EXPECT_EQ(scrubIdentity("Ann Lee on Ann's Laptop", me), "[user] on [this Mac]");
  EXPECT_EQ(scrubIdentity("ANNLEE said hi, Ann too", me), "[user] said hi, [user] too");
  EXPECT_EQ(scrubIdentity("annlee_backup and Annabel", me), "annlee_backup and Annabel");
  EXPECT_EQ(scrubIdentity("from /", MacIdentity{"/", std::nullopt, std::nullopt, "MB"}), "from /");
  EXPECT_EQ(scrubIdentity("MB is here", MacIdentity{std::nullopt, std::nullopt, std::nullopt, "MB"}), "MB is here");
  // A first word equal to the login name adds no second pair, and the full name goes first.
  const MacIdentity same{std::nullopt, "ann", "Ann Marie Lee", std::nullopt};
  EXPECT_EQ(scrubIdentity("Ann Marie Lee and ann", same), "[user] and [user]");
  // Values are trimmed of white space of every width, and lengths count whole characters:
  // "Jo\u0301" is two characters (too short for a name), "Jo\u0301e" three.
  EXPECT_EQ(scrubIdentity("Ann Lee here", MacIdentity{std::nullopt, std::nullopt, "\u00a0Ann Lee\u3000", std::nullopt}),
            "[user] here");
  EXPECT_EQ(scrubIdentity("Jo\u0301 and Jo\u0301e", MacIdentity{std::nullopt, "Jo\u0301", std::nullopt, std::nullopt}),
            "Jo\u0301 and Jo\u0301e");
  EXPECT_EQ(scrubIdentity("Jo\u0301e is here", MacIdentity{std::nullopt, "Jo\u0301e", std::nullopt, std::nullopt}),
            "[user] is here");
  // Pattern characters in a name are taken literally.
  EXPECT_EQ(scrubIdentity("host a.b+c here, axbbc not", MacIdentity{std::nullopt, std::nullopt, std::nullopt, "a.b+c"}),
            "host [this Mac] here, axbbc not");
}
