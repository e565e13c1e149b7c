#!/usr/bin/env perl
# Settings are read one way: through Settings::read and its kin (settingkeys/SettingRead.hpp)
# or the settings store, never by asking the user defaults for a key's value by hand. Reads the
# tree's file list (paths from the root, one a line) on stdin, run from the root, and prints
#   path:line: reads the user defaults by hand
# for each such read in a source file outside the defaults themselves (platform/), the typed
# read (settingkeys/), the store (settings/store/), tests, fuzz targets and benchmarks. The
# allow file names the files that still do, one a line as `path count` (`#` comments): a file
# may keep that many and no more; one with fewer is told to lower its count, so the list only
# shrinks. Usage: ... | perl lint-setting-reads.pl [allow file]
use strict;
use warnings;

my $allowFile = shift @ARGV;
my $typed = qr/(?:\.|->)(?:bool|integer|double|string|data|date|array|stringArray|dictionary)ForKey\(/;
my $object = qr/[Dd]efaults\w*(?:\(\))?(?:\.|->)object\(/;

sub exempt {
  my ($path) = @_;
  return 1 if $path !~ /\.(?:cpp|hpp|cc)$/;
  return 1 if $path =~ m{(?:^|/)(?:tests|fuzz)/};
  return 1 if $path =~ m{^(?:platform|settingkeys|settings/store|bench)/};
  return 0;
}

my %reads;  # path => [ "path:line: ..." ]
while (my $path = <STDIN>) {
  chomp $path;
  next if $path eq '' || exempt($path) || !-f $path;
  open(my $in, '<', $path) or next;
  my $line = 0;
  while (my $text = <$in>) {
    $line++;
    $text =~ s{//.*}{};
    my $count = () = $text =~ /$typed|$object/g;
    push @{ $reads{$path} }, "$path:$line: reads the user defaults by hand" for 1 .. $count;
  }
  close $in;
}

my %allowed;  # path => [count, line of the allow file]
if (defined $allowFile) {
  open(my $in, '<', $allowFile) or die "lint-setting-reads: cannot read $allowFile\n";
  my $number = 0;
  while (my $text = <$in>) {
    $number++;
    $text =~ s/#.*//;
    $text =~ s/^\s+|\s+$//g;
    next if $text eq '';
    my ($path, $count) = $text =~ /^(\S+)\s+(\d+)$/;
    die "$allowFile:$number: write `path count`\n" unless defined $count;
    $allowed{$path} = [$count, $number];
  }
  close $in;
}

for my $path (sort keys %reads) {
  my $found = scalar @{ $reads{$path} };
  my $may = $allowed{$path} ? $allowed{$path}[0] : 0;
  next if $found <= $may;
  if ($may > 0) {
    print "$path: $found hand reads where the allow list keeps $may\n";
  }
  print "$_\n" for @{ $reads{$path} };
}
for my $path (sort { $allowed{$a}[1] <=> $allowed{$b}[1] } keys %allowed) {
  my ($may, $number) = @{ $allowed{$path} };
  my $found = $reads{$path} ? scalar @{ $reads{$path} } : 0;
  next if $found >= $may;
  if ($found == 0) {
    print "$allowFile:$number: $path reads no setting by hand now: take it off the list\n";
  } else {
    print "$allowFile:$number: $path has $found hand reads now: lower its count to $found\n";
  }
}
