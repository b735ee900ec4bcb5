// SPDX-License-Identifier: GPL-3.0-or-later
// The classic flashcard file reader, with pile repair, look-ups and a few
// answers on whatever it accepts.
#include "extras/ch_flash.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = FuzzWrite("cards.kivarofc", data, size);
  if (FlashOpenWithoutWindow(path.c_str()) == KV_OK) {
    FlashCheckPiles(1);
    for (uint32_t c : {0x4E00u, 0x4E01u, 0x9FA5u, 0x5000u}) FlashCardNumber(c);
    FlashPreparePhase();
    FlashShufflePhase();
    for (int i = 0; i < 3; i++) {
      FlashAnswerRight();
      FlashAnswerWrong();
    }
    FlashCheckPiles(2);
  }
  FlashClose();
  FuzzForgetReports();
  return 0;
}
