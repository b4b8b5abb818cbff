// The SCSI generic backend: enumeration from fake sysfs trees, the SG_IO
// result mapping and opening device nodes.
#include "platform/aspi/aspi_sg.h"
#include "aspi/fake_sysfs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using aspitest::FakeSysfs;
using qaspi::Command;
using qaspi::SgOutcome;

struct ExpectedAdapter {
    std::string identifier;
    int targetCount;
    std::vector<std::pair<int, std::string>> targets;  // id, device node name
};

TEST(AspiSgScan, AdaptersInHostOrderWithTheirKindsAndTargets) {
    FakeSysfs fs;
    // A disk on a libata host: not a CD drive, its host gets no adapter.
    fs.Host(0, "ahci");
    fs.Device("sg0", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0", "0:0:0:0", 0);
    // A CD drive on libata, with a queue limit.
    fs.Host(1, "ahci");
    fs.Device("sg1", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5, 120);
    // Parallel SCSI host 10 (listed before host 3 in sg order): one drive.
    fs.Host(10, "aic7xxx");
    fs.Device("sg2", "pci0000:00/0000:00:0e.0/host10/target10:0:2", "10:0:2:0", 5);
    // Parallel SCSI host 3: drives at 4 and 9 and a tape at 2 (skipped).
    fs.Host(3, "sym53c8xx");
    fs.Device("sg3", "pci0000:00/0000:00:0d.0/host3/target3:0:4", "3:0:4:0", 5);
    fs.Device("sg4", "pci0000:00/0000:00:0d.0/host3/target3:0:9", "3:0:9:0", 4);
    fs.Device("sg5", "pci0000:00/0000:00:0d.0/host3/target3:0:2", "3:0:2:0", 1);
    // USB mass storage and UAS.
    fs.Host(6, "usb-storage");
    fs.Device("sg6", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0", "6:0:0:0", 5);
    fs.Host(7, "uas");
    fs.Device("sg7", "pci0000:00/0000:00:14.0/usb3/3-2/3-2:1.0/host7/target7:0:0", "7:0:0:0", 5);
    // A second LUN of the drive at id 4 takes the lowest free target.
    fs.Device("sg10", "pci0000:00/0000:00:0d.0/host3/target3:0:4", "3:0:4:1", 5);
    // A USB bridge with a card reader at LUN 0 and the drive at LUN 1.
    fs.Host(8, "usb-storage");
    fs.Device("sg11", "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host8/target8:0:0", "8:0:0:0", 0);
    fs.Device("sg12", "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host8/target8:0:0", "8:0:0:1", 5);
    // A parallel-port driver name must not reach the program as "epst".
    fs.Host(12, "epst");
    fs.Device("sg9", "platform/parport0/host12/target12:0:6", "12:0:6:0", 5);

    auto hosts = qaspi::ScanSysfs(fs.Sys());
    auto adapters = qaspi::BuildSgAdapters(hosts, fs.Dev());

    const std::vector<ExpectedAdapter> expected = {
        {"atapi", 2, {{0, "sg1"}}},
        {"sym53c8xx", 10, {{0, "sg10"}, {4, "sg3"}, {9, "sg4"}}},
        {"atapi", 2, {{0, "sg6"}}},
        {"atapi", 2, {{0, "sg7"}}},
        {"atapi", 2, {{0, "sg12"}}},
        {"aic7xxx", 8, {{2, "sg2"}}},
        {"scsi", 8, {{6, "sg9"}}},
    };
    ASSERT_EQ(adapters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("adapter " + std::to_string(i));
        EXPECT_EQ(adapters[i].identifier, expected[i].identifier);
        EXPECT_EQ(adapters[i].targetCount, expected[i].targetCount);
        ASSERT_EQ(adapters[i].targets.size(), expected[i].targets.size());
        for (std::size_t t = 0; t < expected[i].targets.size(); ++t) {
            EXPECT_EQ(adapters[i].targets[t].target, expected[i].targets[t].first);
            EXPECT_EQ(adapters[i].targets[t].lun, 0);
            EXPECT_EQ(adapters[i].targets[t].device->Describe(), fs.Dev() + "/" + expected[i].targets[t].second);
        }
    }
    EXPECT_EQ(adapters[0].targets[0].device->PeripheralType(), 5);
    EXPECT_EQ(adapters[1].targets[2].device->PeripheralType(), 4);
    // The queue limit of the block device bounds a transfer (the node does
    // not exist here, so only the sysfs limit applies).
    EXPECT_EQ(hosts[0].devices[0].maxTransfer, 120u * 1024);
    EXPECT_EQ(adapters[0].targets[0].device->MaxTransfer(), 120u * 1024);
    EXPECT_EQ(adapters[2].targets[0].device->MaxTransfer(), QA_MAX_TRANSFER);
}

TEST(AspiSgScan, MissingOrEmptyTreeGivesNoAdapters) {
    FakeSysfs fs;
    EXPECT_TRUE(qaspi::ScanSysfs(fs.Sys()).empty());
    EXPECT_TRUE(qaspi::ScanSysfs(fs.Sys() + "/nowhere").empty());
}

TEST(AspiSgScan, IdentifierIsMadeSafe) {
    const std::pair<std::string, std::string> cases[] = {
        {"aic7xxx", "aic7xxx"},
        {"epst", "scsi"},
        {"epst_x", "scsi"},
        {"ESDI0", "scsi"},
        {"", "scsi"},
        {"<NULL>", "scsi"},
        {"a very long driver name", "a_very_long_driv"},
    };
    for (const auto& [driver, id] : cases)
        EXPECT_EQ(qaspi::AdapterIdentifier(qaspi::HostKind::Scsi, driver), id) << driver;
    EXPECT_EQ(qaspi::AdapterIdentifier(qaspi::HostKind::Usb, "uas"), "atapi");
    EXPECT_EQ(qaspi::AdapterIdentifier(qaspi::HostKind::Ata, "ahci"), "atapi");
}

struct MapCase {
    const char* name;
    int rc;
    int error;
    SgOutcome outcome;
    std::uint8_t hostStatus;
    std::uint8_t targetStatus;
    int senseLength;
    std::uint32_t residual;
    bool hasText;
};

TEST(AspiSgMap, IoctlResultsMapOntoHostAndTargetStatus) {
    // status, host, driver, sense written, resid
    const MapCase cases[] = {
        {"good", 0, 0, {0, 0, 0, 0, 0}, QA_HASTAT_OK, 0x00, 0, 0, false},
        {"short read", 0, 0, {0, 0, 0, 0, 1000}, QA_HASTAT_OK, 0x00, 0, 1000, false},
        {"check condition", 0, 0, {0x02, 0, 0x08, 18, 0}, QA_HASTAT_OK, 0x02, 18, 0, false},
        {"busy", 0, 0, {0x08, 0, 0, 0, 0}, QA_HASTAT_OK, 0x08, 0, 0, false},
        {"host timeout", 0, 0, {0, 0x03, 0, 0, 2048}, QA_HASTAT_TIMEOUT, 0x00, 0, 2048, true},
        {"driver timeout", 0, 0, {0, 0, 0x06, 0, 0}, QA_HASTAT_TIMEOUT, 0x00, 0, 0, true},
        {"no connect", 0, 0, {0, 0x01, 0, 0, 0}, QA_HASTAT_ERROR, 0x00, 0, 0, true},
        {"driver error", 0, 0, {0, 0, 0x04, 0, 0}, QA_HASTAT_ERROR, 0x00, 0, 0, true},
        {"ioctl failed", -1, EIO, {}, QA_HASTAT_ERROR, 0x00, 0, 2048, true},
        {"ioctl timed out", -1, ETIMEDOUT, {}, QA_HASTAT_TIMEOUT, 0x00, 0, 2048, true},
        {"resid beyond length", 0, 0, {0, 0, 0, 0, 99999}, QA_HASTAT_OK, 0x00, 0, 2048, false},
        {"sense beyond 32", 0, 0, {0x02, 0, 0x08, 200, 0}, QA_HASTAT_OK, 0x02, 32, 0, false},
    };
    std::uint8_t sense[32];
    for (int i = 0; i < 32; ++i)
        sense[i] = static_cast<std::uint8_t>(0x70 + i);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Command c;
        c.cdb[0] = 0x28;
        c.length = 2048;
        qaspi::MapSgOutcome(k.rc, k.error, k.outcome, sense, c, "/dev/sg3");
        EXPECT_EQ(c.hostStatus, k.hostStatus);
        EXPECT_EQ(c.targetStatus, k.targetStatus);
        EXPECT_EQ(c.senseLength, k.senseLength);
        EXPECT_EQ(c.residual, k.residual);
        EXPECT_EQ(std::memcmp(c.sense, sense, c.senseLength), 0);
        EXPECT_EQ(!c.errorText.empty(), k.hasText);
        if (k.hasText) {
            EXPECT_NE(c.errorText.find("/dev/sg3"), std::string::npos);
        }
    }
}

TEST(AspiSgTarget, NodesThatAreNotUsableGiveAHostErrorWithAText) {
    FakeSysfs fs;
    fs.PlainNode("sg1");
    const std::pair<std::string, std::string> cases[] = {
        {"sg1", "kein SCSI-Generic-Gerät"},
        {"sg2", "kein solcher Geräteknoten"},
    };
    for (const auto& [node, text] : cases) {
        qaspi::SgTarget target(fs.Dev() + "/" + node, 5, 0);
        Command c;
        c.cdbLength = 6;
        c.length = 36;
        std::uint8_t data[36];
        c.data = data;
        c.direction = qaspi::Direction::In;
        target.Execute(c);
        EXPECT_EQ(c.hostStatus, QA_HASTAT_ERROR) << node;
        EXPECT_EQ(c.residual, 36u);
        EXPECT_NE(c.errorText.find(fs.Dev() + "/" + node), std::string::npos) << c.errorText;
        EXPECT_NE(c.errorText.find(text), std::string::npos) << c.errorText;
        std::string error;
        EXPECT_FALSE(target.Reset(error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(AspiSgTarget, PermissionTextNamesTheDeviceAndTheCdromGroup) {
    // Tests run as root here, so the text is checked on its own.
    for (int error : {EACCES, EPERM}) {
        std::string text = qaspi::OpenErrorText("/dev/sg4", error);
        EXPECT_NE(text.find("/dev/sg4"), std::string::npos);
        EXPECT_NE(text.find("\"cdrom\""), std::string::npos);
    }
    EXPECT_EQ(qaspi::OpenErrorText("/dev/sg4", EIO).find("cdrom"), std::string::npos);
}

}  // namespace
