#!/usr/bin/perl
# The environment that OpenSSL's libcrypto reads, found in its source, and the
# change that keeps every read of it out of the hand-outs' library.
#   list SOURCE   prints each read, FILE:LINE: CALL, then a line "variables:"
#                 and each variable a read names (resolved through the
#                 source's #defines and one-line getters), one a line
#   patch SOURCE  turns every read into "none there" (NULL, or 0 for Windows'
#                 GetEnvironmentVariable), then fails, naming each, on any
#                 mention of the environment that is still left: a read of a
#                 kind this change does not know stops the build
# Reads are looked for in what libcrypto is built from: crypto/, providers/
# and include/.
use strict;
use warnings;
use File::Find;

my ($mode, $source) = @ARGV;
die "usage: openssl_environment.pl list|patch SOURCE\n"
  unless defined $source && ($mode eq 'list' || $mode eq 'patch') && -d "$source/crypto";

# The reads this change knows: the C library's, OpenSSL's own wrappers, and
# Windows' wide-character ones.
my $reader = qr/(?:secure_getenv|ossl_safe_getenv|ossl_getenv|_wgetenv|getenv)/;
my $windows = qr/GetEnvironmentVariable[AW]?/;
# Any other mention of the environment, looked for once the known reads are gone.
my $mention = qr/\b\w*(?:getenv|dupenv|GetEnvironment)\w*\b|\b_{0,2}w?environ\b/;
# A parenthesised argument list, nested parentheses included.
my $args;
$args = qr/\((?:[^()]++|(??{$args}))*\)/;

my @files;
find({wanted => sub { push @files, $File::Find::name if /\.[ch]$/ && -f }, no_chdir => 1},
  map { "$source/$_" } grep { -d "$source/$_" } qw(crypto providers include));
@files = sort @files;

sub slurp { open my $in, '<', $_[0] or die "$_[0]: $!\n"; local $/; return <$in>; }
sub line_of { my ($text, $at) = @_; return 1 + (substr($text, 0, $at) =~ tr/\n//); }
sub relative { my $file = shift; $file =~ s{^\Q$source\E/}{}; return $file; }

# Comments and string literals blanked out, each character kept in its place,
# so that a mention in them is no read and offsets stay those of the file.
sub code_only {
  my $text = shift;
  $text =~ s{(/\*.*?\*/|//[^\n]*|"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')}
            {my $m = $1; $m =~ s/[^\n]/ /g; $m}gse;
  return $text;
}

# A call of a known reader, not its definition or declaration (a name right
# after '*' or a type is being declared).
sub calls {
  my ($text) = @_;
  my $code = code_only($text);
  my @found;
  while ($code =~ /(?<![\w*])($reader|$windows)\s*($args)/g) {
    my ($name, $start, $end) = ($1, $-[0], $+[0]);
    my $before = substr($code, 0, $start);
    next if $before =~ /(?:\bchar|\*|\bDWORD|\bdefine)\s*$/;
    push @found, [$start, $end, $name];
  }
  return @found;
}

if ($mode eq 'list') {
  my (%defines, %getters, %names);
  my @reads;
  for my $file (@files) {
    my $text = slurp($file);
    $defines{$1} = $2 while $text =~ /^\s*#\s*define\s+(\w+)\s+L?"([^"]*)"/mg;
    $getters{$1} = $2 while $text =~ /\b(\w+)\s*\(\s*void\s*\)\s*\{\s*return\s*\(?\s*(\w+)\s*\)?\s*;\s*\}/g;
    for my $call (calls($text)) {
      my ($start, $end) = @$call;
      my $expr = substr($text, $start, $end - $start);
      $expr =~ s/\s+/ /g;
      push @reads, relative($file) . ':' . line_of($text, $start) . ": $expr";
      my $inside = $expr =~ s/^[^(]*\(//r;
      $names{$1} = 1 while $inside =~ /L?"([^"]+)"/g;
      push @{$names{' words'}}, $1 while $inside =~ /\b([A-Za-z_]\w*)\b/g;
    }
  }
  print "$_\n" for @reads;
  my %variables = map { $_ => 1 } grep { $_ ne ' words' } keys %names;
  for my $word (@{$names{' words'} // []}) {
    my $value = $defines{$word} // (exists $getters{$word} ? $defines{$getters{$word}} : undef);
    $variables{$value} = 1 if defined $value && $value =~ /^[A-Za-z_]\w*$/;
  }
  print "variables:\n";
  print "$_\n" for sort keys %variables;
  exit 0;
}

my @left;
for my $file (@files) {
  my $text = slurp($file);
  my @found = calls($text);
  if (@found) {
    for my $call (reverse @found) {
      my ($start, $end, $name) = @$call;
      substr($text, $start, $end - $start) = $name =~ $windows ? '0' : 'NULL';
    }
    open my $out, '>', $file or die "$file: $!\n";
    print $out $text;
    close $out;
  }
  my $code = code_only($text);
  while ($code =~ /$mention/g) {
    my ($word, $at) = ($&, $-[0]);
    my $line = (split /\n/, $code, -1)[line_of($code, $at) - 1];
    # What remains of the known readers once no call is left: their own
    # definitions and declarations, and #defines of one as another.
    next if $word =~ /^(?:$reader|$windows)$/ && $line =~ /(?:^\s*#\s*define\b|\*\s*\Q$word\E\s*\()/;
    push @left, relative($file) . ':' . line_of($code, $at) . ": $word";
  }
}
if (@left) {
  print STDERR "openssl_environment.pl: libcrypto still reads the environment here: $_\n" for @left;
  print STDERR "openssl_environment.pl: teach cmake/openssl_environment.pl this kind of read\n";
  exit 1;
}
