// Discs laid out for the recorder's folder before the program starts: the
// disc model (vrec::Disc::AddSession, AddTrack) and its stored blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"

namespace jobtest {

// Stores the disc in folder, with blocks from..to-1 filled by fill(lba, raw).
template <class Fill>
void SaveDisc(const std::string& folder, const vrec::Disc& disc, Fill fill, int32_t from, int32_t to) {
  vrec::DiscStore store(folder);
  std::string error;
  ASSERT_TRUE(store.Save(disc, error)) << error;
  std::vector<uint8_t> raw(vrec::kRawSector);
  for (int32_t lba = from; lba < to; ++lba) {
    fill(lba, raw);
    ASSERT_TRUE(store.WriteSector(lba, raw.data(), error)) << error;
  }
}
inline void SaveDisc(const std::string& folder, const vrec::Disc& disc) {
  SaveDisc(folder, disc, [](int32_t, std::vector<uint8_t>&) {}, 0, 0);
}

}  // namespace jobtest
