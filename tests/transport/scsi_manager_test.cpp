// The device manager and the driver factory against the scripted backend.
// The driver classes live above the transport; this test brings stand-ins
// with the same names for the two generic drivers and one family.
#include <gtest/gtest.h>

#include <string>

#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_base_device.h"
#include "device/transport/scsi_manager.h"
#include "scripted_aspi.h"

using transport_test::ScriptedAspi;

// Stand-ins for the recorder interface and two driver classes.
class ScsiDevice : public ScsiBaseDevice {
public:
    explicit ScsiDevice(ScsiManager* owner) : ScsiBaseDevice(owner) {}
    // Names the class the factory really built; Create() returns it as the result the tests
    // compare.
    virtual std::string Kind() const { return "ScsiDevice"; }
    int inits = 0;
    // Counts calls before passing on to the base, so Create() can check that CreateDevice runs
    // Init exactly once on the driver object.
    bool Init() override {
        ++inits;
        return ScsiBaseDevice::Init();
    }
};

class Dev_ATAPIRecorder : public ScsiDevice {
public:
    using ScsiDevice::ScsiDevice;
    std::string Kind() const override { return "Dev_ATAPIRecorder"; }
};

class Dev_IMS521 : public ScsiDevice {
public:
    using ScsiDevice::ScsiDevice;
    std::string Kind() const override { return "Dev_IMS521"; }
};

namespace {

// A creator hands its object back twice, as the return value and as a ScsiDevice through the
// second argument. Null in both places plays a failed allocation.
ScsiBaseDevice* FailingCreator(ScsiManager*, ScsiDevice** asDevice) {
    *asDevice = nullptr;
    return nullptr;
}

class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() {
        // The driver table is static and outlives a single manager, so the fixture starts from an
        // empty one and its destructor clears it again; otherwise registrations would leak into
        // other tests.
        ScsiManager::ClearDrivers();
        ScsiManager::RegisterDriver(kDriverIdUnknown, &CreateDriver<ScsiDevice>);
        ScsiManager::RegisterDriver(kDriverIdAtapiRecorder, &CreateDriver<Dev_ATAPIRecorder>);
        ScsiManager::RegisterDriver(2, &CreateDriver<Dev_IMS521>);
        ScsiManager::RegisterDriver(4, &CreateDriver<Dev_IMS521>);
        aspi.AddAdapter("atapi", 2);       // adapter 0: ATAPI
        aspi.AddAdapter("sym53c8xx", 8);   // adapter 1: parallel SCSI
    }
    ~ManagerTest() override { ScsiManager::ClearDrivers(); }

    // Runs one full creation and returns the class name, or "null" when CreateDevice refuses.
    // InitAspi need not have been called before. The object belongs to the caller, and its kind is
    // read before the delete.
    std::string Create(int16_t adapter, int16_t target) {
        ScsiDevice* device = manager.CreateDevice(4, adapter, target);
        if (!device) return "null";
        EXPECT_TRUE(device->IsDeviceOpen());
        EXPECT_EQ(device->GetHostAdapter(), adapter);
        EXPECT_EQ(device->GetTarget(), target);
        EXPECT_EQ(device->GetOwner(), &manager);
        EXPECT_EQ(device->inits, 1);
        std::string kind = device->Kind();
        device->CloseDevice();
        delete device;
        return kind;
    }

    transport_test::ScriptedFixtureState env;
    ScriptedAspi& aspi = env.aspi;
    // Last member, hence destroyed first: its destructor unloads the ASPI layer while env still
    // exists.
    ScsiManager manager;
};

TEST_F(ManagerTest, InitAspiCountsAdapters) {
    EXPECT_EQ(manager.GetHostAdapterCount(), 0);
    EXPECT_STREQ(manager.GetErrorText(), "");
    ASSERT_TRUE(manager.InitAspi());
    EXPECT_EQ(manager.GetHostAdapterCount(), 2);
}

