#!/usr/bin/env perl
# A library's files include only headers of its own library or of libraries its link list
# reaches. Reads the tree's file list (paths from the root, one a line) on stdin, run from the
# root; the link lists come from the CMake files in it. Prints
#   path:line: <target> includes <header> of <owner>, which it does not link
# for each such include, except in the paths the allow file names (one a line, `#` comments),
# and each allowed path that no longer has one. Usage: ... | perl lint-includes.pl [allow file]
use strict;
use warnings;

my $allowFile = shift @ARGV;
my %listed;
while (my $line = <STDIN>) {
  chomp $line;
  $listed{$line} = 1 if $line ne '' && -f $line;
}
my @files = sort keys %listed;

sub slurp {
  my ($path) = @_;
  open(my $in, '<', $path) or return '';
  local $/;
  my $text = <$in>;
  close $in;
  return $text;
}

sub dirOf { my ($p) = @_; return $p =~ m{^(.*)/[^/]*$} ? $1 : ''; }
sub under { my ($dir, $rel) = @_; return $dir eq '' ? $rel : "$dir/$rel"; }

sub normal {
  my ($path) = @_;
  my @parts;
  for my $part (split m{/+}, $path) {
    next if $part eq '.' || $part eq '';
    if ($part eq '..') { pop @parts; next; }
    push @parts, $part;
  }
  return join('/', @parts);
}

