// Discs our drivers write to the emulated JVC and TEAC recorders, read back
// by outside tools (the peers' road on them: tests/vrec).
#include "tests/jvc/jvc_rows.h"
#include "tests/philips/tools_fixture.h"

using namespace philips_tools;

namespace {

using JvcOwnDiscs = PhilipsOwnDiscs;

TEST_P(JvcOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
}

TEST_P(JvcOwnDiscs, DiscAtOnceTwoAudio)
{
    DiscAtOnceTwoAudio();
}

TEST_P(JvcOwnDiscs, BehindAKilledPeerWrite)
{
    BehindAKilledPeerWrite(std::string(GetParam().model) == "cd-r56s" ? "mmc_cdr" : "teac_cdr50");
}

INSTANTIATE_TEST_SUITE_P(Drivers, JvcOwnDiscs, ::testing::ValuesIn(jvc_test::JvcRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
