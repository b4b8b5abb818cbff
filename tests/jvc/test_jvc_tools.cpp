// Discs of the JVC and TEAC recorders read back by outside tools: first the
// peers (wodim's TEAC CD-R50 driver track-at-once, cdrdao's TEAC CD-R55
// driver disc-at-once) on the emulated drives, then ours on the same drives.
#include "tests/jvc/jvc_rows.h"
#include "tests/philips/tools_fixture.h"

using namespace philips_tools;

namespace {

using JvcPeers = PhilipsPeers;

TEST_P(JvcPeers, WritesADiscThatReadsBackRight)
{
    WriteAndReadBack(GetParam());
}

const Peer kPeers[] = {
    {"wodim_teac55s", "cd-r55s", false, {"driver=teac_cdr50"}},
    {"wodim_jvc2010", "xr-w2010", false, {"driver=teac_cdr50"}},
    {"cdrdao_teac55s", "cd-r55s", true, {"--driver", "teac-cdr55"}},
    {"cdrdao_jvc2010", "xr-w2010", true, {"--driver", "teac-cdr55"}},
};
INSTANTIATE_TEST_SUITE_P(Peers, JvcPeers, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

using JvcOwnDiscs = PhilipsOwnDiscs;

TEST_P(JvcOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
}

TEST_P(JvcOwnDiscs, DiscAtOnceTwoAudio)
{
    DiscAtOnceTwoAudio();
}

INSTANTIATE_TEST_SUITE_P(Drivers, JvcOwnDiscs, ::testing::ValuesIn(jvc_test::JvcRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
