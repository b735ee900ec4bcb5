// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/ch_odt.h"

#include <cstring>
#include <string>

#include <zlib.h>

#include "core/ch_err.h"
#include "core/ch_fileutil.h"
#include "core/ch_path.h"
#include "core/ch_tag.h"
#include "core/ch_utf8.h"
#include "core/os.h"
#include "dict/ch_pinyin.h"
#include "documents/ch_save.h"
#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"
#include "windows/ch_dialog.h"

namespace {

// Bytes handled per round when summing and writing a text. It sets the buffer size and has no
// effect on the archive's contents.
constexpr size_t kCrcPiece = 2048;

// OpenDocument wants this string as the whole of the member "mimetype", so it has no newline. The
// manifest's root entry repeats it, and the two must agree.
const char kMimeType[] = "application/vnd.oasis.opendocument.text";

// Lists the root and content.xml. A further content member in WriteArchive would need an entry
// here too.
const char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\" "
    "manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
    "</manifest:manifest>\n";

// Defines the styles that the rest of the code refers to by name: the five span styles of
// OdtOpenSpan, and "P1", "stack", "pinyinLine" and "hanziLine" in OdtBuildContent. Renaming one
// here means renaming it there. It ends inside an open paragraph, which kContentEnd closes.
const char kContentHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:officeooo=\"http://openoffice.org/2009/office\" xmlns:tableooo=\"http://openoffice.org/2009/table\" "
    "xmlns:grddl=\"http://www.w3.org/2003/g/data-view#\" office:version=\"1.2\" "
    "grddl:transformation=\"http://docs.oasis-open.org/office/1.2/xslt/odf2rdf.xsl\">"
    "<office:font-face-decls>"
    "<style:font-face style:name=\"Times New Roman\" svg:font-family=\"&apos;Times New Roman&apos;\" "
    "style:font-pitch=\"variable\"/>"
    "<style:font-face style:name=\"Lucida Sans Unicode\" svg:font-family=\"&apos;Lucida Sans Unicode&apos;\" "
    "style:font-pitch=\"variable\"/>"
    "<style:font-face style:name=\"SimSun\" svg:font-family=\"&apos;SimSun&apos;\" style:font-pitch=\"variable\"/>"
    "</office:font-face-decls>"
    "<office:automatic-styles>"
    "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:text-properties style:font-name=\"Times New Roman\"/></style:style>"
    "<style:style style:name=\"bold\" style:family=\"text\" style:parent-style-name=\"Standard\">"
    "<style:text-properties fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" "
    "style:font-weight-complex=\"bold\"/></style:style>"
    "<style:style style:name=\"italic\" style:family=\"text\" style:parent-style-name=\"Standard\">"
    "<style:text-properties fo:font-style=\"italic\" style:font-style-asian=\"italic\" "
    "style:font-style-complex=\"italic\"/></style:style>"
    "<style:style style:name=\"underline\" style:family=\"text\" style:parent-style-name=\"Standard\">"
    "<style:text-properties style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
    "style:text-underline-color=\"font-color\"/></style:style>"
    "<style:style style:name=\"strikeout\" style:family=\"text\" style:parent-style-name=\"Standard\">"
    "<style:text-properties style:text-line-through-style=\"solid\"/></style:style>"
    "<style:style style:name=\"blue\" style:family=\"text\" style:parent-style-name=\"Standard\">"
    "<style:text-properties fo:color=\"#000080\"/></style:style>"
    "<style:style style:name=\"pinyinLine\" style:family=\"paragraph\" "
    "style:parent-style-name=\"Frame_20_contents\" style:master-page-name=\"\">"
    "<style:paragraph-properties fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:text-align=\"center\" "
    "style:justify-single-word=\"false\" fo:background-color=\"transparent\"/>"
    "<style:text-properties style:font-name=\"Lucida Sans Unicode\"/></style:style>"
    "<style:style style:name=\"hanziLine\" style:family=\"paragraph\" "
    "style:parent-style-name=\"Frame_20_contents\" style:master-page-name=\"\">"
    "<style:paragraph-properties fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:text-align=\"center\" "
    "style:justify-single-word=\"false\" fo:background-color=\"transparent\"><style:background-image/>"
    "</style:paragraph-properties>"
    "<style:text-properties style:font-name=\"SimSun\"/></style:style>"
    "<style:style style:name=\"stack\" style:family=\"graphic\" style:parent-style-name=\"Frame\">"
    "<style:graphic-properties fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" fo:margin-top=\"0cm\" "
    "fo:margin-bottom=\"0cm\" style:vertical-pos=\"from-top\" style:horizontal-pos=\"center\" "
    "style:horizontal-rel=\"paragraph-content\" fo:background-color=\"transparent\" "
    "style:background-transparency=\"100%\" fo:padding=\"0cm\" fo:border=\"none\" style:shadow=\"none\">"
    "<style:background-image/><style:columns fo:column-count=\"1\" fo:column-gap=\"0cm\"/>"
    "</style:graphic-properties></style:style>"
    "</office:automatic-styles>"
    "<office:body><office:text><text:p text:style-name=\"P1\">\n";

const char kContentEnd[] = "</text:p></office:text></office:body></office:document-content>\n";

// Letter widths in hundredths of a centimetre, A-Z then a-z.
const unsigned char kWidthNormal[52] = {29, 30, 30, 33, 27, 25, 33, 32, 13, 13, 28, 24, 37, 32, 34, 26, 34, 30,
                                        27, 26, 31, 29, 42, 29, 26, 29, 26, 27, 24, 27, 27, 15, 27, 27, 13, 13,
                                        25, 12, 42, 27, 26, 27, 27, 18, 23, 17, 27, 26, 35, 26, 26, 23};
// Same order as kWidthNormal, as OdtFrameWidth indexes both in the same way.
const unsigned char kWidthBold[52] = {33, 33, 32, 36, 29, 29, 35, 36, 16, 16, 33, 27, 43, 36, 36, 32, 36, 33,
                                      31, 29, 35, 33, 47, 33, 31, 31, 29, 31, 26, 31, 29, 19, 31, 31, 15, 15,
                                      29, 15, 45, 31, 30, 31, 31, 21, 26, 21, 31, 28, 40, 28, 28, 25};

// The styles in force at the current place in the text. They are flags and not counters, so after
// "<b><b>" a single "</b>" ends bold.
struct Spans {
  int bold = 0, blue = 0, italic = 0, underline = 0, strikeout = 0;
};

// Open and Close must be given the same flags, or the number of end tags will not match the start
// tags. Code that changes a flag therefore closes first, changes it, and opens again.
void Open(Wenjian *out, const Spans &s) { OdtOpenSpan(out, s.bold, s.blue, s.italic, s.underline, s.strikeout); }
void Close(Wenjian *out, const Spans &s) { OdtCloseSpan(out, s.bold, s.blue, s.italic, s.underline, s.strikeout); }

// Text as XML character data: markup characters escaped, and the control
// characters XML cannot hold left out.
void PutEscaped(Wenjian *out, const std::string &text) {
  std::string x;
  for (char ch : text) {
    // Compared as unsigned, since on platforms where char is signed the bytes of a multi-byte
    // character would be negative and fall under 0x20. Newlines are dropped along with the other
    // control characters, so the text stays in one paragraph.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '&') x += "&amp;";
    else if (c == '<') x += "&lt;";
    else if (c == '>') x += "&gt;";
    else if (c >= 0x20 || c == '\t') x += ch;
  }
  WjAppendStr(out, x.c_str());
}

// A style tag at "<" (current just past it): its flag changed and the spans
// reopened; false when it is none of ours in this state.
bool StyleTag(MtcJob *job, Wenjian *out, Spans *spans) {
  std::string rest = MtcTagText(job);
  const char *t = rest.c_str();
  // A tag name, the flag it changes and the value it gives it. Several names share a flag, so
  // "</em>" also ends what "<i>" began.
  struct Rule {
    const char *name;
    int Spans::*flag;
    int set;
  };
  static const Rule kRules[] = {
      {"b", &Spans::bold, 1},          {"/b", &Spans::bold, 0},           {"i", &Spans::italic, 1},
      {"em", &Spans::italic, 1},       {"/i", &Spans::italic, 0},         {"/em", &Spans::italic, 0},
      {"u", &Spans::underline, 1},     {"/u", &Spans::underline, 0},      {"del", &Spans::strikeout, 1},
      {"s", &Spans::strikeout, 1},     {"strike", &Spans::strikeout, 1},  {"/del", &Spans::strikeout, 0},
      {"/s", &Spans::strikeout, 0},    {"/strike", &Spans::strikeout, 0}, {"font", &Spans::blue, 1},
      {"/font", &Spans::blue, 0},
  };
  for (const Rule &r : kRules) {
    size_t length = TagMatch(t, r.name);
    if (!length) continue;
    // The caller then writes "&lt;" and the rest of the tag follows as plain text.
    if (!r.set && !(spans->*r.flag)) return false;  // closes nothing
    // All spans are closed and the remaining ones reopened because XML elements must nest, while
    // the tags in a text may cross. In "<b>x<i>y</b>z</i>" the "</b>" closes both spans and opens
    // italic again for the z.
    Close(out, *spans);
    spans->*r.flag = r.set;
    Open(out, *spans);
    // One less than the match, as "<" has already been read.
    job->current += static_cast<uint32_t>(length - 1);
    return true;
  }
  return false;
}

// Low byte first, as ZIP stores its numbers, whatever the byte order of the machine.
bool PutU16(FILE *f, uint32_t v) {
  unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  return fwrite(b, 1, 2, f) == 2;
}
// 0x04034B50 goes out as 50 4B 03 04, the "PK" mark of a local header.
bool PutU32(FILE *f, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return fwrite(b, 1, 4, f) == 4;
}

// The caller owns the result and frees it. Both steps can fail, so the result needs a check before
// use.
Wenjian *TextOf(const char *bytes) {
  Wenjian *w = WjNew();
  if (w && WjAppendStr(w, bytes) != KV_OK) WjDispose(&w);
  return w;
}

// Writes the archive; false after any write error.
bool WriteArchive(FILE *f, Wenjian *content) {
  // Writes three parts in the order ZIP needs: the entries, the central directory that points back
  // at them, and the end record. The two texts made here are freed here; content stays the
  // caller's.
  Wenjian *mime = TextOf(kMimeType), *manifest = TextOf(kManifest);
  bool ok = mime && manifest;
  struct Member {
    const char *name;
    Wenjian *text;
    uint32_t crc, size, offset;
  } members[] = {
      {"mimetype", mime, 0, 0, 0},
      {"META-INF/", nullptr, 0, 0, 0},
      {"META-INF/manifest.xml", manifest, 0, 0, 0},
      {"content.xml", content, 0, 0, 0},
  };
  uint32_t offset = 0;
  for (Member &m : members) {
    if (!ok) break;
    // Summed before the entry is written, because the local header holding the CRC comes ahead of
    // the data.
    m.crc = TextCrc32(m.text);
    m.size = m.text ? WjLength(m.text) : 0;
    // Each entry begins where the one before ended. "mimetype" takes 30 + 8 + 39 = 77 bytes, so
    // "META-INF/" starts at 77; with its 30 + 9 bytes the manifest starts at 116.
    m.offset = offset;
    uint32_t written = OdtZipWriteEntry(f, m.name, m.text, m.crc);
    ok = written != 0;
    offset += written;
  }
  // Adds up the bytes of the central directory for the end record. After the first loop, offset is
  // the place where that directory starts.
  uint32_t central = 0;
  for (Member &m : members) {
    if (!ok) break;
    uint32_t written = OdtZipWriteCentral(f, m.name, m.offset, m.size, m.crc);
    ok = written != 0;
    central += written;
  }
  if (ok) {
    constexpr uint32_t count = sizeof members / sizeof members[0];
    // The end record: disk numbers 0, the member count twice (on this disk and in total), the
    // directory's size and start, and an empty comment.
    ok = PutU32(f, 0x06054B50) && PutU16(f, 0) && PutU16(f, 0) && PutU16(f, count) && PutU16(f, count) &&
         PutU32(f, central) && PutU32(f, offset) && PutU16(f, 0);
  }
  if (mime) WjFree(mime);
  if (manifest) WjFree(manifest);
  // ferror also catches an error the stream has remembered from an earlier write.
  return ok && !ferror(f);
}

}  // namespace

