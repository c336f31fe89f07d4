#include <gtest/gtest.h>
#include <omp.h>

#include <thread>

#include "foundation/parallel.h"
#include "foundation/thread_count.h"

TEST(CallingThreadOnly, LimitsThisThreadAndRestoresItsCount) {
  int fresh = 0, other = 0;
  std::thread([&] { fresh = omp_get_max_threads(); }).join();
  const int found = omp_get_max_threads();
  omp_set_num_threads(6);
  {
    const CallingThreadOnly oneThread;
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(vl::parallelThreads(), 1);
    {
      const CallingThreadOnly nested;
      EXPECT_EQ(omp_get_max_threads(), 1);
    }
    EXPECT_EQ(omp_get_max_threads(), 1);
    // Another thread keeps the runtime's count.
    std::thread([&] { other = omp_get_max_threads(); }).join();
  }
  EXPECT_EQ(other, fresh);
  EXPECT_EQ(omp_get_max_threads(), 6);
  omp_set_num_threads(found);  // the tests after this one find the count as it was
}
