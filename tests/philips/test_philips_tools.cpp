// Discs of the Philips-style family read back by outside tools: our drivers
// write to the emulated drives; every disc is exported and read with cd-info
// and isoinfo, and its audio compared sample for sample.
#include "tests/philips/tools_fixture.h"

using namespace philips_tools;

namespace {

// ---------------------------------------------------------------------------
// Our drivers on the same drives

TEST_P(PhilipsOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
}

// wodim's driver for each model's command set.
TEST_P(PhilipsOwnDiscs, BehindAKilledPeerWrite)
{
    const std::string model = GetParam().model;
    BehindAKilledPeerWrite(model == "cdd521"    ? "philips_cdd521"
                           : model == "cw-7501" ? "cw_7501"
                           : model == "cdr480"  ? "plasmon_rf4100"
                           : model == "cdr100"  ? "yamaha_cdr100"
                                                : "philips_cdd522");
}

using PhilipsOwnDaoDiscs = PhilipsOwnDiscs;

TEST_P(PhilipsOwnDaoDiscs, TwoAudioTracks)
{
    DiscAtOnceTwoAudio();
}

std::vector<Row> DaoRows()
{
    std::vector<Row> rows;
    for (const Row& row : Rows())
        if (row.dao)
            rows.push_back(row);
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Drivers, PhilipsOwnDiscs, ::testing::ValuesIn(Rows()), RowName);
INSTANTIATE_TEST_SUITE_P(Drivers, PhilipsOwnDaoDiscs, ::testing::ValuesIn(DaoRows()), RowName);

} // namespace