// The support word carries the status in its high byte and the adapter count in its low byte.
struct InitCase {
    uint32_t support;
    const char* text;
};

// QA_SS_COMP << 8 is a good status with a count of 0, so it fails for want of adapters. 0x0503 has
// a status that gets the general text, although its low byte claims 3 adapters.
TEST_F(ManagerTest, InitAspiFailures) {
    const InitCase cases[] = {
        {QA_SS_COMP << 8, "No Host Adapter found"},
        {QA_SS_NO_ASPI << 8, "No ASPI managers were found!\n"},
        {QA_SS_ILLEGAL_MODE << 8, "ASPI for Windows does not support this mode!\n"},
        {0x0503, "Aspi for Windows not Installed\n"},
    };
    for (const InitCase& c : cases) {
        aspi.support = c.support;
        ScsiManager m;
        EXPECT_FALSE(m.InitAspi());
        EXPECT_STREQ(m.GetErrorText(), c.text);
    }
}

TEST_F(ManagerTest, MissingLibraryFailsWithItsName) {
    AspiCmd::UseEntryPoints(nullptr, nullptr);
    EXPECT_FALSE(manager.InitAspi());
    EXPECT_STREQ(manager.GetErrorText(), "libquillory_aspi.so not found\n");
    ASSERT_EQ(env.boxes.errors.size(), 1u);
    EXPECT_EQ(env.boxes.errors[0], "libquillory_aspi.so not found");
    EXPECT_EQ(manager.CreateDevice(4, 0, 0), nullptr);
}

struct CreateCase {
    int16_t adapter;
    const char* inquiry;
    const char* kind;
    const char* what;
};

// An id with a registered driver gets that class whatever the adapter; otherwise the adapter picks
// Dev_ATAPIRecorder or ScsiDevice. The Plextor is recognised as 50, but the fixture registers no
// class for it, so it ends as ScsiDevice on adapter 1 and as Dev_ATAPIRecorder on adapter 0.
TEST_F(ManagerTest, DriverClassByIdAndAdapter) {
    const CreateCase cases[] = {
        {1, "QUILLORYVIRTUAL WRITER  1.0 ", "ScsiDevice", "unknown drive, SCSI adapter"},
        {0, "QUILLORYVIRTUAL WRITER  1.0 ", "Dev_ATAPIRecorder", "unknown drive, ATAPI adapter"},
        {1, "IMS     CDD521/10       1.0 ", "Dev_IMS521", "id 2"},
        {0, "KODAK   PCD 225         1.0 ", "Dev_IMS521", "id 4 gets the class of id 2"},
        {0, "MITSUMI CR-2600TE       1.0 ", "Dev_ATAPIRecorder", "id 21 itself"},
        {1, "PLEXTOR CD-R   PX-W8220T1.02", "ScsiDevice", "family not built: adapter rule"},
        {0, "PLEXTOR CD-R   PX-W8220T1.02", "Dev_ATAPIRecorder", "family not built: adapter rule"},
    };
    for (const CreateCase& c : cases) {
        aspi.AddDevice(c.adapter, 0, 5, c.inquiry);
        EXPECT_EQ(Create(c.adapter, 0), c.kind) << c.what;
    }
}

// The second argument draws the line: 4 still gives the ATAPI driver, 5 the general one, and -1
// also counts as not ATAPI. Id 2 is registered by the fixture and comes back unchanged, with
// generic false because the rule was not needed.
TEST_F(ManagerTest, AdapterRuleBoundary) {
    bool generic = false;
    EXPECT_EQ(ScsiManager::ChooseDriverId(999, 4, &generic), kDriverIdAtapiRecorder);
    EXPECT_TRUE(generic);
    EXPECT_EQ(ScsiManager::ChooseDriverId(999, 5), kDriverIdUnknown);
    EXPECT_EQ(ScsiManager::ChooseDriverId(0, 2), kDriverIdAtapiRecorder);
    EXPECT_EQ(ScsiManager::ChooseDriverId(63, 8), kDriverIdUnknown);
    EXPECT_EQ(ScsiManager::ChooseDriverId(999, -1), kDriverIdUnknown); // inquiry failed
    EXPECT_EQ(ScsiManager::ChooseDriverId(2, 8, &generic), 2);
    EXPECT_FALSE(generic);
}

