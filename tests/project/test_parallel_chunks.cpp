// Work shared among threads while an edit is answered: the merge of the few
// runs a folder's entries form after an edit must give the order one sort
// gives, whatever the runs look like and however many parts it is cut in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "project/parallel_chunks.h"

namespace {

// The values of each run (each run in order), one run after the other.
std::vector<int> Runs(const std::vector<std::vector<int>>& runs) {
  std::vector<int> v;
  for (const auto& run : runs) v.insert(v.end(), run.begin(), run.end());
  return v;
}

std::vector<int> Range(int from, int to, int step = 1) {
  std::vector<int> v;
  for (int i = from; i < to; i += step) v.push_back(i);
  return v;
}

TEST(MergeFewRuns, GivesTheOrderOneSortGivesForRunsOfEveryShape) {
  std::mt19937 random(54);
  std::vector<int> scattered = Range(0, 5000);
  std::shuffle(scattered.begin(), scattered.end(), random);
  std::vector<std::vector<int>> someRuns(6);
  for (size_t i = 0; i < scattered.size(); ++i) someRuns[i % 6].push_back(scattered[i]);
  for (auto& run : someRuns) std::sort(run.begin(), run.end());
  const struct {
    const char* what;
    std::vector<int> v;
  } cases[] = {
      {"in order already", Range(0, 3000)},
      {"runs of values apart from each other", Runs({Range(2000, 3000), Range(0, 1000), Range(1000, 2000)})},
      {"runs interleaved", Runs({Range(0, 4000, 3), Range(1, 4000, 3), Range(2, 4000, 3)})},
      {"one entry out of place", Runs({Range(0, 1500), {-1}, Range(1500, 3000)})},
      {"runs of very different lengths", Runs({{7}, {3, 9000}, Range(0, 6000, 2), {5, 11}})},
      {"runs of random values", Runs(someRuns)},
      {"fewer entries than parts", Runs({{3}, {1, 2}})},
      {"one entry", {42}},
  };
  for (const auto& c : cases) {
    std::vector<int> sorted = c.v;
    std::sort(sorted.begin(), sorted.end());
    for (const size_t chunks : {1u, 2u, 3u, 8u}) {
      const prj::ShareWork share;
      std::vector<int> merged(c.v.size(), INT32_MIN);
      std::vector<int> puts(c.v.size(), 0);
      ASSERT_TRUE(prj::MergeFewRuns(
          c.v, std::less<int>(),
          [&](size_t place, int value) {
            merged[place] = value;
            ++puts[place];
          },
          chunks))
          << c.what;
      EXPECT_EQ(merged, sorted) << c.what << ", " << chunks << " parts";
      EXPECT_TRUE(std::all_of(puts.begin(), puts.end(), [](int n) { return n == 1; })) << c.what;
    }
  }
}

TEST(MergeFewRuns, TooManyRunsAreLeftToTheSortWithNothingPassed) {
  std::vector<int> v;
  for (int run = 0; run < 40; ++run) v.insert(v.end(), {run, run + 100});  // 40 runs
  for (const size_t chunks : {1u, 4u}) {
    const prj::ShareWork share;
    std::atomic<size_t> passed = 0;
    EXPECT_FALSE(prj::MergeFewRuns(v, std::less<int>(), [&](size_t, int) { ++passed; }, chunks));
    EXPECT_EQ(passed, 0u);
  }
  // Up to the limit the runs are merged (put is called from each part's
  // thread).
  std::vector<int> few(v.begin(), v.begin() + 2 * prj::kFewRuns);
  const prj::ShareWork share;
  std::atomic<size_t> passed = 0;
  EXPECT_TRUE(prj::MergeFewRuns(few, std::less<int>(), [&](size_t, int) { ++passed; }, 4));
  EXPECT_EQ(passed, few.size());
}

}  // namespace
