#!/usr/bin/perl
# Decodes a raw VS_VERSIONINFO resource (wrestool -x --raw -t16) from stdin into
# tab-separated lines:
#   fixed      FileVersion|ProductVersion  a.b.c.d
#   fixed      FileType                    n
#   string     <table key>  <name>  <value, UTF-8>
#   translation <language hex> <code page hex>
# It reads the structure as Windows does (lengths, 32-bit alignment, UTF-16), so a
# value that only looks right in a hex dump does not pass. Core Perl only.
use strict;
use warnings;

binmode STDIN;
binmode STDOUT, ':utf8';
local $/;
my $data = <STDIN> // '';
die "versioninfo: empty resource\n" if length($data) < 6;

sub word { my ($at) = @_; die "versioninfo: truncated at $at\n" if $at + 2 > length($data); unpack('v', substr($data, $at, 2)) }
sub align { my ($at) = @_; ($at + 3) & ~3 }

# UTF-16LE up to a NUL (or to $end); returns the text and the offset after it.
sub utf16 {
    my ($at, $end) = @_;
    my @units;
    while ($at + 2 <= $end) {
        my $u = word($at);
        $at += 2;
        last if $u == 0;
        push @units, $u;
    }
    my $text = '';
    for (my $i = 0; $i < @units; $i++) {
        my $u = $units[$i];
        if ($u >= 0xD800 && $u <= 0xDBFF && $i + 1 < @units && $units[$i + 1] >= 0xDC00 && $units[$i + 1] <= 0xDFFF) {
            $u = 0x10000 + (($u - 0xD800) << 10) + ($units[++$i] - 0xDC00);
        }
        $text .= chr($u);
    }
    return ($text, $at);
}

# One node: wLength, wValueLength, wType, key, padding, value, padding, children.
sub node {
    my ($at) = @_;
    my ($length, $value_length, $type) = (word($at), word($at + 2), word($at + 4));
    my $end = $at + $length;
    die "versioninfo: node at $at runs past the end\n" if $length < 6 || $end > length($data);
    my ($key, $after_key) = utf16($at + 6, $end);
    my $value_at = align($after_key);
    my $value_bytes = $type == 1 ? 2 * $value_length : $value_length;
    my $children_at = align($value_at + $value_bytes);
    my @children;
    while ($children_at + 6 <= $end) {
        my $child = node($children_at);
        push @children, $child;
        $children_at = align($child->{end});
    }
    return { key => $key, type => $type, value_at => $value_at, value_bytes => $value_bytes,
             children => \@children, end => $end };
}

my $root = node(0);
die "versioninfo: the root is '$root->{key}', not VS_VERSION_INFO\n" unless $root->{key} eq 'VS_VERSION_INFO';
die "versioninfo: no VS_FIXEDFILEINFO\n" if $root->{value_bytes} < 52;
my @fixed = unpack('V13', substr($data, $root->{value_at}, 52));
die sprintf("versioninfo: bad VS_FIXEDFILEINFO signature %08x\n", $fixed[0]) unless $fixed[0] == 0xFEEF04BD;
my $dotted = sub { my ($ms, $ls) = @_; join('.', $ms >> 16, $ms & 0xFFFF, $ls >> 16, $ls & 0xFFFF) };
print "fixed\tFileVersion\t", $dotted->($fixed[2], $fixed[3]), "\n";
print "fixed\tProductVersion\t", $dotted->($fixed[4], $fixed[5]), "\n";
print "fixed\tFileType\t$fixed[9]\n";

for my $block (@{ $root->{children} }) {
    if ($block->{key} eq 'StringFileInfo') {
        for my $table (@{ $block->{children} }) {
            for my $string (@{ $table->{children} }) {
                my $value_end = $string->{value_at} + $string->{value_bytes};
                $value_end = $string->{end} if $value_end > $string->{end};
                my ($value) = utf16($string->{value_at}, $value_end);
                print "string\t$table->{key}\t$string->{key}\t$value\n";
            }
        }
    } elsif ($block->{key} eq 'VarFileInfo') {
        for my $var (grep { $_->{key} eq 'Translation' } @{ $block->{children} }) {
            my @pairs = unpack('v*', substr($data, $var->{value_at}, $var->{value_bytes}));
            while (@pairs >= 2) {
                printf "translation\t%04x\t%04x\n", shift @pairs, shift @pairs;
            }
        }
    }
}
