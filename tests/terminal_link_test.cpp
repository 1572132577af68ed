#include "programs/morvik-ad/terminal_link.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

using namespace std::chrono_literals;
const Clock::time_point kStart{1000s};

// The round trip, its variance and the deadline, by the textbook's steps:
// the first sample R gives R and R/2; each later one moves them by 1/8 and
// 1/4; the deadline is the round trip and four times the variance.
TEST(RoundTripEstimate, FollowsTheSmoothedRoundTripAndItsVariance) {
  RoundTripEstimate estimate;
  EXPECT_EQ(estimate.Deadline(), 1000ms);  // before any answer
  estimate.Sample(400ms, kStart);
  EXPECT_EQ(estimate.smoothed(), 400ms);
  EXPECT_EQ(estimate.Deadline(), 400ms + 4 * 200ms);
  estimate.Sample(800ms, kStart + 1s);
  // Variance 3/4 × 200 + 1/4 × 400 = 250; round trip 7/8 × 400 + 1/8 × 800 = 450.
  EXPECT_EQ(estimate.smoothed(), 450ms);
  EXPECT_EQ(estimate.Deadline(), 450ms + 4 * 250ms);
  EXPECT_EQ(estimate.least(), 400ms);
}

TEST(RoundTripEstimate, DeadlineIsBoundedBothWays) {
  RoundTripEstimate local;
  for (int i = 0; i < 20; ++i) local.Sample(1ms, kStart + i * 1ms);
  EXPECT_EQ(local.Deadline(), 250ms);  // a local pty's jitter is no loss
  RoundTripEstimate far;
  far.Sample(5s, kStart);
  EXPECT_EQ(far.Deadline(), 8000ms);
}

// The least only falls: answers that waited in a queue (of our own pieces
// on a slow line) never become it, or the budget would grow with the queue
// it made. After a while without a sample as low it is stale, and a probe's
// round trip, higher or not, renews it.
TEST(RoundTripEstimate, LeastOnlyFallsUntilAProbeRenewsIt) {
  RoundTripEstimate estimate;
  estimate.Sample(300ms, kStart);
  estimate.Sample(100ms, kStart + 2s);
  estimate.Sample(200ms, kStart + 5s);
  EXPECT_EQ(estimate.least(), 100ms);
  EXPECT_FALSE(estimate.LeastStale(kStart + 11s));
  estimate.Sample(900ms, kStart + 13s);
  EXPECT_EQ(estimate.least(), 100ms);
  EXPECT_TRUE(estimate.LeastStale(kStart + 13s));
  estimate.RenewLeast(400ms, kStart + 14s);
  EXPECT_EQ(estimate.least(), 400ms);
  EXPECT_FALSE(estimate.LeastStale(kStart + 15s));
  // A far link's probe costs more: its least holds forty round trips.
  estimate.RenewLeast(1s, kStart + 20s);
  EXPECT_FALSE(estimate.LeastStale(kStart + 55s));
  EXPECT_TRUE(estimate.LeastStale(kStart + 61s));
}

TEST(DeliveryRateEstimate, IsTheGreatestWithinTheWindowAndShrinksAfterALoss) {
  DeliveryRateEstimate rate;
  EXPECT_EQ(rate.rate(), 0);
  rate.Sample(1000, kStart, 8s);
  rate.Sample(4000, kStart + 2s, 8s);
  rate.Sample(2000, kStart + 4s, 8s);
  EXPECT_EQ(rate.rate(), 4000);
  rate.Shrink();
  EXPECT_DOUBLE_EQ(rate.rate(), 3600);
  // Past the window the greatest is forgotten.
  rate.Sample(500, kStart + 11s, 8s);
  EXPECT_DOUBLE_EQ(rate.rate(), 1800);
  rate.Sample(500, kStart + 20s, 8s);
  EXPECT_EQ(rate.rate(), 500);
}

}  // namespace
}  // namespace morvik
