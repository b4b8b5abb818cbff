// Discs our drivers write to the emulated Ricoh recorders, read back by
// outside tools (the peers' road on them: tests/vrec).
#include "tests/philips/tools_fixture.h"
#include "tests/ricoh/ricoh_rows.h"

using namespace philips_tools;

namespace {

using RicohOwnDiscs = PhilipsOwnDiscs;

TEST_P(RicohOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
}

TEST_P(RicohOwnDiscs, DiscAtOnceTwoAudio)
{
    DiscAtOnceTwoAudio();
}

TEST_P(RicohOwnDiscs, BehindAKilledPeerWrite)
{
    BehindAKilledPeerWrite(std::string(GetParam().model) == "ro-1420c" ? "ricoh_ro1420c" : "mmc_cdr");
}

INSTANTIATE_TEST_SUITE_P(Drivers, RicohOwnDiscs, ::testing::ValuesIn(ricoh_test::RicohRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