uint32_t TextCrc32(Wenjian *text) {
  if (!text) return 0;
  // With a null buffer zlib's crc32 returns its starting value, which the rounds below carry
  // forward.
  uLong crc = crc32(0, nullptr, 0);
  uint32_t length = WjLength(text);
  char piece[kCrcPiece];
  // Moves the text's read position and does not put it back, so whoever reads the text next has to
  // seek first.
  WjSeek(text, 0);
  for (uint32_t done = 0; done < length;) {
    uint32_t n = 0;
    for (; n < kCrcPiece && done + n < length; n++) {
      int c = WjGetc(text);
      if (c < 0) break;
      piece[n] = static_cast<char>(c);
    }
    // Ends the sum when the text yields no more bytes than this, where done would otherwise stop
    // growing and the loop would not finish.
    if (n == 0) break;
    crc = crc32(crc, reinterpret_cast<const Bytef *>(piece), n);
    done += n;
  }
  return uint32_t(crc);
}

uint32_t OdtZipWriteEntry(FILE *f, const char *name, Wenjian *text, uint32_t crc) {
  uint32_t nameLength = static_cast<uint32_t>(strlen(name));
  uint32_t size = text ? WjLength(text) : 0;
  // The fields make up the fixed 30 bytes: signature, version 10 (ZIP 1.0), flags, method 0 for
  // stored, time, date, CRC, two sizes, name length and extra length. Stored data is not
  // compressed, so both sizes are the same number. Zero flags mean that CRC and sizes stand here
  // and not behind the data.
  bool ok = PutU32(f, 0x04034B50) && PutU16(f, 10) && PutU16(f, 0) && PutU16(f, 0) && PutU16(f, 0) &&
            PutU16(f, 0) && PutU32(f, crc) && PutU32(f, size) && PutU32(f, size) && PutU16(f, nameLength) &&
            PutU16(f, 0) && fwrite(name, 1, nameLength, f) == nameLength;
  if (ok && text) {
    // TextCrc32 has left the read position at the end, so without this no data would be read.
    WjSeek(text, 0);
    char piece[kCrcPiece];
    for (uint32_t done = 0; ok && done < size;) {
      uint32_t n = 0;
      for (; n < kCrcPiece && done + n < size; n++) piece[n] = static_cast<char>(WjGetc(text));
      ok = fwrite(piece, 1, n, f) == n;
      done += n;
    }
  }
  return ok ? 30 + nameLength + size : 0;
}