# CMake's command syntax: name(arguments), with quoted, bracket and unquoted arguments,
# nested parentheses and # comments.
sub cmakeCommands {
  my ($text) = @_;
  my @commands;
  pos($text) = 0;
  while (pos($text) < length $text) {
    next if $text =~ /\G\s+/gc || $text =~ /\G#\[(=*)\[.*?\]\1\]/gcs || $text =~ /\G#[^\n]*/gc;
    if ($text =~ /\G([A-Za-z_][A-Za-z0-9_]*)[ \t]*\(/gc) {
      my $name = lc $1;
      my @args;
      my $depth = 1;
      while ($depth > 0 && pos($text) < length $text) {
        if ($text =~ /\G\s+/gc || $text =~ /\G#\[(=*)\[.*?\]\1\]/gcs || $text =~ /\G#[^\n]*/gc) {
        } elsif ($text =~ /\G\(/gc) {
          $depth++;
        } elsif ($text =~ /\G\)/gc) {
          $depth--;
        } elsif ($text =~ /\G"((?:[^"\\]|\\.)*)"/gcs) {
          push @args, $1;
        } elsif ($text =~ /\G\[(=*)\[(.*?)\]\1\]/gcs) {
          push @args, $2;
        } elsif ($text =~ /\G((?:[^\s()#"\\]|\\.)+)/gcs) {
          push @args, $1;
        } else {
          pos($text) = pos($text) + 1;
        }
      }
      push @commands, [$name, \@args];
    } else {
      pos($text) = pos($text) + 1;
    }
  }
  return @commands;
}

my %deps;       # target => {target it links => 1}
my %compiles;   # source => {target compiling it => 1}
my %homeOfTarget;  # target => {home of a source it compiles => 1}
my %libraryDir;    # folder of a halvo_library => library name (halvo_<name>)
my %cmakeDir;      # every folder holding a CMakeLists.txt

my @cmakeFiles = grep { m{(^|/)CMakeLists\.txt$} || m{\.cmake$} } @files;
for my $file (@cmakeFiles) {
  my $dir = dirOf($file);
  $cmakeDir{$dir} = 1 if $file =~ m{(^|/)CMakeLists\.txt$};
}

# A literal source path of a command, from the root; undef for anything built from variables.
sub sourcePath {
  my ($dir, $arg) = @_;
  $arg =~ s{^\$\{(?:CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR)\}/}{/};
  $arg =~ s{^\$\{(?:CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)\}/}{};
  return undef if $arg =~ /[\$<>;]/ || $arg !~ /\.(?:cpp|cc|c|hpp|h)$/;
  return $arg =~ s{^/}{}r if $arg =~ m{^/};
  return normal(under($dir, $arg));
}

sub isTargetName { my ($n) = @_; return $n =~ /^[A-Za-z0-9_.+-]+$/; }

for my $file (@cmakeFiles) {
  my $dir = dirOf($file);
  for my $command (cmakeCommands(slurp($file))) {
    my ($name, $args) = @$command;
    my @args = @$args;
    if ($name eq 'halvo_library' && @args && isTargetName($args[0])) {
      my $library = "halvo_$args[0]";
      $libraryDir{$dir} = $library;
      my $tests = "${library}_tests";
      $deps{$library} //= {};
      $deps{$tests}{$library} = 1;
      $deps{"fuzz_$args[0]_*"}{$library} = 1;
      my $into;
      for my $arg (@args[1 .. $#args]) {
        if ($arg =~ /^(?:DEPS|TEST_DEPS|TEST_SHARDS|TEST_PROCESSORS|TEST_COST|SLOW_TESTS)$/) {
          $into = $arg eq 'DEPS' ? $library : $arg eq 'TEST_DEPS' ? $tests : undef;
        } elsif (defined $into && $arg =~ /^halvo[_-]/ && isTargetName($arg)) {
          $deps{$into}{$arg} = 1;
        }
      }
    } elsif ($name eq 'target_link_libraries' && @args && isTargetName($args[0])) {
      my $target = shift @args;
      $deps{$target}{$_} = 1 for grep { /^halvo[_-]/ && isTargetName($_) } @args;
    } elsif (($name eq 'add_executable' || $name eq 'add_library' || $name eq 'target_sources')
             && @args && isTargetName($args[0])) {
      my $target = shift @args;
      $deps{$target} //= {};
      for my $arg (@args) {
        my $source = sourcePath($dir, $arg);
        $compiles{$source}{$target} = 1 if defined $source;
      }
    }
  }
}

# bench/CMakeLists.txt makes its targets in a loop: bench_<folder>_<what> builds
# bench/<folder>_<what>.cpp with bench/bench_main.cc and links halvo_<folder>; drop_files_run
# compiles the drop, vault and platform sources it needs itself instead of linking them.
if (grep { $_ eq 'bench/CMakeLists.txt' } @cmakeFiles) {
  for my $source (grep { m{^bench/[^/]+\.cpp$} } @files) {
    my ($name, $folder) = $source =~ m{^bench/(([^_/]+)[^/]*)\.cpp$} or next;
    $compiles{$source}{"bench_$name"} = 1;
    $compiles{'bench/bench_main.cc'}{"bench_$name"} = 1;
    $deps{"bench_$name"}{"halvo_$folder"} = 1;
  }
  $deps{drop_files_run}{$_} = 1 for qw(halvo_drop halvo_vault halvo_platform);
}

# The nearest folder above a file that holds a CMakeLists.txt, the root left out.
sub cmakeFolder {
  my ($path) = @_;
  my $dir = dirOf($path);
  while ($dir ne '') {
    return $dir if $cmakeDir{$dir};
    $dir = dirOf($dir);
  }
  return undef;
}

# The library (or its tests or fuzz targets) whose folder holds the file; undef outside them.
my %homeCache;
sub home {
  my ($path) = @_;
  return $homeCache{$path} if exists $homeCache{$path};
  my $home;
  my $dir = cmakeFolder($path);
  if (defined $dir && defined $libraryDir{$dir}) {
    my $library = $libraryDir{$dir};
    my $rest = substr($path, length($dir) + 1);
    if ($rest =~ m{^tests/}) {
      $home = "${library}_tests";
    } elsif ($rest =~ m{^fuzz/}) {
      $home = 'fuzz_' . ($library =~ s/^halvo_//r) . '_*';
    } else {
      $home = $library;
    }
  }
  return $homeCache{$path} = $home;
}

my @checked = grep { /\.(?:cpp|cc|hpp|h)$/ } @files;
# What compiles each file: the targets that name it, and its library's (or tests') glob,
# which takes every .cpp but main.cpp below the library's folder, every .cpp in tests/ and
# fuzz/*_fuzz.cc. A file nothing names is taken as its folder's library's.
my %targetsOf;
my %testSide;  # tests, fuzz targets, benches and harnesses built from test sources
for my $path (@checked) {
  my $home = home($path);
  my %targets = %{ $compiles{$path} // {} };
  my $globbed = defined $home && $path =~ /\.cpp$|_fuzz\.cc$/ && !($path =~ m{(^|/)main\.cpp$} && $home !~ /_tests$/);
  $targets{$home} = 1 if defined $home && ($path !~ /\.(?:cpp|cc)$/ || $globbed || !%targets);
  $targetsOf{$path} = [sort keys %targets];
  # A target that compiles another's source (a stand-in, a harness) may include its headers.
  if ($globbed) {
    $homeOfTarget{$_}{$home} = 1 for keys %targets;
  }
  if ($path =~ m{(^|/)(?:tests|fuzz|bench)/} && $path =~ /\.(?:cpp|cc)$/) {
    $testSide{$_} = 1 for keys %targets;
  }
}

# What a target may include from: itself, what its link list reaches, and the folders of the
# sources it shares.
my %reach;
sub reach {
  my ($target) = @_;
  return $reach{$target} if $reach{$target};
  my %seen = ($target => 1, %{ $homeOfTarget{$target} // {} });
  my @todo = ($target);
  my %visited = ($target => 1);
  while (my $next = shift @todo) {
    for my $dep (keys %{ $deps{$next} // {} }) {
      $seen{$dep} = 1;
      push @todo, $dep unless $visited{$dep}++;
    }
  }
  return $reach{$target} = \%seen;
}


# Includes of each file, as [line, header from the root].
my %includes;
for my $path (@checked) {
  my $line = 0;
  my @found;
  for my $text (split /\n/, slurp($path)) {
    $line++;
    next unless $text =~ /^\s*#\s*include\s*"([^"]+)"/;
    my $header = $1;
    my $beside = normal(under(dirOf($path), $header));
    if ($listed{$header}) {
      push @found, [$line, $header];
    } elsif ($listed{$beside}) {
      push @found, [$line, $beside];
    }
  }
  $includes{$path} = \@found;
}

# A header outside every library takes the targets of the files that include it, and may be
# included only from its own folder.
my $grown = 1;
while ($grown) {
  $grown = 0;
  for my $path (@checked) {
    for my $include (@{ $includes{$path} }) {
      my $header = $include->[1];
      next if defined home($header);
      my %have = map { $_ => 1 } @{ $targetsOf{$header} // [] };
      my @new = grep { !$have{$_} } @{ $targetsOf{$path} };
      next unless @new;
      $targetsOf{$header} = [sort(keys %have, @new)];
      $grown = 1;
    }
  }
}

# Test-side code may use the test helpers (headers in tests/) of every library it stands on.
sub testHelperReached {
  my ($target, $owner) = @_;
  return 0 unless $testSide{$target} && $owner =~ /^(.+)_tests$/;
  return reach($target)->{$1};
}

my %violations;
for my $path (@checked) {
  for my $include (@{ $includes{$path} }) {
    my ($line, $header) = @$include;
    my $owner = home($header);
    for my $target (@{ $targetsOf{$path} }) {
      if (!defined $owner) {
        next if dirOf($header) eq dirOf($path);
        push @{ $violations{$path} }, "$path:$line: $target includes $header, which no library holds";
      } elsif (!reach($target)->{$owner} && !testHelperReached($target, $owner)) {
        push @{ $violations{$path} }, "$path:$line: $target includes $header of $owner, which it does not link";
      }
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
for my $path (sort keys %violations) {
  next if $allowed{$path};
  print "$_\n" for @{ $violations{$path} };
}
for my $path (sort { $allowed{$a} <=> $allowed{$b} } keys %allowed) {
  print "$allowFile:$allowed{$path}: $path includes only what it links now: take it off the list\n"
    unless $violations{$path};
}
