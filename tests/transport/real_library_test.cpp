// AspiCmd with the real ASPI-style library, loaded with dlopen from beside
// the test program: the virtual adapter must be there (it is the last one).
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "device/transport/aspi_cmd.h"
#include "device/transport/drive_table.h"
#include "device/transport/scsi_base_device.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_global.h"
#include "tests/lib/lib_test_util.h"

namespace {

// The virtual recorders keep their discs below the settings folder: give
// them a private one, never the user's.
class PrivateHome : public kt_test::PrivateHome {
public:
    PrivateHome() : kt_test::PrivateHome("quillory_transport_") {}
};

TEST(RealAspiLibrary, ListsTheVirtualAdapter) {
    const std::string path = KT_Global::GetProgramDir() + QUILLORY_ASPI_LIBRARY;
    if (access(path.c_str(), R_OK) != 0) QUILLORY_CANNOT_RUN() << path << " is not built";
    PrivateHome home;
    AspiCmd::UseLibrary();
    {
        ScsiManager manager;
        ASSERT_TRUE(manager.InitAspi()) << manager.GetErrorText();
        ASSERT_GE(manager.GetHostAdapterCount(), 1);
        bool virtualFound = false;
        int16_t virtualTargets = 0;
        for (int16_t a = 0; a < manager.GetHostAdapterCount(); ++a) {
            AspiCmd cmd(a, 0, 0);
            int16_t targets = -1;
            const char* id = cmd.HostAdapterInquiry(targets);
            ASSERT_NE(id, nullptr) << "adapter " << a;
            EXPECT_GE(targets, 0);
            if (std::string(id).rfind("virtual", 0) == 0) {
                virtualFound = true;
                virtualTargets = targets;
                EXPECT_EQ(a, manager.GetHostAdapterCount() - 1) << "the virtual adapter comes last";
            }
        }
        EXPECT_TRUE(virtualFound);

        // When the virtual adapter has a recorder, open it the way the
        // program does and read its identity.
        const int16_t adapter = static_cast<int16_t>(manager.GetHostAdapterCount() - 1);
        for (int16_t t = 0; t < virtualTargets; ++t) {
            ScsiBaseDevice probe(&manager);
            if (!probe.OpenDevice(4, adapter, t)) continue;
            SCOPED_TRACE(probe.GetName().str());
            EXPECT_TRUE(probe.GetInquiry()[0] == 4 || probe.GetInquiry()[0] == 5);
            EXPECT_EQ(probe.GetName().str().size(), 28u);
            EXPECT_NE(probe.GetName().str().find_first_not_of(' '), std::string::npos);
            EXPECT_EQ(probe.GetDriverId(), DriveTable::Identify(probe.GetInquiry()));
            break;
        }
        // A target without a device answers with the library's refusal.
        AspiCmd none(static_cast<int16_t>(manager.GetHostAdapterCount() - 1), 250, 0);
        EXPECT_EQ(none.GetDeviceType(), -1);
        EXPECT_STREQ(AspiCmd::GetErrorText(), "No Device at 250\n");
    }
    EXPECT_FALSE(AspiCmd::IsLoaded());
}

} // namespace
