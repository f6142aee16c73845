#!/usr/bin/perl
# Replaces the version information of a PE file (an .exe) in place with the one
# in a compiled resource file (windres -O res):
#   pe-version.pl FILE.exe VERSION.res
# The new VS_VERSIONINFO is written where the old one is, and its size entry
# updated; it must not be longer than the old one (the rest of the file stays
# where it is, appended data too). An NSIS installer or uninstaller checks a
# CRC-32 of itself from byte 512 (past the PE headers that signing changes) to
# the end of its data: that CRC is made anew. Nothing is written on any failure.
# Core Perl only; run before the file is signed.
use strict;
use warnings;
use Compress::Zlib qw(crc32);

my ($exe, $res) = @ARGV;
die "usage: $0 FILE.exe VERSION.res\n" unless defined $res;
sub slurp { my ($f) = @_; open(my $h, '<:raw', $f) or die "$f: $!\n"; local $/; my $d = <$h>; close $h; $d }
my $pe = slurp($exe);
my $rc = slurp($res);

# The RT_VERSION (16) entry of the .res file: 32-bit sizes, then the type and
# name (an ordinal 0xFFFF nnnn or a string), aligned to 4, then the data.
my $blob;
for (my $at = 0; $at + 8 <= length $rc;) {
    my ($data_size, $header_size) = unpack('V V', substr($rc, $at, 8));
    my ($flag, $type) = unpack('v v', substr($rc, $at + 8, 4));
    if ($flag == 0xFFFF && $type == 16) { $blob = substr($rc, $at + $header_size, $data_size); last }
    $at += ($header_size + $data_size + 3) & ~3;
}
die "$res: no version resource\n" unless defined $blob;

sub u16 { unpack('v', substr($pe, $_[0], 2)) }
sub u32 { unpack('V', substr($pe, $_[0], 4)) }
die "$exe: not a PE file\n" unless substr($pe, 0, 2) eq 'MZ';
my $nt = u32(0x3C);
die "$exe: not a PE file\n" unless substr($pe, $nt, 4) eq "PE\0\0";
my $sections = u16($nt + 6);
my $optional_size = u16($nt + 20);
my $optional = $nt + 24;
my $magic = u16($optional);
my $directories = $optional + ($magic == 0x20B ? 112 : 96);
my $resource_rva = u32($directories + 2 * 8);
die "$exe: no resources\n" unless $resource_rva;
my @section;
my $table = $optional + $optional_size;
for my $i (0 .. $sections - 1) {
    my $s = $table + 40 * $i;
    push @section, { rva => u32($s + 12), size => u32($s + 16), raw => u32($s + 20), vsize => u32($s + 8) };
}
sub offset_of {
    my ($rva) = @_;
    for my $s (@section) {
        my $span = $s->{vsize} > $s->{size} ? $s->{vsize} : $s->{size};
        return $s->{raw} + $rva - $s->{rva} if $rva >= $s->{rva} && $rva < $s->{rva} + $span;
    }
    die sprintf("%s: RVA %#x is in no section\n", $exe, $rva);
}
my $root = offset_of($resource_rva);

# The first entry of a resource directory with this ordinal id (any, if undef).
sub entry {
    my ($dir, $id) = @_;
    my $count = u16($dir + 12) + u16($dir + 14);
    for my $i (0 .. $count - 1) {
        my $e = $dir + 16 + 8 * $i;
        my ($name, $target) = (u32($e), u32($e + 4));
        next if defined $id && (($name & 0x80000000) || $name != $id);
        return $target;
    }
    return undef;
}
my $types = entry($root, 16) // die "$exe: no version information\n";
die "$exe: malformed resources\n" unless $types & 0x80000000;
my $names = entry($root + ($types & 0x7FFFFFFF), undef) // die "$exe: malformed resources\n";
my $languages = entry($root + ($names & 0x7FFFFFFF), undef) // die "$exe: malformed resources\n";
die "$exe: malformed resources\n" if $languages & 0x80000000;
my $data_entry = $root + $languages;
my ($data_rva, $old_size) = (u32($data_entry), u32($data_entry + 4));
my $data = offset_of($data_rva);
die sprintf("%s: the new version information (%d bytes) is longer than the old (%d)\n", $exe, length $blob, $old_size)
    if length $blob > $old_size;

substr($pe, $data, $old_size) = $blob . ("\0" x ($old_size - length $blob));
substr($pe, $data_entry + 4, 4) = pack('V', length $blob);

# NSIS's first header sits at a multiple of 512 bytes: flags, 0xDEADBEEF,
# "NullsoftInst", the header's length, then the length of all that follows it,
# whose last 4 bytes are the CRC (none when the flags say FH_FLAGS_NO_CRC, 4).
for (my $at = 512; $at + 28 <= length $pe; $at += 512) {
    my ($flags, $signature, $magic, undef, $length) = unpack('V V a12 V V', substr($pe, $at, 28));
    next unless $signature == 0xDEADBEEF && $magic eq 'NullsoftInst';
    last if $flags & 4;
    my $crc_at = $at + $length - 4;
    die "$exe: NSIS data past the end of the file\n" if $crc_at + 4 > length $pe;
    substr($pe, $crc_at, 4) = pack('V', crc32(substr($pe, 512, $crc_at - 512)));
    last;
}
my $temporary = "$exe.version.$$";
open(my $out, '>:raw', $temporary) or die "$temporary: $!\n";
print $out $pe or die "$temporary: $!\n";
close $out or die "$temporary: $!\n";
chmod((stat $exe)[2] & 07777, $temporary) or die "$temporary: $!\n";
rename $temporary, $exe or die "$exe: $!\n";
