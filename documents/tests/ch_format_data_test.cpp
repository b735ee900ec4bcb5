// SPDX-License-Identifier: GPL-3.0-or-later
// Format detection with the library's own Big5+ and GB tables, the
// build tree's (label "data": run with the library's other files built):
// texts of each kind, encoded in GB and in Big5+ as the program's
// writer encodes them, are taken for the format they are in.  Big5+ holds
// simplified characters that ICU's Big5 (the table of the other tests)
// does not, so simplified text in Big5+ is seen only here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/ch_utf8.h"
#include "dict/ch_codetab.h"
#include "documents/ch_codec.h"
#include "documents/ch_format.h"
#include "documents/tests/documents_fixture.h"
#include "documents/tests/text_kinds.h"

namespace {

class GuessDataTest : public DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    // The build tree's library sits beside the data build's.
    std::filesystem::path tables = std::filesystem::path(KV_FULL_LIBRARY_DIR).parent_path().parent_path() /
                                   "KivaroTushuguan" / "K4DB";
    for (const char *name : {"b5puni.kivarobin", "gbkuni.kivarobin"}) {
      ASSERT_TRUE(std::filesystem::exists(tables / name)) << tables / name;
      std::filesystem::copy_file(tables / name, lib_ / "K4DB" / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    LoadBig5GbkTables();
    ASSERT_TRUE(GbTableLoaded());
    ASSERT_TRUE(Big5TableLoaded());
  }
  // The text as the writer stores it; *escapes counts the characters it
  // could not hold.
  static std::string Encoded(const std::string &text, int format, int *escapes) {
    std::string bytes;
    *escapes = 0;
    for (const char *p = text.c_str(); *p;) {
      int length = 0;
      int c = Utf8Decode(p, &length);
      p += length;
      char buffer[CODEC_ENCODE_MAX];
      int n = EncodeCharInFormat(static_cast<uint32_t>(c), buffer, format);
      if (c >= 0x80 && buffer[0] == '[') ++*escapes;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
};

TEST_F(GuessDataTest, TextsOfEachKindAreTakenForTheFormatTheyAreIn) {

  for (const TextKind &c : kTextKinds) {
    for (int format : {FF_GB, FF_BIG5}) {
      SCOPED_TRACE(std::string(c.name) + " in " + FormatName(format, 0));
      int escapes = 0;
      std::string bytes = Encoded(c.text, format, &escapes);
      // All escaped (pinyin in Big5+): it reads the same as UTF-8.
      if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; })) continue;
      FILE *f = OpenBytes("text.txt", bytes);
      ASSERT_NE(f, nullptr);
      int guessed = DetectFileFormat(f, "text.txt");
      fclose(f);
      EXPECT_EQ(guessed, format) << FormatName(guessed, 0) << " (" << escapes << " escapes)";
    }
  }
  // The simplified characters of Big5+ are what makes the simplified case.
  uint16_t code = 0;
  UniToBig5Code(0x56FD, &code);  // 国
  EXPECT_NE(code, 0) << "this library's Big5+ has no simplified characters";
}

}  // namespace