TEST_F(ManagerTest, MissingGenericDriverIsRefusedWithAText) {
    // Registering null takes the driver away. The message then depends on whether the drive was
    // recognised: id 50 names its own class and the fallback, 999 just the fallback.
    ScsiManager::RegisterDriver(kDriverIdUnknown, nullptr);
    aspi.AddDevice(1, 0, 5, "PLEXTOR CD-R   PX-W8220T1.02");
    EXPECT_EQ(Create(1, 0), "null");
    EXPECT_STREQ(manager.GetErrorText(),
                 "Driver not available: Dev_Plextor8220 (driver id 50) and ScsiDevice");
    aspi.AddDevice(1, 1, 5, "QUILLORYVIRTUAL WRITER  1.0 ");
    EXPECT_EQ(Create(1, 1), "null");
    EXPECT_STREQ(manager.GetErrorText(), "Driver not available: ScsiDevice (driver id 999)");
    // The ATAPI adapter still gets its driver.
    aspi.AddDevice(0, 0, 5, "QUILLORYVIRTUAL WRITER  1.0 ");
    EXPECT_EQ(Create(0, 0), "Dev_ATAPIRecorder");
}

TEST_F(ManagerTest, NoDeviceLeavesTheManagerUsable) {
    EXPECT_EQ(Create(1, 5), "null");
    aspi.AddDevice(1, 5, 5, "IMS     CDD521/10       1.0 ");
    EXPECT_EQ(Create(1, 5), "Dev_IMS521");
}

TEST_F(ManagerTest, MinusOneNeverTouchesAspi) {
    // A -1 in either part of the address ends the call with null before a request is sent.
    EXPECT_EQ(manager.CreateDevice(4, -1, 0), nullptr);
    EXPECT_EQ(manager.CreateDevice(4, 0, -1), nullptr);
    EXPECT_EQ(aspi.sends, 0);
}

TEST_F(ManagerTest, FailuresOfTheDriverObject) {
    aspi.AddDevice(1, 0, 5, "IMS     CDD521/10       1.0 ");
    ScsiManager::RegisterDriver(2, &FailingCreator); // allocation fails
    EXPECT_EQ(Create(1, 0), "null");
    ScsiManager::RegisterDriver(2, &CreateDriver<Dev_IMS521>);
    // The probe opens, the driver's own open fails (INQUIRY refused).
    aspi.replies.push_back(ScriptedAspi::Good(ScriptedAspi::Inquiry(5, "IMS     CDD521/10       1.0 ")));
    // CreateDevice opens the drive twice, first with a probe and then with the driver object, and
    // replies are taken in order. The good INQUIRY serves the probe, so the refusal hits the
    // second open.
    aspi.replies.push_back(ScriptedAspi::CheckCondition(4, 0x44, 0x00));
    aspi.replies.push_back(ScriptedAspi::CheckCondition(4, 0x44, 0x00));
    EXPECT_EQ(Create(1, 0), "null");
}

TEST_F(ManagerTest, DestructorUnloads) {
    {
        ScsiManager m;
        ASSERT_TRUE(m.InitAspi());
        // The loaded state is static in AspiCmd, so it can still be checked after the manager is
        // gone.
        EXPECT_TRUE(AspiCmd::IsLoaded());
    }
    EXPECT_FALSE(AspiCmd::IsLoaded());
    EXPECT_TRUE(manager.InitAspi()); // a new manager starts afresh
}

} // namespace
