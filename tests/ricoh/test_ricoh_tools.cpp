// Discs of the Ricoh recorders read back by outside tools: first the peers
// (wodim's RO-1420C driver track-at-once, cdrdao's MP6200 driver
// disc-at-once) on the emulated drives, then ours on the same drives.
#include "tests/philips/tools_fixture.h"
#include "tests/ricoh/ricoh_rows.h"

using namespace philips_tools;

namespace {

using RicohPeers = PhilipsPeers;

TEST_P(RicohPeers, WritesADiscThatReadsBackRight)
{
    WriteAndReadBack(GetParam());
}

const Peer kPeers[] = {
    {"wodim_ro1420", "ro-1420c", false, {"driver=ricoh_ro1420c"}},
    {"cdrdao_mp6200s", "mp6200s", true, {"--driver", "ricoh-mp6200"}},
};
INSTANTIATE_TEST_SUITE_P(Peers, RicohPeers, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

using RicohOwnDiscs = PhilipsOwnDiscs;

TEST_P(RicohOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
}

TEST_P(RicohOwnDiscs, DiscAtOnceTwoAudio)
{
    DiscAtOnceTwoAudio();
}

INSTANTIATE_TEST_SUITE_P(Drivers, RicohOwnDiscs, ::testing::ValuesIn(ricoh_test::RicohRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
