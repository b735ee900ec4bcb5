#!/usr/bin/perl
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the Big5+ code table "b5puni.kivarobin" from Debian's Encode::HanExtra
# (its "big5plus" encoding).
#
# Layout: 126 rows (first byte 0x81..0xFE) x 191 cells (second byte
# 0x40..0xFE, 0x7F included), each an unsigned 16-bit big-endian code point;
# 0 means no character (also for codes that decode outside the BMP or to a
# control character).  48132 bytes in all.
use strict;
use warnings;
use Encode qw(decode);
use Encode::HanExtra;

# Where big5plus departs from standard Big5 on an ideograph: it reads C255 as
# U+5F5E and writes U+5F5D as E394, a code no other reader accepts.  Standard
# Big5 (and every common converter) has U+5F5D at C255 and nothing at E394.
my %standard = (0xC255 => 0x5F5D, 0xE394 => 0);

my $out = shift or die "usage: gen_b5puni.pl OUTPUT\n";
my $tmp = "$out.tmp$$";
open(my $fh, '>:raw', $tmp) or die "cannot write $tmp: $!\n";
my $count = 0;
for my $first (0x81 .. 0xFE) {
  for my $second (0x40 .. 0xFE) {
    my $cp = 0;
    if ($second != 0x7F) {
      my $bytes = pack('CC', $first, $second);
      my $text = eval { decode('big5plus', $bytes, Encode::FB_CROAK) };
      if (defined $text && length($text) == 1) {
        my $c = ord($text);
        $cp = $c if $c >= 0x80 && $c <= 0xFFFF && $c != 0xFFFD && !($c >= 0xD800 && $c <= 0xDFFF);
      }
    }
    my $code = $first << 8 | $second;
    $cp = $standard{$code} if exists $standard{$code};
    $count++ if $cp;
    print $fh pack('n', $cp);
  }
}
close($fh) or die "cannot write $tmp: $!\n";
die "wrong size\n" unless -s $tmp == 48132;
rename($tmp, $out) or die "cannot rename to $out: $!\n";
print "b5puni: $count codes\n";
