#!/usr/bin/env perl
# ICU is platform/'s: the text module (UnicodeText, TextPattern), the locale's formats
# (LocaleFormat) and the calendar days (CalendarDays) wrap it, so that each rule has one home.
# Reads the tree's file list (paths from the root, one a line) on stdin, run from the root, and
# prints
#   path:line: names icu:: outside platform/
# for each C++ line outside platform/ that names ICU's namespace (a whole-line comment aside),
# except in the paths the allow file names (one a line, `#` comments), and each allowed path that
# no longer names it. Usage: ... | perl lint-icu.pl [allow file]
use strict;
use warnings;

my $allowFile = shift @ARGV;
my %hits;
while (my $path = <STDIN>) {
  chomp $path;
  next unless $path =~ /\.(cpp|hpp|cc)$/ && $path !~ m{^platform/} && -f $path;
  open(my $in, '<', $path) or die "lint-icu: cannot read $path: $!\n";
  while (my $line = <$in>) {
    next if $line =~ m{^\s*//};
    push @{ $hits{$path} }, "$path:$.: names icu:: outside platform/"
      if $line =~ /\bicu\s*::|\bnamespace\s+(?:\w+\s*=\s*)?icu\b/;
  }
  close $in;
}

my %allowed;
if (defined $allowFile) {
  open(my $in, '<', $allowFile) or die "lint-icu: cannot read $allowFile: $!\n";
  while (my $text = <$in>) {
    my $number = $.;
    $text =~ s/#.*//;
    $text =~ s/^\s+|\s+$//g;
    $allowed{$text} = $number if $text ne '';
  }
  close $in;
}
for my $path (sort keys %hits) {
  next if $allowed{$path};
  print "$_\n" for @{ $hits{$path} };
}
for my $path (sort { $allowed{$a} <=> $allowed{$b} } keys %allowed) {
  print "$allowFile:$allowed{$path}: $path names no icu:: now: take it off the list\n" unless $hits{$path};
}
