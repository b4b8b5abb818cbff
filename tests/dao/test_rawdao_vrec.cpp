// The raw disc-at-once family against the virtual recorder: the lead-in,
// program area and lead-out Q blocks it sends, what the members do
// differently, and what a refused command of the preparation leaves.
#include <gtest/gtest.h>

#include "rawdao_fixture.h"

using namespace rawdao_test;