uint32_t OdtZipWriteCentral(FILE *f, const char *name, uint32_t offset, uint32_t size, uint32_t crc) {
  uint32_t nameLength = static_cast<uint32_t>(strlen(name));
  // Fixed part of 46 bytes. CRC, sizes and name must repeat the local header's values, and offset
  // is where that header begins in the file. The zeros after the name's length stand for no extra
  // field, no comment, disk 0 and no attributes.
  bool ok = PutU32(f, 0x02014B50) && PutU16(f, 10) && PutU16(f, 10) && PutU16(f, 0) && PutU16(f, 0) &&
            PutU16(f, 0) && PutU16(f, 0) && PutU32(f, crc) && PutU32(f, size) && PutU32(f, size) &&
            PutU16(f, nameLength) && PutU16(f, 0) && PutU16(f, 0) && PutU16(f, 0) && PutU16(f, 0) &&
            PutU32(f, 0) && PutU32(f, offset) && fwrite(name, 1, nameLength, f) == nameLength;
  return ok ? 46 + nameLength : 0;
}

// The names must exist as text styles in kContentHeader.
void OdtOpenSpan(Wenjian *out, int bold, int blue, int italic, int underline, int strikeout) {
  if (bold) WjAppendStr(out, "<text:span text:style-name=\"bold\">");
  if (blue) WjAppendStr(out, "<text:span text:style-name=\"blue\">");
  if (italic) WjAppendStr(out, "<text:span text:style-name=\"italic\">");
  if (underline) WjAppendStr(out, "<text:span text:style-name=\"underline\">");
  if (strikeout) WjAppendStr(out, "<text:span text:style-name=\"strikeout\">");
}

