// SPDX-License-Identifier: GPL-3.0-or-later
// The flexible stack reader and the operations on the stack text it makes.
#include <string>

#include "extras/ch_flax.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzStore();
  std::string file(reinterpret_cast<const char *>(data), size), stack, out;
  FlaxStackInfo info;
  if (FlaxReadStack(file, &stack, &info) == KV_OK) {
    FlashCard card;
    if (info.cards > 0 && FlaxGetCardDataFromXML(stack, info.firstCard, &card) == KV_OK)
      FlaxRecordAnswer(&stack, info.firstCard, 'n', &card);
    FlaxRemoveHistories(stack, &out);
    FlaxListQuestions(stack, &out);
    FlaxShuffleCards(stack, &out, info.cards, info.firstCard);
    FlaxFindCard(stack, info.firstCard, 3);
  }
  FuzzForgetReports();
  return 0;
}
