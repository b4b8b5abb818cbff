// A data track streamed on the fly: the image writer writes the ISO image
// straight into the recorder object, through the recorder's own data
// buffer. The disc must then hold exactly the image file built for the same
// start address, read back equal, and verify.
#include <gtest/gtest.h>

#include <memory>

#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"
#include "recorder_fixture.h"

namespace {

using rectest::Content;
using rectest::TaoDriver;

struct Project {
    std::unique_ptr<Node_CDProject> project;
    ISO_Track* track = nullptr;
};

Project FromFolder(const std::string& folder)
{
    Project p;
    p.project = std::make_unique<Node_CDProject>();
    p.project->SetName("STREAMED");
    p.track = new ISO_Track();
    EXPECT_TRUE(p.project->AddChild(p.track));
    p.track->SetNameMode(5);
    auto* root = new FileNode();
    root->Names().SetSourcePath(folder);
    root->SetScanned(false, false);
    EXPECT_TRUE(p.track->AddChild(root));
    root->ScanTree();
    FileNode::MakeNamesUnique(root, 5, p.track->GetTable());
    return p;
}

// The fixture's clock with the calendar held still: the image writer stamps
// its volume descriptors with "now", and the manual clock moves on with every
// poll of the stream, so the image file built first and the streamed image
// would otherwise differ in their modification dates.
class FrozenCalendar : public KT_Clock {
public:
    FrozenCalendar(KT_ManualClock& clock, int64_t seconds) : clock_(clock), seconds_(seconds) {}
    int64_t NowMs() override { return clock_.NowMs(); }
    void SleepMs(int64_t ms) override { clock_.SleepMs(ms); }
    int64_t WallSeconds() override { return seconds_; }

private:
    KT_ManualClock& clock_;
    int64_t seconds_;
};

class StreamedImage : public rectest::RecorderFixture<TaoDriver> {};

TEST_F(StreamedImage, ImageWriterStreamsIntoTheRecorder)
{
    FrozenCalendar frozen(clock, 1700000000);
    KT_ClockScope calendar(&frozen);
    Start();
    rectest::WriteFile(dir / "src/a.bin", Content(2047, 1));
    rectest::WriteFile(dir / "src/b.bin", Content(61441, 2));
    rectest::WriteFile(dir / "src/sub/c.bin", Content(3 * 1024 * 1024 + 5, 3)); // beyond the padding
    Project p = FromFolder(dir / "src");

    const int32_t start = device.FirstWriteAdress(0, kTrackKindMode1, 0, 0);
    ASSERT_EQ(start, 0);
    const char* error = isoimage::CreateImageFile(*p.track, dir / "track.img", start, nullptr);
    ASSERT_EQ(error, nullptr) << error;
    const std::vector<uint8_t> image = rectest::ReadFile(dir / "track.img");
    ASSERT_EQ(image.size() % 2048, 0u);
    const int32_t blocks = int32_t(image.size() / 2048);

    recorder->ClearLog();
    ASSERT_TRUE(device.BeginTrack(blocks, 1, kTrackKindMode1, 0, 0, 0, nullptr)) << device.GetErrorText();
    ASSERT_TRUE(isoimage::CreateImage(*p.track, device, start, device.buffer, false,
                                      isoimage::kDefaultByteLimit))
        << device.GetErrorText();
    ASSERT_TRUE(device.EndTrack(1, 0, 0)) << device.GetErrorText();
    EXPECT_EQ(device.GetBlocksWritten(), blocks);
    EXPECT_EQ(device.GetNextAddress(), start + blocks);
    ASSERT_FALSE(device.lastFlags.empty());
    EXPECT_TRUE(device.lastFlags.back());

    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    ASSERT_EQ(disc.tracks[0].dataEnd, blocks);
    for (int32_t i = 0; i < blocks; ++i) {
        const std::vector<uint8_t> stored = Stored(i, false);
        ASSERT_EQ(0, std::memcmp(stored.data(), image.data() + size_t(i) * 2048, 2048)) << "block " << i;
    }

    {
        KT_File back(dir / "back.img", false);
        ASSERT_EQ(device.ReadTrack(&back, 1, 2048), 0) << device.GetErrorText();
    }
    EXPECT_EQ(rectest::ReadFile(dir / "back.img"), image);
    KT_File source(dir / "track.img", true);
    EXPECT_TRUE(device.VerifyTrack(&source, 1, 2048)) << device.GetErrorText();
}

} // namespace
