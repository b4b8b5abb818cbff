// Discs of the Philips-style family read back by outside tools.
//
// First the peers: Debian's wodim and cdrdao, run as black boxes through the
// LD_PRELOAD interposer, write to each emulated drive with their own driver
// for it; then ours write to the same drives. Every disc is exported and read
// with cd-info and isoinfo, and its audio compared sample for sample.
#include "tests/philips/tools_fixture.h"

using namespace philips_tools;

namespace {

// ---------------------------------------------------------------------------
// Peers

TEST_P(PhilipsPeers, WritesADiscThatReadsBackRight)
{
    WriteAndReadBack(GetParam());
}

const Peer kPeers[] = {
    {"wodim_cdd521", "cdd521", false, {"driver=philips_cdd521"}},
    {"wodim_cdd522", "cdd522", false, {"driver=philips_cdd522"}},
    {"wodim_plasmon", "cdr480", false, {"driver=plasmon_rf4100"}},
    {"wodim_yamaha", "cdr100", false, {"driver=yamaha_cdr100"}},
    {"wodim_cw7501", "cw-7501", false, {"driver=cw_7501"}},
    {"cdrdao_cdd2600", "cdd522", true, {"--driver", "cdd2600"}},
    {"cdrdao_yamaha", "cdr100", true, {"--driver", "yamaha-cdr10x"}},
};
INSTANTIATE_TEST_SUITE_P(Peers, PhilipsPeers, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Our drivers on the same drives

TEST_P(PhilipsOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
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