void OdtCloseSpan(Wenjian *out, int bold, int blue, int italic, int underline, int strikeout) {
  // The end tags are all alike, so their number is what matters. "!!" makes a nonzero flag count
  // as one, matching the tests in OdtOpenSpan.
  for (int n = !!bold + !!blue + !!italic + !!underline + !!strikeout; n > 0; n--) WjAppendStr(out, "</text:span>");
}

int OdtFrameWidth(const char *pinyin, int bold, int italic) {
  // For "ni" the sum is 1 + 27 + 13 = 41, written as 0.41cm in the frame; in bold it is 1 + 31 +
  // 15 = 47.
  int width = 1;
  for (const char *p = pinyin; *p;) {
    int used = 0;
    int c = Utf8Decode(p, &used);
    // Stops at bytes that cannot be decoded, since p would not move on.
    if (used <= 0) break;
    p += used;
    int letter = c;
    // A vowel with a tone mark is measured as its plain letter. Characters that fit none of the
    // cases below, digits for example, add no width.
    if (c > 0x7F) letter = PinyinBaseLetter(c, nullptr);
    if (letter >= 'A' && letter <= 'Z') width += (bold ? kWidthBold : kWidthNormal)[letter - 'A'];
    else if (letter >= 'a' && letter <= 'z') width += (bold ? kWidthBold : kWidthNormal)[26 + letter - 'a'];
    else if (letter == '-') width += bold ? 18 : 16;
    else if (letter == '\'') width += bold ? 13 : 12;
    else if (letter == ' ') width += bold ? 15 : 14;
  }
  if (italic) width += 10;
  return width;
}

