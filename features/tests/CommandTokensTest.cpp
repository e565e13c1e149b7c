// The command well's tokenizer: programs per line, quoted words, flags and here-documents.
#include <gtest/gtest.h>

#include <cstdint>

#include "features/agents/CommandTokens.hpp"

namespace halvo {
namespace {

using CommandWell::Token;
using K = Token::Kind;

// One-letter makers keep the expected token lists short enough to read beside the command. The
// text is the exact slice of the command, so a quoted word is written with its quotes, as in S("'c
// d'").
Token P(std::string t) { return {K::program, std::move(t)}; }
Token A(std::string t) { return {K::argument, std::move(t)}; }
Token F(std::string t) { return {K::flag, std::move(t)}; }
Token S(std::string t) { return {K::string, std::move(t)}; }
// The default is a single blank, the usual gap between two words. A run of blanks is one token and
// not several, so two leading spaces are written W("  ").
Token W(std::string t = " ") { return {K::space, std::move(t)}; }
// A line break is told by its kind and carries no text, so whoever rebuilds the command must
// supply the line feed.
Token N() { return {K::newline, {}}; }

// Joins the tokens back into the command they came from. Newline tokens have empty text, so their
// line feed is put in by kind; without that, "ls\n" would come back as "ls" and the check would
// fail.
std::string spelled(const std::vector<Token>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += t.kind == K::newline ? std::string("\n") : t.text;
  return out;
}

struct TokensCase {
  const char* name;
  std::string command;
  std::vector<Token> tokens;
};

// Rows compare the whole token list, blanks included. The here-document rows tell the body's end
// by the kind of the word after it: with <<-EOF the line "\tEOF" closes the body and ls is a
// program again, while with <<EOF the tab keeps that line in the body and ls is still a string.
TEST(CommandTokens, TheGrammarTable) {
  const std::vector<TokensCase> cases{
      {"empty", "", {}},
      {"flags and arguments", "ls -la ~/src", {P("ls"), W(), F("-la"), W(), A("~/src")}},
      {"leading blanks", "  ls", {W("  "), P("ls")}},
      {"blanks only", " \t ", {W(" \t ")}},
      {"quoted words", "echo \"a b\" 'c d'", {P("echo"), W(), S("\"a b\""), W(), S("'c d'")}},
      {"an unterminated quote reaches the next blank", "echo \"unterminated text",
       {P("echo"), W(), S("\"unterminated"), W(), A("text")}},
      {"a closing quote ends the word", "echo \"x\"y", {P("echo"), W(), S("\"x\""), A("y")}},
      {"a quote inside a word is plain", "a\"b c\"", {P("a\"b"), W(), A("c\"")}},
      {"only the first word of a line is a program", "git add . && git commit -m \"fix\"",
       {P("git"), W(), A("add"), W(), A("."), W(), A("&&"), W(), A("git"), W(), A("commit"), W(), F("-m"), W(), S("\"fix\"")}},
      {"a word after a pipe stays an argument", "cd a; ls | wc -l",
       {P("cd"), W(), A("a;"), W(), A("ls"), W(), A("|"), W(), A("wc"), W(), F("-l")}},
      {"backslashes escape nothing", "a\\ b", {P("a\\"), W(), A("b")}},
      {"here-document", "cat <<EOF\nhello\nEOF\nls",
       {P("cat"), W(), A("<<EOF"), N(), S("hello"), N(), S("EOF"), N(), P("ls")}},
      {"quoted delimiter after the operator", "cat << 'END'\nx\nEND\nls",
       {P("cat"), W(), A("<<"), W(), S("'END'"), N(), S("x"), N(), S("END"), N(), P("ls")}},
      {"tab stripping ends the body", "cat <<-EOF\n\tEOF\nls", {P("cat"), W(), A("<<-EOF"), N(), S("\tEOF"), N(), P("ls")}},
      {"a delimiter with a combining mark", "cat <<EOFe\u0301\nx\nEOFe\u0301\nls",
       {P("cat"), W(), A("<<EOFe\u0301"), N(), S("x"), N(), S("EOFe\u0301"), N(), P("ls")}},
      {"without stripping a tabbed delimiter does not end it", "cat <<EOF\n\tEOF\nls",
       {P("cat"), W(), A("<<EOF"), N(), S("\tEOF"), N(), S("ls")}},
      {"a here-string sets nothing", "cat <<<word\nls", {P("cat"), W(), A("<<<word"), N(), P("ls")}},
      {"a marker with punctuation sets nothing", "cat <<EOF;\nls", {P("cat"), W(), A("<<EOF;"), N(), P("ls")}},
      {"the operator does not carry over a line", "cat <<\nls", {P("cat"), W(), A("<<"), N(), P("ls")}},
      {"empty body lines give no token", "cat <<EOF\n\nx", {P("cat"), W(), A("<<EOF"), N(), N(), S("x")}},
      {"a trailing line break", "ls\n", {P("ls"), N()}},
      {"carriage return and line feed stay in one line", "ls\r\nwc", {P("ls\r\nwc")}},
      {"a prepended sign holds the blank after it", "echo \u0600 x", {P("echo"), W(), A("\u0600 x")}},
      {"a prepended sign holds the quote after it", "echo \"a\u0600\" b\" c", {P("echo"), W(), S("\"a\u0600\" b\""), W(), A("c")}},
  };
  for (const auto& c : cases) {
    const auto got = CommandWell::tokens(c.command);
    // Kinds and texts must both match, so a word split at the right place but given the wrong kind
    // fails too.
    EXPECT_EQ(got, c.tokens) << c.name;
    // This holds whatever the row expects: no character may be lost, added or moved. It would also
    // catch a row whose expected tokens had themselves left out a blank.
    EXPECT_EQ(spelled(got), c.command) << c.name << ": the tokens spell the command";
  }
}

// The pair holds the delimiter without its quotes and whether leading tabs are stripped, which the
// dash in <<- turns on. R() is the empty optional: the word sets no here-document.
TEST(CommandTokens, HeredocMarkers) {
  using R = std::optional<std::pair<std::string, bool>>;
  EXPECT_EQ(CommandWell::heredocMarker("<<EOF"), R({"EOF", false}));
  EXPECT_EQ(CommandWell::heredocMarker("<<-'END'"), R({"END", true}));
  EXPECT_EQ(CommandWell::heredocMarker("<<\"ÉTÉ_2\""), R({"ÉTÉ_2", false}));
  EXPECT_EQ(CommandWell::heredocMarker("<<"), R());
  EXPECT_EQ(CommandWell::heredocMarker("<<''"), R());
  EXPECT_EQ(CommandWell::heredocMarker("<<EOF)"), R());
  // The operator must stand at the start of the word; text before it makes the word no marker.
  EXPECT_EQ(CommandWell::heredocMarker("x<<EOF"), R());
}

// maxSplits limits the cuts and not the words: "a b c d" with 2 is cut twice and gives three
// pieces, the last keeping its blank as "c d". In "a  b c" the second cut falls between the two
// blanks; its empty piece is dropped or kept by omitEmpty, and "b c" is left whole either way.
TEST(CommandTokens, CommandWordsForTheChip) {
  struct Case {
    std::string text;
    std::int64_t maxSplits;
    bool omitEmpty;
    std::vector<std::string> words;
  } cases[] = {
      {"", 5, false, {""}},
      {"a b c d", 2, true, {"a", "b", "c d"}},
      {"a\tb\nc", 9, false, {"a", "b", "c"}},
      // A separator whose empty piece is left out is still one of the splits.
      {"  a b", 1, true, {" a b"}},
      {"a  b c", 2, true, {"a", "b c"}},
      {"a  b c", 2, false, {"a", "", "b c"}},
      {"a b", 0, true, {"a b"}},
      // Whole characters: CR LF is one character and no line feed; a space with a mark on
      // it is no separator.
      {"git\r\npush", 9, true, {"git\r\npush"}},
      {"a \u0301b c", 9, true, {"a \u0301b", "c"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(commandWords(c.text, c.maxSplits, c.omitEmpty), c.words)
        << "\"" << c.text << "\" " << c.maxSplits << (c.omitEmpty ? " omitting" : " keeping");
  // The chip's call: no limit, empty pieces left out.
  EXPECT_EQ(commandWords("  git   push origin "), (std::vector<std::string>{"git", "push", "origin"}));
  // With empty pieces kept, the empty text gives one empty word, as the table's first row shows.
  // The defaults leave that piece out, so a caller must be ready for an empty list.
  EXPECT_TRUE(commandWords("").empty());
}

}  // namespace
}  // namespace halvo
