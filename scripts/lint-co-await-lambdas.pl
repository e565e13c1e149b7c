#!/usr/bin/env perl
# Lambdas built inside a co_await expression that capture by value: g++ 12 destroys such
# a temporary twice (a captured shared_ptr is released once too often). Prints
# file:line: [captures] for each; the lambda is to be named before the co_await.
use strict;
use warnings;
for my $file (@ARGV) {
  open(my $in, '<', $file) or next;
  local $/;
  my $text = <$in>;
  close $in;
  # Comments go, their line breaks stay, so line numbers hold.
  $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
  $text =~ s{//[^\n]*}{}g;
  while ($text =~ /\bco_await\b/g) {
    my $start = pos($text);
    # Up to the statement's end or the first body: a lambda's own body is not the expression.
    my $end = length($text);
    for my $stop (';', '{') {
      my $at = index($text, $stop, $start);
      $end = $at + 1 if $at >= 0 && $at + 1 < $end;
    }
    my $expr = substr($text, $start, $end - $start);
    while ($expr =~ /(?:^|[(,={])\s*\[([^\[\]]*)\]\s*(?:\(|\{|mutable)/g) {
      my @byValue = grep { $_ ne '' && $_ !~ /^&/ && $_ ne 'this' } map { s/^\s+|\s+$//gr } split /,/, $1;
      next unless @byValue;
      my $line = (substr($text, 0, $start) =~ tr/\n//) + 1;
      print "$file:$line: [$1]\n";
    }
  }
}