void OdtBuildContent(MtcJob *job, Wenjian *out) {
  WjAppendStr(out, kContentHeader);
  Spans spans;
  int frame = 1;
  // Starts from the beginning of the range, wherever an earlier reader left the position.
  job->current = job->start;
  for (int c; (c = MtcNextChar(job)) != -1;) {
    switch (c) {
      case '\n':
        // A span cannot reach across paragraphs, so the styles in force are closed and opened
        // again in the new one.
        Close(out, spans);
        WjAppendStr(out, "</text:p><text:p text:style-name=\"P1\">");
        Open(out, spans);
        break;
      // Every "&" is escaped, so an entity typed in the text shows as typed: "&lt;" becomes
      // "&amp;lt;".
      case '&': WjAppendStr(out, "&amp;"); break;
      case '>': WjAppendStr(out, "&gt;"); break;
      case '<':
        // Tried in order: a comment, which becomes an annotation, then a style tag. What is
        // neither gets an escaped "<", and its remaining characters pass through the loop as text.
        if (MtcCopyCommentAtCurrent(job, out, "<office:annotation><text:p text:style-name=\"P1\">",
                                    "</text:p></office:annotation>") != KV_OK &&
            !StyleTag(job, out, &spans))
          WjAppendStr(out, "&lt;");
        break;
      case '{': {
        if (!MtcStackAtCurrent(job)) {
          WjAppendStr(out, "{");
          break;
        }
        std::string hanzi, pinyin;
        MtcReadStack(job, &hanzi, &pinyin);
        int width = OdtFrameWidth(pinyin.c_str(), spans.bold, spans.italic);
        char head[300];
        // Width is in hundredths of a centimetre, and %02d keeps the leading zero: 105 gives
        // "1.05cm", not "1.5cm".
        snprintf(head, sizeof head,
                 "<draw:frame draw:style-name=\"stack\" draw:name=\"Frame%d\" text:anchor-type=\"as-char\" "
                 "svg:y=\"-26.1pt\" fo:min-width=\"%d.%02dcm\" draw:z-index=\"0\"><draw:text-box "
                 "fo:min-height=\"0.5cm\"><text:p text:style-name=\"pinyinLine\">",
                 frame, width / 100, width % 100);
        // The frame holds paragraphs of its own, so the styles are closed outside it, opened
        // separately in its two lines and opened again after it.
        Close(out, spans);
        WjAppendStr(out, head);
        // The pinyin line takes the styles without the underline, which appears under the
        // characters alone. Its spans must be closed with this copy and not with spans, or there
        // would be one end tag too many.
        Spans noUnderline = spans;
        noUnderline.underline = 0;
        Open(out, noUnderline);
        PutEscaped(out, pinyin);
        Close(out, noUnderline);
        WjAppendStr(out, "</text:p><text:p text:style-name=\"hanziLine\">");
        Open(out, spans);
        PutEscaped(out, hanzi);
        Close(out, spans);
        WjAppendStr(out, "</text:p></draw:text-box></draw:frame>");
        Open(out, spans);
        // The number gives each frame in the document its own name.
        frame++;
        break;
      }
      default:
        if (c < 0x20 && c != '\t') break;  // XML cannot hold it
        {
          char bytes[5];
          Utf8EncodeZ(static_cast<uint32_t>(c), bytes);
          WjAppendStr(out, bytes);
        }
        break;
    }
  }
  Close(out, spans);
  WjAppendStr(out, kContentEnd);
}

