#include <gtest/gtest.h>

#include <vector>

#include "components/pellucam/PipeWireBufferLedger.h"

namespace {

constexpr uint64_t kGrace = 1000;

// Four buffers; 1 and 2 out with the consumers since 100 ms, 3 out since 900 ms, 4 with the
// producer.
class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int* b : {&b1, &b2, &b3, &b4}) ledger.Added(b);
    ledger.Sent(&b1, 100);
    ledger.Sent(&b2, 100);
    ledger.Sent(&b3, 900);
  }
  PipeWireBufferLedger ledger;
  int b1 = 0, b2 = 0, b3 = 0, b4 = 0;
};

TEST_F(LedgerTest, WhatAConsumerThatLeftKeptComesBackAfterTheGraceAndNothingElse) {
  ledger.ConsumerGone(500);
  EXPECT_EQ(ledger.TakeBack(1499, kGrace), nullptr);  // the living may still give theirs back
  ledger.Returned(&b2);                               // and one did
  void* first = ledger.TakeBack(1500, kGrace);
  EXPECT_EQ(first, &b1);                              // out before the consumer left, still out
  EXPECT_EQ(ledger.TakeBack(1500, kGrace), nullptr);  // b3 went out after it left; b4 is ours
  EXPECT_EQ(ledger.Out(), 1u);
  // Taken back, b1 is the producer's until it is sent again.
  ledger.Sent(&b1, 1600);
  EXPECT_EQ(ledger.Out(), 2u);
  EXPECT_EQ(ledger.TakeBack(5000, kGrace), nullptr);
}

TEST_F(LedgerTest, WithoutADepartureABufferOutForLongIsNeverTaken) {
  EXPECT_EQ(ledger.TakeBack(60000, kGrace), nullptr);
  EXPECT_EQ(ledger.Out(), 3u);
}

TEST_F(LedgerTest, EachDepartureIsLookedIntoInItsOwnTime) {
  ledger.ConsumerGone(500);   // kept b1 and b2
  ledger.ConsumerGone(1200);  // kept b3
  std::vector<void*> back;
  while (void* b = ledger.TakeBack(1500, kGrace)) back.push_back(b);
  EXPECT_EQ(back, (std::vector<void*>{&b1, &b2}));
  EXPECT_EQ(ledger.TakeBack(2199, kGrace), nullptr);
  EXPECT_EQ(ledger.TakeBack(2200, kGrace), &b3);
  EXPECT_EQ(ledger.TakeBack(2200, kGrace), nullptr);
}

// Buffers PipeWire removed (a new negotiation) are never handed back.
TEST_F(LedgerTest, RemovedBuffersAreNeverHandedBack) {
  ledger.ConsumerGone(500);
  ledger.Removed(&b1);
  EXPECT_EQ(ledger.TakeBack(2000, kGrace), &b2);
  EXPECT_EQ(ledger.TakeBack(2000, kGrace), nullptr);
  ledger.Sent(&b4, 2100);
  ledger.ConsumerGone(2200);
  ledger.Clear();
  EXPECT_EQ(ledger.TakeBack(9000, kGrace), nullptr);
  EXPECT_EQ(ledger.Out(), 0u);
}

}  // namespace
