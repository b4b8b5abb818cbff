// Discs laid out for the recorder's folder before the program starts:
// sessions and tracks of the disc model, and its stored blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"

namespace jobtest {

inline void AddSession(vrec::Disc& disc, int32_t start, int32_t leadOut, bool closed) {
  vrec::Session s;
  s.number = static_cast<int>(disc.sessions.size()) + 1;
  s.start = start;
  s.leadOut = leadOut;
  s.closed = closed;
  disc.sessions.push_back(s);
}

// A track of the last session, written in one piece (no run-out).
inline void AddTrack(vrec::Disc& disc, vrec::TrackMode mode, int32_t pregap, int32_t start, int32_t end) {
  vrec::Track t;
  t.number = static_cast<int>(disc.tracks.size()) + 1;
  t.session = static_cast<int>(disc.sessions.size());
  t.mode = mode;
  t.control = mode == vrec::TrackMode::Audio ? 0 : 4;
  t.pregapStart = pregap;
  t.start = start;
  t.dataEnd = end;
  t.end = end;
  t.tao = false;
  disc.tracks.push_back(t);
}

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
