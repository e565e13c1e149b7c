#!/usr/bin/env perl
# Colours written as numbers outside the palette: Color::white(...), Color::black(...),
# Color::clear(), Color::rgb255(...), PaletteColor::hex(...), and a Color or PaletteColor made
# from numbers (`Color{1, 1, 1, 0.4}`, `PaletteColor(...)`, `const Color ink{...}`). The
# palette (kit/style/Palette.hpp) names the program's colours; a screen uses those names.
# Reads the tree's file list (paths from the root, one a line) on stdin, run from the root.
# Prints
#   path:line: <what> is a colour written as numbers
# for each, except in the files the allow file lists (`path count`, `#` comments), each of
# which may keep up to its count; an entry whose file has fewer now is reported, so the list
# only shrinks. Left out: kit/style (the palette's home), ui/ and the benchmarks of ui (the
# drawing layer the palette stands on, which cannot see it), and tests, whose colours are the
# values they check. `//` comments are not read.
# Usage: ... | perl lint-colours.pl [allow file]
use strict;
use warnings;

my ($allowFile) = @ARGV;

my $literal = qr/
    \b(?:ui::)?Color::(?:white|black|rgb255|clear)\s*\(
  | \bPaletteColor::hex\s*\(
  | \b(?:Palette)?Color\s*[({]\s*[-+.\d]
  | \b(?:Palette)?Color\s+[A-Za-z_]\w*\s*[({]\s*[-+.\d]
/x;

sub leftOut {
  my ($path) = @_;
  return $path =~ m{^kit/style/|^ui/|^bench/ui_|(?:^|/)tests/};
}

my @files = grep { /\.(?:cpp|cc|hpp|h)$/ && -f $_ && !leftOut($_) } map { chomp; $_ } <STDIN>;

my %hits;  # path -> list of "path:line: what"
for my $path (@files) {
  open(my $in, '<', $path) or next;
  while (my $line = <$in>) {
    $line =~ s{//.*}{}s;
    while ($line =~ /($literal)/g) {
      (my $what = $1) =~ s/\s+$//;
      push @{$hits{$path}}, "$path:$.: $what is a colour written as numbers";
    }
  }
  close $in;
}

my %allowed;  # path -> [count, line of the allow file]
if (defined $allowFile) {
  open(my $in, '<', $allowFile) or die "lint-colours: cannot read $allowFile: $!\n";
  while (my $line = <$in>) {
    $line =~ s/#.*//s;
    next unless $line =~ /\S/;
    my ($path, $count) = split ' ', $line;
    die "lint-colours: $allowFile:$.: an entry is a path and a count\n" unless defined $count && $count =~ /^\d+$/;
    $allowed{$path} = [$count, $.];
  }
  close $in;
}

my @report;
for my $path (sort keys %hits) {
  my $found = scalar @{$hits{$path}};
  next if exists $allowed{$path} && $found <= $allowed{$path}[0];
  push @report, @{$hits{$path}};
  push @report, "$path: $found colours written as numbers, where $allowFile takes $allowed{$path}[0]"
    if exists $allowed{$path};
}
for my $path (sort keys %allowed) {
  my ($count, $at) = @{$allowed{$path}};
  my $found = exists $hits{$path} ? scalar @{$hits{$path}} : 0;
  next unless $found < $count;
  push @report, $found
    ? "$allowFile:$at: $path has $found colours written as numbers now: lower its count to $found"
    : "$allowFile:$at: $path has no colour written as numbers now: take it off the list";
}
print "$_\n" for @report;