void OdtExport(MtcJob *job) {
  if (!job || !job->source) return;
  Vindo *v = WjVindo(job->source);
  // Owned by this function, so each way out below has to free it.
  Wenjian *content = WjNew();
  if (!content) return;
  OdtBuildContent(job, content);

  // Holds the suggested name at first and the chosen one after the panel.
  char path[KV_PATH_MAX] = "output.odt";
  SaveFileSpec spec{};
  spec.saveAs = 1;
  spec.textDocument = content;
  spec.path = path;
  spec.requiredExtension = ".odt";
  // The panel just settles the name; the archive is written further down.
  spec.chooseOnly = 1;
  spec.quiet = 1;
  spec.panelText1 = "Save .odt Document File";
  spec.panelText2 = "The name must end with .odt";
  if (WriteTextFile(&spec) != KV_OK || !path[0]) {
    WjFree(content);
    return;
  }
  // The name is settled before anything is written, so that the file asked
  // about is the one replaced.
  size_t length = strlen(path);
  // The comparison is case-sensitive, so "a.ODT" becomes "a.ODT.odt".
  if (length < 4 || strcmp(path + length - 4, ".odt") != 0) {
    // A long name is cut so that ".odt" and the ending zero still fit: KV_PATH_MAX - 5 + 4 + 1
    // fills the buffer exactly.
    if (length + 4 >= KV_PATH_MAX) length = KV_PATH_MAX - 5;
    strcpy(path + length, ".odt");
    // The ending was added after the panel closed, so this is a different name from the one chosen
    // there, and replacing an existing file needs its own question.
    if (KVIsFile(path)) {
      char line[KV_PATH_MAX + 40];
      snprintf(line, sizeof line, "\xE2\x80\x9C%s\xE2\x80\x9D already exists.", KVPathLastComponent(path));
      if (DialogAskYesNoCancel(v, line, "Replace it?") != DIALOG_KEY_YES) {
        WjFree(content);
        return;
      }
    }
  }
  char tempPath[KV_PATH_MAX];
  // The archive is built in a temporary file and takes the target's name when complete, so a
  // failed write leaves an existing file as it was.
  FILE *f = KVOpenTempFile(path, tempPath);
  bool ok = f != nullptr;
  if (f) {
    ok = WriteArchive(f, content);
    // Closed even after a failed write. Closing can itself report an error, as buffered bytes may
    // reach the disk only then, and so it counts towards ok.
    if (KVCloseTempFile(f, path) != KV_OK) ok = false;
    if (!ok) KVRemoveTempFile(tempPath);
    else ok = ReplaceWithTempFile(tempPath, path, v) == KV_OK;
  }
  WjFree(content);
  if (!ok) {
    DialogMessage("Unable to create file.");
    return;
  }
  // The earlier value is restored once the message has been dealt with. A failure to open is
  // reported separately, as the file has been saved by then.
  int held = SwapWarningPending(1);
  if (OsOpenFile(path) != KV_OK) DialogMessage(".odt saved, but could not open it on this computer.");
  SwapWarningPending(held);
}
