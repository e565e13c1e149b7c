#!/usr/bin/env perl
# Functions and constants nothing names: a name declared in the tree's C and C++ sources
# (functions, their declarations, constants, enumerators, macros) that appears nowhere but
# where it is declared and defined. Reads the tree's file list (paths from the root, one a
# line) on stdin, run from the root; the declarations come from universal-ctags. Prints
#   path:line: <name> is named only where it is declared: remove it
# for each such name, except the names the allow file lists (one a line, `#` comments), and
# each allowed name that is named somewhere now. Comments do not name anything; string
# literals do (a name looked up at run time). Names are matched as words, so an overload or a
# namesake elsewhere keeps a name alive: the check misses some dead code, never reports live.
# Usage: ... | perl lint-dead-names.pl [allow file] [--tests]
#   --tests  lists instead the names only tests name (to judge by hand; not a failure)
use strict;
use warnings;

my ($allowFile, $testsOnly);
for my $arg (@ARGV) {
  if ($arg eq '--tests') { $testsOnly = 1; } else { $allowFile = $arg; }
}

my @files = grep { /\.(?:cpp|cc|c|hpp|h)$/ && -f $_ } map { chomp; $_ } <STDIN>;

# Names the language or a library calls without the tree naming them.
my %hooks = map { $_ => 1 } (
  'main',
  # coroutines: the compiler calls the promise and awaiter members
  qw(get_return_object initial_suspend final_suspend return_value return_void yield_value
     unhandled_exception await_ready await_suspend await_resume await_transform),
  # range-for, structured bindings and std::hash
  qw(begin end get),
  # found by argument-dependent lookup: nlohmann::json, GoogleTest's printer, std::swap
  qw(to_json from_json PrintTo swap),
  # GoogleTest's per-suite fixture hooks and the fuzzer's entry points
  qw(SetUpTestSuite TearDownTestSuite LLVMFuzzerTestOneInput LLVMFuzzerInitialize),
);

sub slurp {
  my ($path) = @_;
  open(my $in, '<', $path) or return '';
  local $/;
  my $text = <$in>;
  close $in;
  return $text;
}

# Declarations: name, kind, path, line, properties, the line's text.
my @tags;
{
  my $list = join("\n", @files) . "\n";
  my $pid = open(my $ctags, '-|') // die "lint-dead-names: cannot start ctags: $!\n";
  if ($pid == 0) {
    open(my $feed, '|-', 'ctags', '-L', '-', '--languages=C++,C', '--map-C++=+.hpp',
         '--kinds-C++=fpvmd', '--kinds-C=fpvmd', '--fields-C++=+{properties}', '-x',
         '--_xformat=%N	%K	%F	%n	%{C++.properties}', '-f', '-')
      or die "lint-dead-names: universal-ctags is needed (scripts/packages.txt): $!\n";
    print $feed $list;
    close $feed or exit 1;
    exit 0;
  }
  while (my $line = <$ctags>) {
    chomp $line;
    my ($name, $kind, $path, $number, $properties) = split /\t/, $line, -1;
    next unless defined $number && $name =~ /^[A-Za-z_][A-Za-z0-9_]*$/;
    # Reserved names are the toolchain's (the sanitizers', feature macros); a "function"
    # in capitals is a macro's use (TEST_F) that ctags reads as a definition.
    next if $name =~ /^_[_A-Z]/ || ($kind =~ /^(?:function|prototype)$/ && $name =~ /^[A-Z][A-Z0-9_]+$/);
    push @tags, [$name, $kind, $path, $number, $properties // ''];
  }
  close $ctags or die "lint-dead-names: ctags failed\n";
}

my %lines;  # path => [its lines, comments blanked]
sub code {
  my ($path) = @_;
  return $lines{$path} if $lines{$path};
  my $text = slurp($path);
  # Blank comments, keeping strings (raw ones too) and each comment's line breaks.
  $text =~ s{
      ((?:u8|u|U|L)?R"([^(\s]*)\(.*?\)\2")
    | ([A-Za-z_]\w*)
    | ("(?:\\.|[^"\\\n])*")
    | (\d[\w.]*(?:'\w+)*)
    | ('(?:\\.|[^'\\\n])*')
    | (//[^\n]*)
    | (/\*.*?\*/)
  }{ defined $7 ? '' : defined $8 ? ("\n" x ($8 =~ tr/\n//)) : $& }gsex;
  return $lines{$path} = [split /\n/, $text, -1];
}

my %tagged;  # name => {path:line => 1}
my %skip;
for my $tag (@tags) {
  my ($name, $kind, $path, $number, $properties) = @$tag;
  if ($kind eq 'member' || $kind eq 'variable') {
    # Only constants: a data member or variable the code writes is not this check's.
    my $text = code($path)->[$number - 1] // '';
    next unless $text =~ /\b(?:constexpr|const)\b[^=;(]*\b\Q$name\E\b/ || $name =~ /^k[A-Z]/;
  }
  $skip{$name} = 1 if $properties =~ /\boverride\b/ || $hooks{$name};
  $tagged{$name}{"$path:$number"} = 1;
}

# Every word of every source, outside the lines that declare it.
my %named;       # name => 1 where named outside its declarations
my %namedInCode; # name => 1 where named outside tests
for my $path (@files) {
  my $test = $path =~ m{(^|/)(?:tests|fuzz|bench)/};
  my $number = 0;
  for my $text (@{ code($path) }) {
    $number++;
    my %seen;
    while ($text =~ /\b([A-Za-z_][A-Za-z0-9_]*)\b/g) {
      my $word = $1;
      next unless $tagged{$word};
      # The first mention on a declaring line is the declaration; any other names it.
      next if !$seen{$word}++ && $tagged{$word}{"$path:$number"};
      $named{$word} = 1;
      $namedInCode{$word} = 1 unless $test;
    }
  }
}

my %allowed;
if (defined $allowFile) {
  my $number = 0;
  for my $text (split /\n/, slurp($allowFile)) {
    $number++;
    $text =~ s/#.*//;
    $text =~ s/^\s+|\s+$//g;
    $allowed{$text} = $number if $text ne '';
  }
}

# Each name at its first declaration, headers first, by path and line.
my %first;
for my $name (keys %tagged) {
  my @places = map { [split /:(?=\d+$)/] } keys %{ $tagged{$name} };
  my $source = sub { $_[0] =~ /\.(?:cpp|cc|c)$/ ? 1 : 0 };
  my ($place) = sort { $source->($a->[0]) <=> $source->($b->[0]) || $a->[0] cmp $b->[0] || $a->[1] <=> $b->[1] } @places;
  $first{$name} = $place;
}
my $byPlace = sub {
  $first{$a}[0] cmp $first{$b}[0] || $first{$a}[1] <=> $first{$b}[1] || $a cmp $b
};
for my $name (sort $byPlace keys %tagged) {
  next if $skip{$name} || $allowed{$name};
  if ($testsOnly) {
    print "$first{$name}[0]:$first{$name}[1]: $name is named only by tests\n"
      if $named{$name} && !$namedInCode{$name};
  } elsif (!$named{$name}) {
    print "$first{$name}[0]:$first{$name}[1]: $name is named only where it is declared: remove it\n";
  }
}
exit 0 if $testsOnly;
for my $name (sort { $allowed{$a} <=> $allowed{$b} } keys %allowed) {
  if (!$tagged{$name}) {
    print "$allowFile:$allowed{$name}: $name is declared nowhere now: take it off the list\n";
  } elsif ($named{$name}) {
    print "$allowFile:$allowed{$name}: $name is named now: take it off the list\n";
  }
}
